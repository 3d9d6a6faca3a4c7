/*
 * Packs items into one byte block for a drag or the clipboard and rebuilds them on the other side.
 * Writing puts a head before the items, each with its class name and schema, so that ReadItem can
 * find the class, create an object and let it read its own bytes. Reading checks the head first
 * and then stops at the first item that fails.
 */
#include "kadkit/DropPayload.h"

#include "kadkit/KadArchive.h"
#include "kadkit/KadkitItem.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <algorithm>

namespace kadkit {
namespace {
// The least an item can take: a class name of one single-byte character (2),
// the schema (4) and the item head with empty texts (4 + 8 + 1 + 1).
constexpr size_t kMinItemBytes = 20;

bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("drop payload: %1").arg(why));
    return false;
}

const CKadRuntimeClass* AllowedClass(const QString& name)
{
    const CKadRuntimeClass* cls = CKadRuntimeClass::FromName(name);
    // A class without a create function cannot be made, and the base check is what allows the
    // created object to be used as a CKadkitItem.
    if (!cls || !cls->m_pfnCreateObject || !cls->IsDerivedFrom(CKadkitItem::GetThisClass()))
        return nullptr;
    return cls;
}

// One item, read from ar; null when its class is not allowed or its bytes fail.
CKadkitItem* ReadItem(CKadArchive& ar)
{
    const QString className = ar.ReadString();
    const uint32_t schema = ar.ReadU32();
    if (!ar.IsOk())
        return nullptr;
    const CKadRuntimeClass* cls = AllowedClass(className);
    if (!cls) {
        Refuse(QStringLiteral("the class \"%1\" is not one the item list can make").arg(className));
        return nullptr;
    }
    // Serialize would read the bytes by the layout of this program's schema, so a block with
    // another one is refused before an object exists.
    if (schema != cls->m_wSchema) {
        Refuse(QStringLiteral("the class \"%1\" has schema %2, not %3")
                   .arg(className).arg(schema).arg(cls->m_wSchema));
        return nullptr;
    }
    CKadkitItem* item = cls->CreateObject();
    item->Serialize(ar);
    if (!ar.IsOk()) {
        // The half-read item has not reached the caller's list yet, so it must be deleted here.
        delete item;
        Refuse(QStringLiteral("an item of class \"%1\" is cut short").arg(className));
        return nullptr;
    }
    return item;
}
}  // namespace

QByteArray WriteDropPayload(uint32_t itemType, const std::vector<CKadkitItem*>& items)
{
    CKadArchive ar;
    ar.WriteU32(itemType);
    ar.WriteU32(static_cast<uint32_t>(items.size()));
    for (CKadkitItem* item : items) {
        const CKadRuntimeClass* cls = item->GetRuntimeClass();
        ar.WriteString(QLatin1String(cls->m_lpszClassName));
        ar.WriteU32(cls->m_wSchema);
        item->Serialize(ar);
    }
    return ar.Data();
}

bool ReadDropPayloadType(const QByteArray& block, uint32_t& itemType)
{
    platform::ByteReader reader(block.constData(), static_cast<size_t>(block.size()));
    itemType = reader.ReadU32();
    return reader.Ok();
}

bool ReadDropPayload(const QByteArray& block, const std::vector<uint32_t>& acceptedTypes,
                     std::vector<CKadkitItem*>& out)
{
    CKadArchive ar(block);
    const uint32_t itemType = ar.ReadU32();
    const uint32_t count = ar.ReadU32();
    if (!ar.IsOk())
        return Refuse(QStringLiteral("the block of %1 bytes has no head").arg(block.size()));
    if (std::find(acceptedTypes.begin(), acceptedTypes.end(), itemType) == acceptedTypes.end())
        return Refuse(QStringLiteral("item type %1 is not accepted here").arg(itemType));
    // Dividing keeps the check free of overflow, which count * kMinItemBytes could hit. With 45
    // bytes left at most 2 items pass.
    if (count > ar.Remaining() / kMinItemBytes)
        return Refuse(QStringLiteral("%1 items cannot fit in %2 bytes").arg(count).arg(ar.Remaining()));
    for (uint32_t i = 0; i < count; ++i) {
        CKadkitItem* item = ReadItem(ar);
        if (!item)
            return false;
        // From here the caller owns the item, also when a later one fails.
        out.push_back(item);
    }
    return true;
}

}  // namespace kadkit
