#pragma once
// What an update writes to a device for the loaded image, and the name that
// tells one image from another: the SHA-256 of the write requests the
// update sends, in the order sent, each as the device receives it inside
// its frame (13 bytes: the command, 2 for program memory or 5 for data
// EEPROM; the block count, 1 or 8; the address in three bytes, low byte
// first; the 8 data bytes). The frames' own bytes, and the handshake, erase
// and finish requests, which are the same for every image, are left out.
// Two images that give the device the same bytes at the same addresses, in
// the same order, have the same name, whatever their HEX text looks like.

#include <string>

struct SentImage {
    int blocks = 0;               // block writes an update sends
    int bytes = 0;                // their data bytes
    int programMemoryBlocks = 0;  // of them, into the program memory that is erased
    std::string sha256;           // 64 lower-case hex digits
};

SentImage DescribeSentImage();
