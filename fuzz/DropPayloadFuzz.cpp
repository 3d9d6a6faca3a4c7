// Reads the bytes as a dropped or pasted item block from another process,
// accepting the item type the block names, so that the reader goes on to the
// items.
#include "kadkit/DropPayload.h"
#include "kadkit/KadkitItem.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    uint32_t type = 0;
    kadkit::ReadDropPayloadType(block, type);
    std::vector<CKadkitItem*> items;
    kadkit::ReadDropPayload(block, {type}, items);
    for (CKadkitItem* item : items)
        delete item;
    return 0;
}
