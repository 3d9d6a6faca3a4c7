/*
 * Looks recipes up by id or position and moves their values between callers and two stores: CSV
 * files for file recipes, the recipe memory for memory recipes. GetRecipeData and SetRecipeData
 * find the recipe first and then branch on isFile into a file or a memory helper. A read hands out
 * the recipe memory's id, and a write must bring the same id back, or it is refused before the
 * recipe is looked up. Loading a dump file runs through that same write path, one block at a time.
 * The tables hold plain pointers, so the recipes must outlive their entries here.
 */
#include "formulon/mediator/RcpInfoMediator.h"

#include "formulon/csv/AbstractCSVRecipe.h"
#include "formulon/csv/RecipeFileName.h"
#include "formulon/mediator/RecipeDumpFile.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "kernit/resources/AbstractNumProp.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <cstring>
#include <memory>

platform::SingletonSlot<CRcpInfoMediator> CRcpInfoMediator::t_pRcpInfoMediator;

namespace {

const uint8_t kDumpSignature[] = {'C', 'o', 'n', 'f'};

// The type tag is tested before the static_cast, so a file recipe gives null instead of a wrongly
// typed pointer. Callers must handle that null.
const CInternalRecipeInfo* AsMemory(const CRecipeInfo& recipe)
{
    return recipe.GetRecipeType() == CRecipeInfo::kMemoryRecipe ? static_cast<const CInternalRecipeInfo*>(&recipe)
                                                                 : nullptr;
}

}  // namespace

CRcpInfoMediator* CRcpInfoMediator::Instance(uint32_t, uint32_t)
{
    // The constructor is private; a lambda written inside a member function may still call it, so
    // the slot is given this one to make the object.
    return t_pRcpInfoMediator.Instance([] { return new CRcpInfoMediator(); });
}

CRcpInfoMediator::~CRcpInfoMediator()
{
    if (CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance())
        storage->ForgetCatalog(this);
    t_pRcpInfoMediator.Forget(this);
}

void CRcpInfoMediator::AddRecipeInfo(CRecipeInfo* recipe, uint32_t id)
{
    if (recipe)
        m_memory.emplace(id, recipe);
}

void CRcpInfoMediator::AddFileRecipeInfo(CRecipeInfo* recipe, uint32_t id)
{
    if (recipe)
        m_files.emplace(id, recipe);
}

CRecipeInfo* CRcpInfoMediator::GetRecipeInfo(uint32_t id, uint8_t isFile) const
{
    const auto& map = isFile ? m_files : m_memory;
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

// The position follows ascending ids, not the order of adding: with ids 3, 7 and 12, index 1 gives
// recipe 7. Adding a recipe with a lower id shifts the positions after it.
CRecipeInfo* CRcpInfoMediator::GetRecipeInfoByIdx(uint32_t index, uint8_t isFile) const
{
    const auto& map = isFile ? m_files : m_memory;
    if (index >= map.size())
        return nullptr;
    return std::next(map.begin(), index)->second;
}

// The names are copied, so the caller's map may go away afterwards. A null leaves the present
// names in place.
void CRcpInfoMediator::SetFileRecipeCSVInfo(const std::map<uint32_t, QString>* names)
{
    if (names && names != &m_names)
        m_names = *names;
}

QString CRcpInfoMediator::GetFileRecipeCSVInfo(uint32_t number) const
{
    const auto it = m_names.find(number);
    return it == m_names.end() ? QString() : it->second;
}

uint64_t CRcpInfoMediator::MemorySync()
{
    // A project without memory recipes has no recipe memory: its id is 0.
    CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
    return storage ? storage->GetSyncData() : 0;
}

QString CRcpInfoMediator::FileOf(const CRecipeInfo& recipe) const
{
    return RecipeCsvPath(RecipeCsvFolder(m_storageKind), recipe.GetRecipeID());
}

int CRcpInfoMediator::GetRecipeInfoBytes(uint32_t id, uint8_t isFile, uint8_t* buffer, int capacity,
                                         int& length) const
{
    const CRecipeInfo* recipe = GetRecipeInfo(id, isFile);
    if (!recipe)
        return kNoRecipe;
    // This return comes before length is set, so a null buffer cannot be used to ask for the
    // needed size.
    if (!buffer)
        return kOk;
    // 127 characters make 254 bytes, the most that still fits the one-byte name length in the
    // record. A name of 3 characters gives a record of 27 + 6 = 33 bytes.
    const QString name = recipe->GetRecipeName().left(kMaxNameChars);
    const int size = kDescriptionHead + int(name.size()) * 2;
    if (capacity < size)
        return kWrongLength;
    // Stands in when the recipe has no device, so the device fields below can be filled without a
    // null check on each.
    CDeviceInfo none;
    CDeviceInfo* first = &none;
    recipe->GetDevInfo(&first);
    if (!first)
        first = &none;
    const CInternalRecipeInfo* memory = AsMemory(*recipe);
    platform::ByteWriter record;
    record.WriteU64(MemorySync());
    // These zeros never reach the caller. They keep the record's offsets equal to the buffer's, so
    // both copies below can use the same positions.
    record.WriteZeros(4);
    // Only the low byte of the id is stored: 300 would appear as 44.
    record.WriteU8(uint8_t(recipe->GetRecipeID()));
    record.WriteU16(recipe->GetEntryCount());
    // A file recipe has no blocks of its own and is described as one.
    record.WriteU16(memory ? memory->GetBlockCount() : 1);
    record.WriteU8(recipe->GetDataInfo());
    record.WriteU8(first->m_Device.m_nConnection);
    record.WriteU8(first->m_Device.m_nNetwork);
    record.WriteU8(first->m_Device.m_nStation);
    record.WriteU8(first->m_Device.m_nAccessType);
    record.WriteU32(first->m_Device.m_nAddress);
    record.WriteU8(uint8_t(name.size() * 2));
    record.WriteUtf16(name);
    // The four bytes after the id are left as the caller had them.
    std::memcpy(buffer, record.Data().constData(), 8);
    std::memcpy(buffer + 12, record.Data().constData() + 12, size_t(size - 12));
    length = size;
    return kOk;
}

int CRcpInfoMediator::GetRecipeData(int isFile, int id, int block, std::vector<uint8_t>& data,
                                    uint64_t& syncId) const
{
    data.clear();
    // A negative id is turned away before the cast, which would make a huge unsigned id of it.
    const CRecipeInfo* recipe = id < 0 ? nullptr : GetRecipeInfo(uint32_t(id), isFile ? 1 : 0);
    if (!recipe)
        return kNoRecipe;
    syncId = MemorySync();
    if (isFile)
        return GetFileData(*recipe, data);
    return GetMemoryData(*recipe, block, data);
}

int CRcpInfoMediator::GetFileData(const CRecipeInfo& recipe, std::vector<uint8_t>& data) const
{
    const QString path = FileOf(recipe);
    if (CStorageManager::NimGetFileAttributes(path) == win32::INVALID_FILE_ATTRIBUTES)
        return kCsvNotReadable;
    CAbstractNumProp* formatter = recipe.CreateNumProp();
    if (!formatter)
        return kReadFailed;
    // The formatter is handed over with this call; it is not deleted here afterwards.
    std::unique_ptr<CAbstractCSVRecipe> file(CAbstractCSVRecipe::CreateByFile(path, formatter));
    if (!file || file->Open(path, 0) != 0)
        return kCsvNotReadable;
    std::vector<uint8_t> values(size_t(recipe.GetEntryCount()) * recipe.GetDataSize());
    int read = 0;
    const int result = file->ReadValues(recipe.GetDataInfo(), recipe.GetEntryCount(), values, &read);
    file->Close();
    // The file must yield exactly the recipe's entry count. The caller's data is filled only after
    // this test, so a short file leaves it empty.
    if (result != 0 || read != recipe.GetEntryCount())
        return kCsvCountDiffers;
    data = std::move(values);
    return kOk;
}

int CRcpInfoMediator::GetMemoryData(const CRecipeInfo& recipe, int block, std::vector<uint8_t>& data) const
{
    const CInternalRecipeInfo* memory = AsMemory(recipe);
    CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
    if (!memory || !storage)
        return kReadFailed;
    const uint32_t values = uint32_t(memory->GetEntryCount()) * memory->GetDataSize();
    const uint16_t id = memory->GetRecipeID();
    if (block == kAllBlocks) {
        // Blocks lie one after another without headers: with 10 entries of 2 bytes, a block takes
        // 20 bytes and block 3 starts at byte 60.
        data.assign(size_t(values) * memory->GetBlockCount(), 0);
        for (uint16_t b = 0; b < memory->GetBlockCount(); ++b) {
            if (values && storage->ReadFromBlock(id, memory->GetMemoryOffset(), memory->GetBlockSize(), 0, b,
                                                 data.data() + size_t(b) * values, values) < 1)
                return kReadFailed;
        }
        return kOk;
    }
    // The range is tested before the cast to 16 bits, where 65536 would turn into block 0.
    if (block < 0 || block > 0xFFFF ||
        !storage->IsValidBlockData(id, memory->GetMemoryOffset(), memory->GetBlockSize(), uint16_t(block)))
        return kBlockNotValid;
    data.assign(values, 0);
    if (values && storage->ReadFromBlock(id, memory->GetMemoryOffset(), memory->GetBlockSize(), 0,
                                         uint16_t(block), data.data(), values) < 1) {
        data.clear();
        return kReadFailed;
    }
    return kOk;
}

int CRcpInfoMediator::SetRecipeData(int isFile, int id, int block, const uint8_t* data, int length,
                                    uint64_t syncId)
{
    // Applies to file recipes too. Without a recipe memory the expected id is 0.
    if (syncId != MemorySync())
        return kWrongSync;
    const CRecipeInfo* recipe = id < 0 ? nullptr : GetRecipeInfo(uint32_t(id), isFile ? 1 : 0);
    if (!recipe)
        return kNoRecipeToWrite;
    if (!data || length < 0)
        return kWrongLength;
    if (isFile)
        return SetFileData(*recipe, data, length);
    return SetMemoryData(*recipe, block, data, length);
}

int CRcpInfoMediator::SetFileData(const CRecipeInfo& recipe, const uint8_t* data, int length)
{
    const QString path = FileOf(recipe);
    CAbstractNumProp* formatter = recipe.CreateNumProp();
    if (!formatter)
        return kSaveFailed;
    // Surplus bytes are accepted here, unlike for memory recipes, whose length must match exactly.
    if (size_t(length) < size_t(recipe.GetEntryCount()) * formatter->GetDataSize()) {
        // The formatter has not been handed to a CSV object yet, so this path must free it itself.
        delete formatter;
        return kWrongLength;
    }
    // Must be found out before Save, which would make the file exist. Only a new file gets the
    // recipe's name as its title.
    const bool exists = CStorageManager::NimGetFileAttributes(path) != win32::INVALID_FILE_ATTRIBUTES;
    std::unique_ptr<CAbstractCSVRecipe> file(CAbstractCSVRecipe::CreateByFile(path, formatter));
    if (!file)
        return kReadFailed;
    if (!exists)
        file->SetTitle(recipe.GetRecipeName());
    const std::span<const uint8_t> values(data, size_t(length));
    int result = file->SetValues(recipe.GetDataInfo(), recipe.GetEntryCount(), values);
    if (result == 0)
        result = file->Save(path);
    file->Close();
    return result == 0 ? kOk : kSaveFailed;
}

int CRcpInfoMediator::SetMemoryData(const CRecipeInfo& recipe, int block, const uint8_t* data, int length)
{
    const CInternalRecipeInfo* memory = AsMemory(recipe);
    CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
    if (!memory || !storage)
        return kWriteFailed;
    const uint32_t values = uint32_t(memory->GetEntryCount()) * memory->GetDataSize();
    const uint16_t id = memory->GetRecipeID();
    const uint32_t offset = memory->GetMemoryOffset();
    const uint32_t size = memory->GetBlockSize();
    if (block == kAllBlocks) {
        // Compared in 64 bits because the product can pass 32 bits: 100000 bytes a block times
        // 50000 blocks is 5000000000.
        if (uint64_t(length) != uint64_t(values) * memory->GetBlockCount())
            return kWrongLength;
        for (uint16_t b = 0; b < memory->GetBlockCount(); ++b) {
            if (values && storage->WriteToBlockBulk(id, offset, size, b, data + size_t(b) * values, values) < 1)
                return kWriteFailed;
        }
        return kOk;
    }
    if (uint32_t(length) != values)
        return kWrongLength;
    if (block < 0 || block > 0xFFFF || !storage->IsValidBlockData(id, offset, size, uint16_t(block)))
        return kTargetNotValid;
    // The values are written only once the header write has succeeded. A recipe without entries
    // gets the header alone.
    if (storage->WriteToBlockHeader(id, offset, size, uint16_t(block), 1) < 1 ||
        (values && storage->WriteToBlockBulk(id, offset, size, uint16_t(block), data, values) < 1))
        return kWriteFailed;
    return kOk;
}

// Blocks are written in order from 0, and the first failure ends the load with its code. Blocks
// already written stay as they are; nothing is rolled back.
int CRcpInfoMediator::SetRecipeData(const QString& dumpPath)
{
    const uint64_t expected = MemorySync();
    const QByteArray bytes = CStorageManager::GetFileBuffer(dumpPath, kDumpSignature, 1);
    if (bytes.isNull()) {
        platform::DebugLog(QStringLiteral("recipe dump %1 is missing or not a dump").arg(dumpPath));
        return kBadDump;
    }
    // The bytes are taken as UTF-16, so an odd last byte is dropped: 101 bytes give 50 characters.
    // Text after the first null character is cut off before parsing.
    QString text(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    const qsizetype end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    RecipeDumpFile dump;
    if (const int result = ParseRecipeDump(text, expected, dump))
        return result;
    // The size comes from the dump, and SetMemoryData compares it with the recipe's own. A dump of
    // 10 two-byte entries gives 20 bytes; a recipe of 12 such entries needs 24, so the first block
    // ends the load with kWrongLength.
    const int blockBytes = int(dump.entries * dump.ValueSize());
    for (uint32_t block = 0; block < dump.blocks; ++block) {
        // The id read at the start is passed for each block, so a change of the memory's id during
        // the load stops it with kWrongSync.
        if (const int result = SetRecipeData(0, dump.recipeId, int(block), dump.blockValues[block].data(),
                                             blockBytes, expected))
            return result;
    }
    return kOk;
}
