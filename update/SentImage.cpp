#include "update/SentImage.h"

#include "image/Sha256.h"
#include "update/WritePasses.h"

SentImage DescribeSentImage() {
    SentImage image;
    Sha256 hash;
    for (const PlannedBlock& block : PlannedBlocks()) {
        const BlockRequest& request = block.request;
        const uint8_t head[5] = {request.command, static_cast<uint8_t>(request.dataLength / request.blockSize),
                                 static_cast<uint8_t>(request.address), static_cast<uint8_t>(request.address >> 8),
                                 static_cast<uint8_t>(request.address >> 16)};
        hash.Add(head, sizeof head);
        hash.Add(block.data, sizeof block.data);
        ++image.blocks;
        image.bytes += static_cast<int>(sizeof block.data);
        if (WritesProgramMemory(block)) ++image.programMemoryBlocks;
    }
    image.sha256 = HexDigest(hash.Finish());
    return image;
}
