#pragma once
// What every HEX load must leave behind, whatever the text, and the file
// the file reader is given: shared by the HEX fuzz targets. A broken rule
// aborts with a message, which libFuzzer reports as a crash together with
// the input.

#include <cstddef>
#include <cstdint>

// Fills ImageTable as the input's first byte asks (low two bits): empty, a
// few entries, 50 short of full, or one entry short of full, so that the
// full-table rule is reached by small inputs.
void PrefillImageTable(uint8_t selector);

// Checks the table after a load from the last prefilled table that gave
// `result`. `maxLine` bounds the line numbers the load may record.
void CheckImageAfterLoad(int result, int32_t maxLine);

// A path whose file holds exactly these bytes: one in-memory file per
// process, rewritten for every input.
const char* InMemoryFile(const char* bytes, size_t length);
