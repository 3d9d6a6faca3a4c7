/*
 * Turns the body of a recipe section into a CRecipeFilter. One reader runs through the body from
 * front to back, so every optional field must be read or skipped exactly as the flags say, or all
 * that follows is misread. The head and the memory recipes with their initial image must be
 * complete, otherwise no filter results; file recipes and descriptive names are kept as far as
 * they go. The trigger devices and their execs are attached last, once the filter holds the
 * devices the execs share.
 */
#include "formulon/factory/RecipeFactory.h"

#include "formulon/filter/RecipeExec.h"
#include "formulon/filter/RecipeFilter.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <memory>

namespace {

constexpr uint16_t kBitSize = 1;
constexpr uint16_t kWordSize = 2;
constexpr int kDeviceCodeBytes = 8;

// The flag fields of the section head. c is in the section only when b has 0x80; otherwise it
// stays 0 and each option it governs is off.
struct Flags {
    uint8_t a = 0;
    uint8_t b = 0;
    uint16_t c = 0;
};

// The devices of the section head, in table order.
struct HeadDevices {
    // Owned here until HandDevices releases them, so a return before that frees them. The write
    // and read triggers stay behind until their execs exist.
    std::unique_ptr<CDeviceInfo> writeTrigger, readTrigger, recipeNumber, blockNumber, confirm, report,
        backupTrigger, backupConfirm, recipeSource, state, fileRecipeId, fileNumber;
};

// Null when the code is missing or does not decode. A code that does not decode has still used up
// its 8 bytes, so the next field is read from the right place.
std::unique_ptr<CDeviceInfo> ReadDevice(platform::ByteReader& reader, int size, bool withKey)
{
    auto device = std::make_unique<CDeviceInfo>();
    const std::span<const uint8_t> code = reader.Take(kDeviceCodeBytes);
    if (code.empty() || DecodeDeviceCode(code.data(), code.size(), *device, size) == 0)
        return nullptr;
    if (withKey)
        device->m_Device.MakeDeviceKey();
    return device;
}

// An absent device takes no bytes from the section.
std::unique_ptr<CDeviceInfo> ReadDeviceIf(bool present, platform::ByteReader& reader, int size)
{
    return present ? ReadDevice(reader, size, false) : nullptr;
}

// A separate object for each holder, since every pointer is released on its own later.
std::unique_ptr<CDeviceInfo> Copy(const std::unique_ptr<CDeviceInfo>& device)
{
    return device ? std::make_unique<CDeviceInfo>(*device) : nullptr;
}

// The order of the reads is the layout of the section. Confirm and report work the other way round
// from the rest: their bit means absent. With a = 0x05 and b and c zero, the codes are write
// trigger, recipe number, block number and report, 32 bytes in all.
HeadDevices ReadHeadDevices(platform::ByteReader& reader, const Flags& f)
{
    HeadDevices d;
    d.writeTrigger = ReadDeviceIf(f.a & 0x01, reader, kBitSize);
    d.readTrigger = ReadDeviceIf(f.a & 0x10, reader, kBitSize);
    d.recipeNumber = ReadDevice(reader, kWordSize, false);
    d.blockNumber = ReadDevice(reader, kWordSize, false);
    d.confirm = ReadDeviceIf(!(f.a & 0x04), reader, kBitSize);
    d.report = ReadDeviceIf(!(f.a & 0x08), reader, kBitSize);
    d.backupTrigger = ReadDeviceIf(f.a & 0x40, reader, kBitSize);
    d.backupConfirm = ReadDeviceIf(f.b & 0x10, reader, kBitSize);
    d.recipeSource = ReadDeviceIf(f.b & 0x20, reader, kWordSize);
    d.state = ReadDeviceIf(f.c & 0x10, reader, kWordSize);
    // 0x08 brings two codes of their own. With 0x04 alone both devices stay null, even when file
    // recipes are present.
    if (f.c & 0x08) {
        d.fileRecipeId = ReadDevice(reader, kWordSize, false);
        d.fileNumber = ReadDevice(reader, kWordSize, false);
    } else if (!(f.c & 0x04) && (f.b & 0x20)) {
        // The project's default: both file recipe numbers come from the recipe number device.
        d.fileRecipeId = Copy(d.recipeNumber);
        d.fileNumber = Copy(d.recipeNumber);
    }
    return d;
}

// The storage file of the recipe memory: a name from the section, kept to one
// component inside the recipe folder, else the plain default name.
QString StoragePath(platform::ByteReader& reader, uint8_t kind)
{
    QString folder;
    // Kind 1 gets no folder, and without a name in the section its path is empty.
    if (kind != 1) {
        folder = CProductInfo::PathText(PATH_RCPBIN);
        if (!folder.isEmpty())
            CStorageManager::Instance()->NimCreateNestedDirectory(folder, nullptr);
    }
    // A length in bytes, unlike the recipe names below, which count UTF-16 units. A length of 7
    // reads 3 units and skips 1 byte, which keeps the reader in step.
    const uint8_t length = reader.ReadU8();
    if (length > 0) {
        const QString name = reader.ReadUtf16(length / 2);
        reader.Skip(length % 2);
        const QString path = CPanelPath::Join(folder, name);
        if (!path.isEmpty())
            return path;
        platform::DebugLog(QStringLiteral("recipe section: storage file name \"%1\" refused").arg(name));
        return folder + QStringLiteral("recipe_00.bin");
    }
    return kind != 1 ? folder + QStringLiteral("recipe_00.bin") : QString();
}

void HandDevices(CRecipeFilter& filter, HeadDevices& d, const Flags& f)
{
    filter.SetRecipeDevInfo(d.recipeNumber.release());
    filter.SetBlockDevInfo(d.blockNumber.release());
    filter.SetConfirmDevInfo(d.confirm.release());
    filter.SetReportDevInfo(d.report.release());
    // The second argument is bit 7 of a turned round: 0 when the bit is set, 1 when it is clear.
    filter.SetBackupDevInfo(d.backupTrigger.release(), uint8_t(1 - ((f.a >> 7) & 1)));
    filter.SetBackupConfirmDevInfo(d.backupConfirm.release());
    filter.SetExtControlDevInfo(d.recipeSource.release());
    filter.SetFileRcpDevInfo(d.fileRecipeId.release(), d.fileNumber.release());
    filter.SetStateDevInfo(d.state.release());
}

// Without memory recipes the battery-backed recipe head is cleared (count 0,
// not valid, id 0), through the store in use or a passing one.
void ClearRecipeHead()
{
    CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
    const bool made = storage == nullptr;
    if (made) {
        storage = CRecipeBlockStorage::Instance(CRecipeBlockStorage::kBatteryKind);
        storage->Init(QString(), 0, 0);
    }
    const uint8_t zeros[8] = {};
    // Two writes cover ten bytes: 0 and 1, then 2 to 9.
    storage->WriteRaw(0, zeros, 2);
    storage->WriteRaw(2, zeros, 8);
    if (made) {
        storage->Close();
        delete storage;
    }
}

void ReadDescriptiveNames(CRecipeFilter& filter, platform::ByteReader& reader)
{
    const uint16_t count = reader.ReadU16();
    for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
        const uint16_t number = reader.ReadU16();
        const uint16_t flags = reader.ReadU16();
        const uint8_t length = reader.ReadU8();
        // The name's bytes are taken in full even if the entry is then skipped or shortened, so
        // the next entry starts where it should.
        const std::span<const uint8_t> bytes = reader.Take(length);
        if (!reader.Ok())
            break;
        if (!(flags & 1))
            continue;
        // Cut to the limit and then to whole UTF-16 units: 9 bytes within the limit give 4 units,
        // and the odd byte is dropped.
        const size_t used = std::min<size_t>(bytes.size(), CRecipeFactory::kMaxDescriptiveBytes) / 2;
        platform::ByteReader name(bytes.data(), used * 2);
        filter.SetFileRecipeCSVInfo(number, name.ReadUtf16(used));
    }
}

// Must run after HandDevices, because it asks the filter for the devices set there.
void MakeExec(CRecipeFilter& filter, CRecipeExec* exec, uint8_t storageKind)
{
    exec->SetConfirmDevInfo(filter.GetConfirmDevInfo());
    exec->SetReportDevInfo(filter.GetReportDevInfo());
    exec->SetStateDevInfo(filter.GetStateDevInfo());
    exec->SetStorageKind(storageKind);
}

}  // namespace

// Returns the bytes used by the record, or 0 with a null out when it is cut short. A complete
// record has at least its 6 fixed bytes, so 0 cannot mean success.
uint32_t CRecipeFactory::_MakeRecipeInfo(uint8_t flagsBHigh, uint16_t flagsC, uint32_t memoryOffset,
                                         uint16_t index, CInternalRecipeInfo** out, platform::ByteReader& record,
                                         uint64_t& share, uint8_t& dataInfo)
{
    *out = nullptr;
    const size_t start = record.Pos();
    const uint8_t id = record.ReadU8();
    const uint16_t entries = record.ReadU16();
    const uint16_t blocks = record.ReadU16();
    dataInfo = record.ReadU8();
    const uint16_t size = CRecipeInfo::ElementSizeOf(dataInfo);
    // The recipe's room in the memory region, with one byte more per block than its values need:
    // 10 entries of 2 bytes in 3 blocks take (20 + 1) * 3 = 63. It is computed in 64 bits because
    // the largest counts overflow 32 bits from 2 bytes per entry on.
    share = (uint64_t(entries) * size + 1) * blocks;
    auto recipe = std::make_unique<CInternalRecipeInfo>(id, index, dataInfo, size, entries, blocks, memoryOffset);
    // With 0x80 a single device code serves the recipe. Otherwise the connection fields are stored
    // once and an address of 4 bytes follows for each entry.
    if (flagsBHigh & 0x80) {
        recipe->SetDevInfo(0, ReadDevice(record, size, false).release());
    } else {
        CDeviceInfo common;
        common.m_Device.m_nConnection = record.ReadU8();
        common.m_Device.m_nNetwork = record.ReadU8();
        common.m_Device.m_nStation = record.ReadU8();
        const uint8_t flags = record.ReadU8();
        // 0x83 gives an internal device with access type 3.
        common.m_bInternal = (flags & 0x80) ? 1 : 0;
        common.m_Device.m_nAccessType = flags & 0x7F;
        common.m_Device.m_nSize = size;
        // Tested before the loop, so that a short record does not first allocate a device for each
        // claimed entry.
        if (!record.NeedItems(entries, 4))
            return 0;
        for (uint16_t e = 0; e < entries; ++e) {
            auto device = std::make_unique<CDeviceInfo>(common);
            device->m_Device.m_nAddress = record.ReadU32();
            device->m_Device.MakeDeviceKey();
            recipe->SetDevInfo(e, device.release());
        }
    }
    // The caller's c is nonzero only if b has 0x80, so a name occurs only with the single-device
    // form.
    if (flagsC & 0x01)
        recipe->SetRecipeName(record.ReadUtf16(record.ReadU8()));
    if (!record.Ok())
        return 0;
    *out = recipe.release();
    return uint32_t(record.Pos() - start);
}

// Same result rule as _MakeRecipeInfo: bytes used, or 0 and a null out. The index is not used.
uint32_t CRecipeFactory::_MakeFileRecipeInfo(uint16_t, CRecipeInfo** out, platform::ByteReader& record)
{
    *out = nullptr;
    const size_t start = record.Pos();
    const uint16_t id = record.ReadU16();
    const uint16_t entries = record.ReadU16();
    const uint8_t dataInfo = record.ReadU8();
    const uint16_t options = record.ReadU16();
    const QString name = record.ReadUtf16(record.ReadU8());
    const uint16_t size = CRecipeInfo::ElementSizeOf(dataInfo);
    auto recipe = std::make_unique<CRecipeInfo>(id, dataInfo, size, entries, name, (options & 0x02) != 0);
    recipe->SetDevInfo(0, ReadDevice(record, size, true).release());
    if (options & 0x01) {
        // Read one by one into locals because C++ does not fix the order in which arguments are
        // evaluated; only one read may stand in the call itself.
        const uint8_t format = record.ReadU8();
        const uint8_t digits = record.ReadU8();
        const uint8_t fraction = record.ReadU8();
        const uint8_t fourth = record.ReadU8();
        recipe->SetDispInfo(format, digits, fraction, fourth, record.ReadU8());
    }
    if (!record.Ok())
        return 0;
    *out = recipe.release();
    return uint32_t(record.Pos() - start);
}

// Connects the recipes to the filter's storage and decides whether its contents survive. The
// result is the image length, also when there is no storage.
uint64_t CRecipeFactory::_MakeRecipeBlockStorage(CRecipeFilter* filter, std::span<const uint8_t> image,
                                                 uint32_t imageOffset, uint64_t syncId)
{
    CRecipeBlockStorage* storage = filter->GetStorage();
    const auto& recipes = filter->GetRecipeInfoList();
    uint64_t length = 0;
    for (const auto& recipe : recipes)
        length += uint64_t(recipe->GetBlockCount()) * (recipe->GetBlockSize() - 1);
    if (!storage)
        return length;
    // imageOffset counts from the start of the body, so the section head is added.
    storage->SetSrcFileOffset(imageOffset + kSectionHeadSize);
    storage->SetRecipeCount(uint32_t(recipes.size()));
    for (size_t i = 0; i < recipes.size(); ++i)
        storage->SetRecipeInfo(uint32_t(i), recipes[i].get());
    // The same sync id means the stored blocks belong to this section: they are kept and the image
    // is not written. Only a head whose valid bit is clear is written again.
    if (storage->GetSyncData() == syncId) {
        uint8_t valid = 0;
        storage->ReadRaw(CRecipeBlockStorage::kValidAt, &valid, 1);
        if (!(valid & 1))
            storage->WriteHead(syncId);
        return length;
    }
    const QString folder = CProductInfo::PathText(PATH_RCPBIN);
    // A folder path that is set but does not exist leaves the storage without renewal.
    if (folder.isEmpty() || CStorageManager::IsValidDirectory(folder))
        storage->RenewStorage(image.data(), image.size(), syncId);
    return length;
}

// The caller takes over the new object. Here 0 is the normal result, unlike in the recipe readers
// above.
uint32_t CRecipeFactory::_MakeRecipeWriteExec(CRecipeExec** out, const uint8_t*)
{
    *out = new CRecipeWriteExec();
    return 0;
}

uint32_t CRecipeFactory::_MakeRecipeReadExec(CRecipeExec** out, const uint8_t*)
{
    *out = new CRecipeReadExec();
    return 0;
}

CRecipeFilter* CRecipeFactory::CreateRecipeFilter(uint16_t, uint32_t, uint16_t recordCount, E_WatcherType type,
                                                  uint32_t, std::span<const uint8_t> body)
{
    platform::ByteReader reader(body);
    Flags f;
    const uint64_t syncId = reader.ReadU64();
    f.a = reader.ReadU8();
    f.b = reader.ReadU8();
    f.c = (f.b & 0x80) ? reader.ReadU16() : 0;
    const uint8_t memoryKind = f.b & 0x0F;
    const QString storagePath = StoragePath(reader, memoryKind);
    HeadDevices devices = ReadHeadDevices(reader, f);
    const uint32_t reserved1 = reader.ReadU32();
    const uint32_t reserved2 = reader.ReadU32();
    // The head's reads are not checked singly; this one test covers them all, before a filter is
    // made.
    if (!reader.Ok()) {
        platform::DebugLog(QStringLiteral("recipe section: the head is cut short"));
        return nullptr;
    }
    auto filter = std::make_unique<CRecipeFilter>(uint8_t((f.a >> 1) & 1), uint8_t((f.a >> 5) & 1), uint32_t(type),
                                                  recordCount, storagePath, reserved1, reserved2, syncId);
    HandDevices(*filter, devices, f);

    if (recordCount > 0) {
        uint64_t offset = CInternalRecipeInfo::FirstMemoryOffset(recordCount);
        for (uint16_t i = 0; i < recordCount; ++i) {
            CInternalRecipeInfo* recipe = nullptr;
            uint64_t share = 0;
            uint8_t dataInfo = 0;
            // The region test may use share because it is reached only after the record was read
            // in full. On that path recipe is a live object to delete; after a failed read it is
            // null.
            if (_MakeRecipeInfo(f.b & 0xF0, f.c, uint32_t(offset), i, &recipe, reader, share, dataInfo) == 0 ||
                offset + share > kLargestRegion) {
                delete recipe;
                platform::DebugLog(QStringLiteral("recipe section: memory recipe %1 is cut short or too large")
                                       .arg(i));
                return nullptr;
            }
            filter->SetRecipeInfo(i, recipe);
            offset += share;
        }
        uint64_t imageLength = 0;
        for (const auto& recipe : filter->GetRecipeInfoList())
            imageLength += uint64_t(recipe->GetBlockCount()) * (recipe->GetBlockSize() - 1);
        // Taken before Take moves the reader past the image.
        const size_t imageOffset = reader.Pos();
        const std::span<const uint8_t> image = reader.Take(size_t(imageLength));
        if (!reader.Ok()) {
            platform::DebugLog(QStringLiteral("recipe section: the initial block image is cut short"));
            return nullptr;
        }
        filter->SetFileFullName(memoryKind, storagePath);
        _MakeRecipeBlockStorage(filter.get(), image, uint32_t(imageOffset), syncId);
    } else {
        ClearRecipeHead();
    }

    // From here on a short body no longer rejects the section.
    if (f.b & 0x20) {
        const uint16_t count = reader.ReadU16();
        filter->SetCountFileRecipe(reader.Ok() ? count : 0);
        for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
            CRecipeInfo* recipe = nullptr;
            if (_MakeFileRecipeInfo(i, &recipe, reader) == 0)
                platform::DebugLog(QStringLiteral("recipe section: file recipe %1 is cut short").arg(i));
            // A cut-short record puts null in its slot and, with the reader failed, ends the loop.
            filter->SetFileRecipeInfo(i, recipe);
        }
    }
    // The SD card flag wins over the USB flag, and CF card is the default. The numbers are those
    // RecipeCsvFolder takes.
    const uint8_t storageKind = (f.c & 0x02) ? 4 : (f.b & 0x40) ? 3 : 2;
    if (f.c & 0x40)
        ReadDescriptiveNames(*filter, reader);
    if (!reader.Ok())
        platform::DebugLog(QStringLiteral("recipe section: the body is cut short; what came before is kept"));

    // The flag decides, not the device, so an exec is made even when the trigger's code did not
    // decode and its pointer is null.
    if (f.a & 0x01) {
        CRecipeExec* exec = nullptr;
        _MakeRecipeWriteExec(&exec, nullptr);
        MakeExec(*filter, exec, storageKind);
        filter->SetWTDevInfo(devices.writeTrigger.release(), exec);
    }
    if (f.a & 0x10) {
        CRecipeExec* exec = nullptr;
        _MakeRecipeReadExec(&exec, nullptr);
        MakeExec(*filter, exec, storageKind);
        filter->SetRTDevInfo(devices.readTrigger.release(), exec);
    }
    return filter.release();
}
