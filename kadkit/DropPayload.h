#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

class CKadkitItem;

// The block that carries items through a drag or the clipboard
// (little-endian): the item type (32 bits), the number of items N (32 bits),
// then N items, each as its class name in the archive string form, the
// class's schema (32 bits) and what the item's Serialize writes.
namespace kadkit {

QByteArray WriteDropPayload(uint32_t itemType, const std::vector<CKadkitItem*>& items);

// The item type at the head of a block; false when the block is too short.
bool ReadDropPayloadType(const QByteArray& block, uint32_t& itemType);

// Reads the items of a block into out (appended; the caller owns them).
// The block comes from another process, so it is read with suspicion: its
// item type must be one of acceptedTypes, its count must fit in the block,
// and only classes entered in the item class list that derive from
// CKadkitItem are made. false on any failure, with the items read before it
// left in out and a debug-log line.
bool ReadDropPayload(const QByteArray& block, const std::vector<uint32_t>& acceptedTypes,
                     std::vector<CKadkitItem*>& out);

}  // namespace kadkit
