#pragma once
// Intel HEX readers that append to ImageTable. Both return 0 or -1.
//
// They read the narrow subset of Intel HEX that the tool's stored files use:
// every field at its fixed position, types 0 (data), 1 (end of file) and 4
// (upper address digits); other types are skipped and no checksum is checked.
// A record that starts exactly at 0x30000 is skipped. Lines are handled in
// pieces of at most 399 characters, each piece counting as a line of its own.

#include <string>

// The lines of Memo1 as the memo reader needs them.
class MemoLines {
public:
    virtual ~MemoLines() = default;
    virtual int Count() const = 0;
    virtual std::string Line(int index) const = 0;  // index from 0
};

// Ends with 0 when the lines run out, whatever the table holds.
int LoadImageFromMemo(const MemoLines& lines);

// Fails when the file cannot be opened or read (table untouched), and when a
// line does not begin with ':' (the whole table is emptied). Lines running out
// give -1 only when the table is empty. CR LF and lone CR line ends read
// like LF.
int LoadImageFromFile(const char* path);

// Why the last load that gave -1 failed, in words for the user, e.g.
// "line 3 does not begin with ':'" or "it is a folder".
const std::string& LastLoadFailure();
