#pragma once
// The image table in tests: filling it, and what the write passes should
// make of what it holds.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "image/HexReader.h"
#include "image/ImageTable.h"

// Empties the table and loads the built-in image; returns the reader's result.
int LoadBuiltInImage();

// The built-in image with its program memory cut at 0x0600 (128 blocks), the
// other regions whole: an update of a few seconds at the line's real speed
// that still has every pass.
int LoadShortImage();

// The entries the built-in image loads to, counted on a copy: the table is
// left as it was.
int32_t BuiltInImageEntries();

// Appends one record's bytes at consecutive addresses from `address`.
void AppendBytes(uint32_t address, std::initializer_list<uint8_t> bytes);
void AppendBytes(uint32_t address, const std::vector<uint8_t>& bytes);

// The blocks that a write pass sends for the loaded image, with the number
// of runs the pass has walked (its progress steps) when it sends each.
struct SentBlock {
    int runsWalked;
    uint32_t address;  // as sent
    uint8_t bytes[8];
};
struct PassPlan {
    int runs = 0;
    std::vector<SentBlock> blocks;
};
PassPlan PlanProgramPass();
PassPlan PlanEepromPass();

// Empty when the device's memory holds the loaded image where a whole update
// writes it (erased program memory from 0x0200 included); otherwise what differs.
std::string CheckDeviceMemory(const std::map<uint32_t, uint8_t>& memory);
