#pragma once
// Filling the image table for tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "image/ImageTable.h"

// Empties the table and loads the built-in image; returns the reader's result.
int LoadBuiltInImage();

// Empties the table.
void ClearImage();

// Appends one record's bytes at consecutive addresses from `address`.
void AppendBytes(uint32_t address, std::initializer_list<uint8_t> bytes);
void AppendBytes(uint32_t address, const std::vector<uint8_t>& bytes);
