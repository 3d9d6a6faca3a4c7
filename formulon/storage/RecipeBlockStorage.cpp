/*
 * Defines how recipes lie in the recipe memory, on top of the raw reads and writes that a concrete
 * store supplies. A head with the count, a valid mark, the synchronisation id and one entry per
 * recipe comes first; each block is then a valid byte followed by its values. The block methods
 * turn recipe, block and entry into an address through BlockAddress and treat a raw result below 1
 * as failure. SetRecipeCount and then SetRecipeInfo must have filled the recipe table before
 * _InitStorage lays out a region from it.
 */
#include "formulon/storage/RecipeBlockStorage.h"

#include "formulon/model/RecipeInfo.h"
#include "formulon/storage/DiskRecipeStorage.h"
#include "formulon/storage/NVRAMRecipeStorage.h"
#include "formulon/storage/RecipeCatalog.h"
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/backup/SafeBackupManager.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <cstring>

platform::SingletonSlot<CRecipeBlockStorage> CRecipeBlockStorage::t_pBlockStorage;

namespace {

constexpr uint32_t kMaxNameBytes = 200;

}  // namespace

CRecipeBlockStorage* CRecipeBlockStorage::Instance(uint8_t kind)
{
    return t_pBlockStorage.Instance([kind]() -> CRecipeBlockStorage* {
        if (kind == kFileKind)
            return new CDiskRecipeStorage();
        if (kind == kBatteryKind)
            return new CNVRAMRecipeStorage();
        return nullptr;
    });
}

CRecipeBlockStorage::~CRecipeBlockStorage()
{
    // The table holds plain pointers, so clearing it frees no recipe.
    m_recipes.clear();
    t_pBlockStorage.Forget(this);
}

uint64_t CRecipeBlockStorage::GetSyncData()
{
    uint64_t id = 0;
    // An unreadable memory gives 0, which a caller cannot tell from a stored id of 0.
    if (ReadRaw(kSyncIdAt, &id, sizeof id) < 1)
        return 0;
    return id;
}

int CRecipeBlockStorage::RenewStorage(const uint8_t*, size_t, uint64_t)
{
    return 1;
}

bool CRecipeBlockStorage::BlockAddress(uint32_t memoryOffset, uint32_t blockSize, uint16_t block, uint64_t extra,
                                       uint64_t length, uint32_t& at) const
{
    // With base 0, memory offset 30 and 9-byte blocks (four 2-byte entries), entry 3 of block 2
    // has extra 1 + 3 * 2 = 7 and lies at 30 + 18 + 7 = 55. Only the region's end is checked here,
    // so callers must keep block and entry within the recipe's own counts.
    const uint64_t start = uint64_t(m_base) + memoryOffset + uint64_t(block) * blockSize + extra;
    if (start + length > uint64_t(m_base) + m_regionSize || start > 0xFFFFFFFFull)
        return false;
    at = uint32_t(start);
    return true;
}

bool CRecipeBlockStorage::IsValidBlockData(uint16_t, uint32_t memoryOffset, uint32_t blockSize, uint16_t block)
{
    uint32_t at = 0;
    // Only a stored 1 means valid; a failed read or an address outside the region also counts as
    // not valid.
    uint8_t valid = 0xFF;
    if (!BlockAddress(memoryOffset, blockSize, block, 0, 1, at) || ReadRaw(at, &valid, 1) < 1)
        return false;
    return valid == 1;
}

int CRecipeBlockStorage::WriteToBlock(uint16_t, uint32_t memoryOffset, uint32_t blockSize, uint16_t entry,
                                      uint16_t block, const void* source, uint32_t length)
{
    uint32_t at = 0;
    // The entry number is scaled by length, so length must be the size of one value. The leading 1
    // steps over the valid byte, which this write leaves as it is.
    if (!BlockAddress(memoryOffset, blockSize, block, 1 + uint64_t(entry) * length, length, at))
        return -1;
    // Stores may report success as 1 or as a byte count; callers get the length in either case.
    return WriteRaw(at, source, length) < 1 ? -1 : int(length);
}

int CRecipeBlockStorage::WriteToBlockBulk(uint16_t id, uint32_t memoryOffset, uint32_t blockSize, uint16_t block,
                                          const void* source, uint32_t length)
{
    // Entry 0 makes the scaled part zero, so any length starts right after the valid byte.
    return WriteToBlock(id, memoryOffset, blockSize, 0, block, source, length);
}

int CRecipeBlockStorage::WriteToBlockHeader(uint16_t, uint32_t memoryOffset, uint32_t blockSize, uint16_t block,
                                            uint8_t value)
{
    uint32_t at = 0;
    if (!BlockAddress(memoryOffset, blockSize, block, 0, 1, at))
        return -1;
    return WriteRaw(at, &value, 1) < 1 ? -1 : 1;
}

int CRecipeBlockStorage::ReadFromBlock(uint16_t, uint32_t memoryOffset, uint32_t blockSize, uint16_t entry,
                                       uint16_t block, void* destination, uint32_t length)
{
    uint32_t at = 0;
    // The valid byte is not consulted; a caller that cares asks IsValidBlockData first.
    if (!BlockAddress(memoryOffset, blockSize, block, 1 + uint64_t(entry) * length, length, at))
        return -1;
    return ReadRaw(at, destination, length) < 1 ? -1 : int(length);
}

uint32_t CRecipeBlockStorage::GetBlockData(uint8_t*, uint32_t)
{
    return 0;
}

void CRecipeBlockStorage::SetRecipeCount(uint32_t count)
{
    // Forgets the recipes set before, so each slot has to be filled again; an index beyond this
    // count is ignored by SetRecipeInfo.
    m_recipes.assign(count, nullptr);
}

void CRecipeBlockStorage::SetRecipeInfo(uint32_t index, CInternalRecipeInfo* recipe)
{
    if (index < m_recipes.size())
        m_recipes[index] = recipe;
}

uint64_t CRecipeBlockStorage::ImageLength() const
{
    uint64_t length = 0;
    for (const CInternalRecipeInfo* recipe : m_recipes) {
        if (recipe)
            length += uint64_t(recipe->GetBlockCount()) * (recipe->GetBlockSize() - 1);
    }
    return length;
}

bool CRecipeBlockStorage::WriteHeadEntries()
{
    uint32_t at = CInternalRecipeInfo::kHeadBytes;
    for (const CInternalRecipeInfo* recipe : m_recipes) {
        // An unfilled slot fails the whole head. _InitStorage depends on this, since it later uses
        // the recipes without a null check.
        if (!recipe)
            return false;
        // The fields add up to 1 + 2 + 2 + 1 + 4 = 10 bytes, which must stay equal to
        // kHeadEntryBytes, the step to the next entry.
        platform::ByteWriter entry;
        entry.WriteU8(uint8_t(recipe->GetRecipeID()));
        entry.WriteU16(recipe->GetEntryCount());
        entry.WriteU16(recipe->GetBlockCount());
        entry.WriteU8(recipe->GetDataInfo());
        entry.WriteU32(recipe->GetMemoryOffset());
        if (WriteRaw(at, entry.Data().constData(), uint32_t(entry.Size())) < 1)
            return false;
        at += CInternalRecipeInfo::kHeadEntryBytes;
    }
    return true;
}

bool CRecipeBlockStorage::WriteHead(uint64_t syncId)
{
    std::lock_guard lock(m_lock);
    const uint8_t count = uint8_t(m_recipes.size());
    const uint8_t valid = 1;
    return WriteRaw(kCountAt, &count, 1) >= 1 && WriteRaw(kValidAt, &valid, 1) >= 1 &&
           WriteRaw(kSyncIdAt, &syncId, sizeof syncId) >= 1 && WriteHeadEntries();
}

bool CRecipeBlockStorage::_InitStorage(const uint8_t* image, size_t imageLength, uint64_t syncId)
{
    std::lock_guard lock(m_lock);
    if (!WriteHead(syncId))
        return false;
    // Without an image only the head is written, and the blocks keep the bytes they had.
    if (!image)
        return true;
    size_t cursor = 0;
    for (const CInternalRecipeInfo* recipe : m_recipes) {
        const uint32_t size = recipe->GetBlockSize();
        for (uint16_t block = 0; block < recipe->GetBlockCount(); ++block) {
            // The cursor never passes imageLength, so the subtraction cannot wrap. With 9-byte
            // blocks and a 24-byte image, three blocks take 8 bytes each and a fourth fails
            // because 0 is less than 8.
            if (imageLength - cursor < size - 1)
                return false;
            const uint16_t id = recipe->GetRecipeID();
            const uint32_t offset = recipe->GetMemoryOffset();
            if (WriteToBlockHeader(id, offset, size, block, 1) < 1)
                return false;
            // A recipe without entries has blocks of just the valid byte; the bulk write is
            // skipped because a store may refuse a length of 0.
            if (size > 1 && WriteToBlockBulk(id, offset, size, block, image + cursor, size - 1) < 1)
                return false;
            cursor += size - 1;
        }
    }
    return true;
}

bool CRecipeBlockStorage::Backup(CAbstractDocumentBuilder* builder, uint32_t regionSize)
{
    if (!builder)
        return false;
    platform::ByteWriter dump;
    const uint32_t count = m_catalog ? m_catalog->GetRecipeInfoCount() : 0;
    dump.WriteU16(uint16_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const CRecipeInfo* recipe = m_catalog->GetRecipeInfoByIdx(i, 0);
        const QString name = recipe ? recipe->GetRecipeName() : QString();
        // The length is in bytes at 2 per UTF-16 unit: 5 units give 10, while 120 units give 240,
        // are cut to 200 and leave 100 units. A missing recipe still gets a record, with id 0 and
        // an empty name, so the count stays right.
        const uint32_t bytes = std::min<uint32_t>(uint32_t(name.size()) * 2, kMaxNameBytes);
        dump.WriteU16(recipe ? recipe->GetRecipeID() : 0);
        dump.WriteU16(uint16_t(bytes));
        dump.WriteUtf16(name.left(bytes / 2));
    }
    const size_t tableBytes = dump.Size();
    std::vector<uint8_t> region(regionSize);
    if (regionSize > 0 && ReadRaw(0, region.data(), regionSize) < 1) {
        platform::DebugLog(QStringLiteral("recipe backup: the recipe memory cannot be read"));
        // The builder belongs to this method once it is passed in, so a failed read has to free
        // it.
        delete builder;
        return false;
    }
    // The dump is the name table followed directly by the raw region; a region size of 0 leaves
    // the table alone.
    auto* data = new unsigned char[tableBytes + regionSize];
    std::memcpy(data, dump.Data().constData(), tableBytes);
    if (regionSize > 0)
        std::memcpy(data + tableBytes, region.data(), regionSize);
    const platform::LocalTime now = platform::CurrentClock().Now();
    builder->SetTimeStamp(&now);
    builder->SetDataDump(nullptr, 0, data, unsigned(tableBytes + regionSize));
    // The backup queue owns the builder from here, built or dropped.
    int result = 0;
    CSafeBackupManager::Instance()->DelegateBackup(BAK_TYPE_2, builder, result, 0);
    // True means that the builder was handed over; the result of the backup is not looked at.
    return true;
}
