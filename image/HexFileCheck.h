#pragma once
// What a HEX file must be before the command line writes it to any device.
// The reader (HexReader.h) takes what it can from any text, as "open" always
// did; a production line needs more: a file that is whole, and an image in
// which no address is given twice.
//
// Record checksums are deliberately not checked: this device's firmware
// files are patched after their checksums are made, the built-in image
// itself carries hundreds of stale ones. The whole image is named by its
// SHA-256 instead (update/SentImage.h).

#include <cstdint>
#include <string>
#include <vector>

struct HexFileCheck {
    bool sound = false;
    // When not sound: why, in words that name the line, e.g. "line 12 is cut
    // short: ...".
    std::string problem;
    // When sound: the file's lines up to its end record, without line ends.
    std::vector<std::string> records;
};

// Every line up to the end record a whole record (':', its count, address,
// type, as many data digits as its count says and the checksum's two, all
// hex digits, then at most white space, in at most 398 characters, so that
// the reader takes it and its line end as one line) of a type the reader
// places as the file means it (data, end, or an upper address in 2 bytes;
// no segment or start addresses), the end record there, and nothing but
// blank lines after it. LF, CR LF and a lone CR end lines alike.
HexFileCheck CheckHexFile(const std::string& text);

// Appends the checked records to the image table with the reader's rules;
// 0, or -1 (LastLoadFailure() says why) when the table would overflow.
int LoadCheckedRecords(const std::vector<std::string>& records);

// The first entry from index `from` on whose address an earlier entry of the
// table already holds: flash keeps the AND of the two values, so the device
// would hold neither. `again` is -1 when there is none.
struct RepeatedAddress {
    int32_t first = -1;  // the earlier entry's index
    int32_t again = -1;  // the later one's
};
RepeatedAddress FindRepeatedAddress(int32_t from);
