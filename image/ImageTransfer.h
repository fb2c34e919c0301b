#pragma once
// The loaded image table as text, for this program's own worker processes:
// the process that checked the image hands exactly those entries, in their
// order, to every worker, so that no worker reads a file that may have
// changed since. The text:
//   velko-image ENTRIES
//   AAAAAAAA HHHH...     entries at consecutive addresses from AAAAAAAA,
//                        two hex digits a byte, at most 32 to a line
// Entries keep their addresses and values; the line numbers they came from
// are not carried.

#include <string>

std::string EncodeImageTable();

// Fills the table (emptied first) from text that EncodeImageTable wrote.
// Anything else, cut short or with one digit changed in its form, gives
// false and leaves the table empty.
bool DecodeImageTable(const std::string& text);
