#pragma once
// Small helpers shared by the image tests: memo lines from a list, HEX
// records with their checksums, and a temporary directory per test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/HexReader.h"
#include "image/ImageTable.h"

class ListLines : public MemoLines {
public:
    explicit ListLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string Line(int index) const override { return lines_.at(index); }

private:
    std::vector<std::string> lines_;
};

// The embedded built-in image as a list of memo lines.
ListLines BuiltInLineList();

// One Intel HEX record in upper-case digits with a right checksum.
std::string Record(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data);

// Data records of 16 bytes (the last one shorter) covering count bytes from
// offset 0; byte i holds i & 0xFF.
std::vector<std::string> DataRecords(int count);

struct Entry {
    uint32_t address;
    uint16_t value;
    int32_t line;
    bool operator==(const Entry&) const = default;
};

// The valid entries of the table.
std::vector<Entry> Entries();

// Fills the table with count entries at addresses 0.. so tests can start
// from a table that is not empty.
void Preload(int32_t count);

class TempDir {
public:
    TempDir();
    ~TempDir();
    // Writes content byte for byte into a new file and gives its path.
    std::string Write(const std::string& name, const std::string& content) const;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Lines joined with the given line end, one after every line.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\n");
