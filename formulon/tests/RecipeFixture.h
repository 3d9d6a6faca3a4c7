/*
 * Gives recipe tests a temporary mirror of the panel's folders, a clock they can set and a table
 * of made-up devices. A test describes a recipe section, Build writes it to disk and turns it into
 * a filter, and the test then sets device inputs and inspects the recorded writes. The device
 * methods share one lock, so a test can wait on one thread for a write made on another. SetUp must
 * run before Build, and TearDown clears the process-wide state for the next test.
 */
#pragma once

#include "formulon/factory/RecipeFactory.h"
#include "formulon/filter/RecipeDeviceAccess.h"
#include "formulon/filter/RecipeFilter.h"
#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "include/PathType.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/HWWrap.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/RecipeSectionWriter.h"
#include "testsupport/ScopedTimeZone.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Devices that answer from a table: monitored values by address, system words
// by number; every write is recorded. Unknown devices cannot be read.
class FakeRecipeDevices final : public CRecipeDeviceAccess {
public:
    struct WriteRecord {
        uint32_t address;
        std::vector<uint8_t> bytes;
    };

    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        std::lock_guard lock(m_lock);
        // The address alone is the key; type and size are ignored, so a bit and a word with the
        // same number would share one value.
        const auto it = values.find(device.m_Device.m_nAddress);
        if (it == values.end() || !it->second)
            return false;
        const uint32_t value = *it->second;
        // At most four bytes are filled; the rest of a longer destination stays as it was. On a
        // little-endian host a 2-byte read of 0x00010002 gives 2.
        std::memcpy(destination, &value, size_t(std::min(length, 4)));
        return true;
    }
    bool ReadSystemWord(uint32_t address, uint16_t& value) override
    {
        std::lock_guard lock(m_lock);
        // operator[] adds a missing word as 0, so unlike a monitored device an unset system word
        // reads successfully.
        value = words[address];
        return true;
    }
    bool TakeSystemWord(uint32_t address, uint16_t& value) override
    {
        std::lock_guard lock(m_lock);
        value = words[address];
        // Reading and clearing happen under one lock, so a non-zero value is handed out once even
        // when two threads ask.
        words[address] = 0;
        return true;
    }
    bool Write(const CDeviceInfo& device, const void* source, uint16_t length) override
    {
        std::lock_guard lock(m_lock);
        const auto* bytes = static_cast<const uint8_t*>(source);
        // Only the record grows; values is not touched, so a later ReadMonitored does not see what
        // was written here.
        writes.push_back({device.m_Device.m_nAddress, {bytes, bytes + length}});
        m_changed.notify_all();
        return true;
    }
    bool ReadBulk(const CDeviceInfo& device, uint32_t count, void* destination, uint8_t* status) override
    {
        std::lock_guard lock(m_lock);
        const std::vector<uint8_t>& bytes = bulk[device.m_Device.m_nAddress];
        const size_t size = size_t(count) * device.m_Device.m_nSize;
        // Zeroing first makes a table shorter than the request read as zeros past its end: 3
        // elements of 2 bytes against 4 stored bytes give two values and a 0.
        std::memset(destination, 0, size);
        std::memcpy(destination, bytes.data(), std::min(size, bytes.size()));
        const std::vector<uint8_t>& given = statuses[device.m_Device.m_nAddress];
        // Elements without a given status count as valid, so a test lists statuses only up to the
        // last one it wants to differ.
        for (uint32_t i = 0; i < count; ++i)
            status[i] = i < given.size() ? given[i] : DEV_STATUS_VALID;
        return true;
    }
    bool WriteBulk(const CDeviceInfo& device, uint16_t count, const void* source, uint16_t size) override
    {
        std::lock_guard lock(m_lock);
        const auto* bytes = static_cast<const uint8_t*>(source);
        // size is per element here, so the record holds count x size bytes. It goes to bulkWrites,
        // which LastWrite and WaitForWrite do not search.
        bulkWrites.push_back({device.m_Device.m_nAddress, {bytes, bytes + size_t(count) * size}});
        m_changed.notify_all();
        return true;
    }

    void Set(uint32_t address, std::optional<uint32_t> value)
    {
        std::lock_guard lock(m_lock);
        values[address] = value;
    }
    // The value bytes last written to a device, empty when none.
    std::vector<uint8_t> LastWrite(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            if (it->address == address)
                return it->bytes;
        }
        return {};
    }
    std::vector<WriteRecord> Writes()
    {
        std::lock_guard lock(m_lock);
        return writes;
    }
    // Waits (real time, bounded) until a device has been written.
    bool WaitForWrite(uint32_t address)
    {
        std::unique_lock lock(m_lock);
        // The condition looks through the records so far, so a write made before the call ends the
        // wait at once. False means the ten seconds ran out.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const WriteRecord& w : writes) {
                if (w.address == address)
                    return true;
            }
            return false;
        });
    }

    std::map<uint32_t, std::optional<uint32_t>> values;
    std::map<uint32_t, uint16_t> words;
    std::map<uint32_t, std::vector<uint8_t>> bulk;
    std::map<uint32_t, std::vector<uint8_t>> statuses;
    std::vector<WriteRecord> writes;
    std::vector<WriteRecord> bulkWrites;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// 16-bit values as the bytes a device or block holds.
inline std::vector<uint8_t> Words(std::initializer_list<int16_t> values)
{
    std::vector<uint8_t> bytes(values.size() * 2);
    size_t at = 0;
    for (int16_t v : values) {
        // Host byte order: on a little-endian host {10, -5} becomes 0A 00 FB FF.
        std::memcpy(bytes.data() + at, &v, 2);
        at += 2;
    }
    return bytes;
}

inline QByteArray Utf16(const QString& text)
{
    platform::ByteWriter out;
    // No byte order mark is added; callers that want one put QChar(0xFEFF) in front of the text.
    out.WriteUtf16(text);
    return out.Data();
}

// Device numbers of the fixtures' sections.
namespace recipedev {
// These numbers must stay distinct, bits and words together, because the fake devices tell devices
// apart by address alone.
constexpr uint32_t kWriteTrigger = 100;
constexpr uint32_t kReadTrigger = 101;
constexpr uint32_t kRecipeNumber = 102;
constexpr uint32_t kBlockNumber = 103;
constexpr uint32_t kConfirm = 104;
constexpr uint32_t kReport = 105;
constexpr uint32_t kState = 106;
constexpr uint32_t kSource = 107;
constexpr uint32_t kFileId = 108;
constexpr uint32_t kFileNumber = 109;
constexpr uint32_t kBackup = 110;
constexpr uint32_t kBackupConfirm = 111;
constexpr uint32_t kEntries = 1000;
constexpr uint32_t kViewer = 2000;

inline CDeviceInfo Bit(uint32_t address)
{
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, address, 1);
}
inline CDeviceInfo Word(uint32_t address, uint16_t size = 2)
{
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, address, size);
}
}  // namespace recipedev

// A mirror under a temporary folder with the recipe folder, a fake clock in
// UTC, fake devices, and fresh engine singletons.
class RecipeTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        platform::SetClock(&clock);
        CProductInfo::SetPath(PATH_RCPBIN, Panel(QStringLiteral("\\FlashDisk\\RcpBin\\")));
        MakeFolder(QStringLiteral("/FlashDisk/RcpBin"));
        MakeFolder(QStringLiteral("/FlashDisk/data"));
        CRecipeDeviceAccess::Install(&devices);
    }
    void TearDown() override
    {
        // The filter goes first, while the singletons, devices and clock it was built with are
        // still in place.
        filter.reset();
        CRcpInfoMediator::ResetForTesting();
        CRecipeBlockStorage::ResetForTesting();
        // The installed devices, like the clock below, are members of this fixture, so the global
        // pointers must be cleared before it is destroyed.
        CRecipeDeviceAccess::Install(nullptr);
        CProjectProperty::ResetForTesting();
        CDetachSwitchManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        platform::SetClock(nullptr);
        MirrorTest::TearDown();
    }

    // A section with one 16-bit memory recipe (id 5, 3 entries, 2 blocks,
    // values 1..6) kept in the storage file, its triggers and result devices.
    static testsupport::RecipeSection MemorySection(uint64_t syncId = 0x1122334455667788ull)
    {
        using namespace recipedev;
        testsupport::RecipeSection s;
        s.syncId = syncId;
        s.a = 0x01 | 0x02 | 0x10 | 0x20;  // both triggers, active on 1
        s.b = 0x80;                       // file storage, flags C, one contiguous device
        s.c = 0x10;                       // state device
        s.writeTrigger = Bit(kWriteTrigger);
        s.readTrigger = Bit(kReadTrigger);
        s.recipeNumber = Word(kRecipeNumber);
        s.blockNumber = Word(kBlockNumber);
        s.confirm = Bit(kConfirm);
        s.report = Bit(kReport);
        s.state = Word(kState);
        testsupport::RecipeSection::MemoryRecipe r;
        r.id = 5;
        r.entries = 3;
        r.blocks = 2;
        r.dataInfo = 0x11;
        r.first = Word(kEntries);
        // One value per entry of each block, 3 x 2 = 6; when entries or blocks change, the image
        // has to follow.
        r.image = {1, 2, 3, 4, 5, 6};
        s.memoryRecipes.push_back(r);
        return s;
    }

    // Writes "recipe.dat" and builds the filter from it.
    CRecipeFilter* Build(const testsupport::RecipeSection& section)
    {
        const QByteArray file = section.File();
        MakeFile(QStringLiteral("/FlashDisk/data/recipe.dat"), file);
        CRecipeFactory factory;
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
        // The new filter is made before reset deletes the old one, so a second Build has both
        // alive for a moment. The factory gets the bytes after the section head as a view into
        // file, which lasts until this method returns.
        filter.reset(factory.CreateRecipeFilter(SECTION_RECIPE, 1, uint16_t(section.memoryRecipes.size()),
                                                WT_POLLED, 200,
                                                {bytes + kSectionHeadSize, size_t(file.size()) - kSectionHeadSize}));
        // The fixture keeps ownership; the pointer is good until the next Build or TearDown.
        return filter.get();
    }

    QString StorageRest() const { return QStringLiteral("/FlashDisk/RcpBin/recipe_00.bin"); }

    // 2024-01-01 00:00:00 UTC.
    platform::FakeClock clock{1704067200};
    // Fixes the local time zone, so text made from the clock does not depend on the machine.
    testsupport::ScopedTimeZone utc{"UTC0"};
    FakeRecipeDevices devices;
    std::unique_ptr<CRecipeFilter> filter;
};
