#pragma once
// The loaded firmware: one entry per byte, in the order the HEX readers met
// them. No sorting and no merging: duplicates and falling addresses stay.

#include <cstdint>

struct ImageEntry {
    uint32_t address;  // device address of the byte
    uint16_t value;    // the byte; the write passes send its low 8 bits
    int32_t line;      // text line, counted from 1, whose digits gave the byte
};

constexpr int32_t kImageCapacity = 32000;

extern ImageEntry ImageTable[kImageCapacity];
extern int32_t ImageCount;

// Empties the table: the entries of every earlier load count no more.
void ClearImage();

// Stores one byte behind the valid entries. The byte that brings the count
// to kImageCapacity empties the whole table (earlier loads included) and
// gives false: the load that called it has failed.
bool AppendImageEntry(uint32_t address, uint16_t value, int32_t line);

constexpr int kMaxRunLength = 8;

struct ImageRun {
    uint32_t startAddress;
    int length;  // 1 to kMaxRunLength
    uint8_t bytes[kMaxRunLength];
};

// The run that starts at entry index (0 <= index < ImageCount): up to 8
// entries whose addresses follow each other by exactly 1. An index outside
// the valid entries gives a run of length 0 and reads nothing.
ImageRun CollectRun(int32_t index);
