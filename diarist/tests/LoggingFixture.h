/*
 * Puts the devices, battery-backed memory, clock and backup folder of a logging under a test's
 * control. LoggingTest installs its LoggingDevices behind CLoggingDeviceAccess, so code that goes
 * through that interface reads what the test stored with Set, and its writes can be looked up
 * afterwards. Record builds a record head whose trigger, control and sampled addresses are the
 * fixture's own constants. A derived fixture must end its jobs before it calls TearDown here,
 * which takes the devices away and resets the singletons.
 */
#pragma once

#include "diarist/exec/LoggingDeviceAccess.h"
#include "diarist/factory/LoggingRecordHead.h"
#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRegionLayout.h"
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/system/HWWrap.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/Clock.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Devices kept in memory by address, one byte value each (a word device
// keeps its value in the low bytes of a 32-bit word), with every write kept.
class LoggingDevices : public CLoggingDeviceAccess {
public:
    struct WriteEntry {
        uint32_t address;
        uint32_t value;
    };

    void Set(uint32_t address, uint32_t value)
    {
        std::lock_guard lock(m_lock);
        m_values[address] = value;
    }
    // A failure hides the stored value but does not drop it: after Fail(address, false) reads give
    // it again. Set also works while the address is failing.
    void Fail(uint32_t address, bool fail = true)
    {
        std::lock_guard lock(m_lock);
        if (fail)
            m_failing.insert(address);
        else
            m_failing.erase(address);
    }
    uint32_t Get(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        // Asks count() first because m_values[address] would insert a 0 for an unknown address,
        // and ReadValue would then succeed on it.
        return m_values.count(address) ? m_values[address] : 0;
    }
    // The values written to one address, in order.
    std::vector<uint32_t> WritesTo(uint32_t address)
    {
        // Writes to a failing address are in the list too, as Write logs the value before it
        // checks for the failure.
        std::lock_guard lock(m_lock);
        std::vector<uint32_t> values;
        for (const WriteEntry& w : m_writes) {
            if (w.address == address)
                values.push_back(w.value);
        }
        return values;
    }
    // How often an address was read.
    int ReadsOf(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        // Failed reads are counted as well, and a block read adds one for each address it covers.
        return m_reads.count(address) ? m_reads[address] : 0;
    }
    // Samples: one per block read of the sampled devices.
    int BlockReads()
    {
        std::lock_guard lock(m_lock);
        return m_blockReads;
    }
    std::vector<std::pair<uint32_t, uint32_t>> SystemWords()
    {
        std::lock_guard lock(m_lock);
        return m_systemWords;
    }

    // Fails for an address that was never set, unlike ReadNow, so a test has to Set a device
    // before it reads as valid here.
    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        return ReadValue(device.m_Device.m_nAddress, destination, size_t(length));
    }
    // Bytes that were never set read as 0, and only Fail makes this read fail. The failure mark
    // and the read count belong to the first address alone: for a 2-byte device at 200, Fail(200)
    // fails the read and Fail(201) does not.
    bool ReadNow(const CDeviceInfo& device, void* destination) override
    {
        std::lock_guard lock(m_lock);
        const uint32_t address = device.m_Device.m_nAddress;
        ++m_reads[address];
        if (m_failing.count(address))
            return false;
        // A text device: its bytes, from consecutive byte entries.
        auto* out = static_cast<uint8_t*>(destination);
        for (unsigned i = 0; i < device.m_Device.m_nSize; ++i)
            out[i] = uint8_t(m_values.count(address + i) ? m_values[address + i] : 0);
        return true;
    }
    void ReadUnits(const CDeviceInfo& first, unsigned count, uint8_t* values, uint8_t* statuses) override
    {
        {
            // The lock is let go before the loop because ReadValue takes it again, and one thread
            // must not lock a std::mutex twice. Another thread may therefore change a device
            // between two values of the same block.
            std::lock_guard lock(m_lock);
            ++m_blockReads;
        }
        const unsigned size = first.m_Device.m_nSize;
        for (unsigned k = 0; k < count; ++k) {
            // Value k comes from the k-th address after the first and lands at byte k * size: with
            // 2-byte words from 300, address 302 fills bytes 4 and 5. A failed unit leaves its
            // bytes untouched and does not stop the ones after it.
            const bool read = ReadValue(first.m_Device.m_nAddress + k, values + size_t(k) * size, size);
            statuses[k] = read ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
        }
    }
    bool Write(const CDeviceInfo& device, const void* source, int length) override
    {
        std::lock_guard lock(m_lock);
        // Starts at 0 so that a write shorter than 4 bytes leaves no stray bits in the logged
        // value.
        uint32_t value = 0;
        std::memcpy(&value, source, std::min<size_t>(size_t(length), 4));
        const uint32_t address = device.m_Device.m_nAddress;
        m_writes.push_back({address, value});
        if (m_failing.count(address))
            return false;
        m_values[address] = value;
        return true;
    }
    // System words have their own list: Get and WritesTo do not show them, and Fail has no effect
    // on them.
    void WriteSystemWord(uint32_t address, const void* source, uint32_t size, bool) override
    {
        std::lock_guard lock(m_lock);
        uint32_t value = 0;
        std::memcpy(&value, source, std::min<size_t>(size, 4));
        m_systemWords.emplace_back(address, value);
    }

private:
    bool ReadValue(uint32_t address, void* destination, size_t length)
    {
        std::lock_guard lock(m_lock);
        ++m_reads[address];
        if (m_failing.count(address) || !m_values.count(address))
            return false;
        const uint32_t value = m_values[address];
        // Copies 4 bytes at most; the rest of a longer destination stays as the caller left it.
        std::memcpy(destination, &value, std::min<size_t>(length, 4));
        return true;
    }

    // Guards all the members below, since a job samples on its own thread while the test sets and
    // checks devices.
    std::mutex m_lock;
    std::map<uint32_t, uint32_t> m_values;
    std::set<uint32_t> m_failing;
    std::map<uint32_t, int> m_reads;
    std::vector<WriteEntry> m_writes;
    std::vector<std::pair<uint32_t, uint32_t>> m_systemWords;
    int m_blockReads = 0;
};

// A fresh logging region in the battery-backed memory, devices in memory,
// a fake clock at 2024-03-15 09:41:00 local time and a logging folder in the
// mirror for backups.
class LoggingTest : public MirrorTest {
public:
    // Device addresses of the records built by Record().
    static constexpr uint32_t kFull = 100;
    static constexpr uint32_t kClear = 101;
    static constexpr uint32_t kAbort = 102;
    static constexpr uint32_t kBusy = 103;
    static constexpr uint32_t kBackupRequest = 104;
    static constexpr uint32_t kBackupConfirm = 105;
    static constexpr uint32_t kClearCheck = 106;
    static constexpr uint32_t kTrigger = 110;
    // A name takes one address per byte from here on, which leaves room for 100 bytes before the
    // sampled devices.
    static constexpr uint32_t kName = 200;
    static constexpr uint32_t kSampled = 300;

    static CDeviceInfo Bit(uint32_t address)
    {
        return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, address, 1);
    }

    // A logging record with every control device and n sampled devices;
    // options and kind as given, ring of `slotCount` records at ring start 0.
    static LoggingRecordHead Record(uint8_t kind, uint8_t options, uint8_t count, uint32_t slotCount,
                                    uint8_t id = 1);

protected:
    // A failed ASSERT in here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        MirrorTest::SetUp();
        CNimArchiveManager::ResetForTesting();
        CNimArchiveManager::SetPathCodeSource([](int) { return uint8_t(0x20); });
        ASSERT_TRUE(CNVRAMManager::Instance()->Init()) << "libBoardkit.so beside the test program";
        ASSERT_TRUE(CNVRAMManager::GetInstance()->ClearMemory());
        MakeFolder(QStringLiteral("/USB Storage"));
        CProductInfo::SetPath(PATH_LOGGING, Panel(QStringLiteral("\\USB Storage\\Logging\\")));
        CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });
        platform::LocalTime start;
        start.year = 2024;
        start.month = 3;
        start.day = 15;
        start.hour = 9;
        start.minute = 41;
        clock.SetLocalTime(start);
        CLoggingDeviceAccess::Install(&devices);
        // Created last, over cleared memory and with the folder path, the clock and the devices
        // already in place.
        CLoggingInfo::Instance();
    }

    void TearDown() override
    {
        // The devices are a member of the fixture and die with it, so the installed pointer has to
        // go first.
        CLoggingDeviceAccess::Install(nullptr);
        CSafeBackupManager::ResetForTesting();
        CLoggingInfo::ResetForTesting();
        CAbstractDocumentBuilder::SetPathCodeSource({});
        CNimArchiveManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        MirrorTest::TearDown();
    }

    QStringList LoggingFiles() const { return FilesBelow(QStringLiteral("/USB Storage/Logging")); }

    // Reads bytes of the battery-backed memory.
    static std::vector<uint8_t> Memory(uint32_t offset, unsigned count)
    {
        std::vector<uint8_t> bytes(count);
        CNVRAMManager::GetInstance()->Read(offset, bytes.data(), count);
        return bytes;
    }
    static uint32_t MemoryU32(uint32_t offset)
    {
        const std::vector<uint8_t> b = Memory(offset, 4);
        // The lowest address holds the lowest byte: 78 56 34 12 in memory gives 0x12345678.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

    platform::FakeClock clock;
    // Declared after the clock it refers to, so it is also destroyed before it.
    platform::ScopedClock scopedClock{clock};
    LoggingDevices devices;
};

inline LoggingRecordHead LoggingTest::Record(uint8_t kind, uint8_t options, uint8_t count, uint32_t slotCount,
                                             uint8_t id)
{
    LoggingRecordHead head;
    head.id = id;
    head.kind = kind;
    // One sample and no interval; a test of timed sampling changes these on the returned head.
    head.repeat = 1;
    head.count = count;
    head.options = options;
    head.base[2] = 1;
    head.base[3] = (options & LoggingRecordHead::kWordSamples) ? DEV_TYPE_WORD : DEV_TYPE_BIT;
    const unsigned width = head.SampleWidth();
    // One-byte samples take 24 bytes per record whatever the count. Wider ones take 16 plus their
    // values: three 2-byte values make 22 bytes, and ten slots 220. The ring is full one record
    // before its slots run out, so a test that wants 3 records asks for 4 slots.
    const uint32_t record = width == 1 ? 24 : 16 + count * width;
    head.ringSize = record * slotCount;
    head.trigger = Bit(kTrigger);
    head.control = {Bit(kFull), Bit(kClear), Bit(kAbort), Bit(kBusy)};
    head.backupRequest = Bit(kBackupRequest);
    head.backupConfirm = Bit(kBackupConfirm);
    head.clearCheck = Bit(kClearCheck);
    // The addresses are consecutive because ReadUnits counts up from the first device: a count of
    // 2 gives 300 and 301.
    for (uint8_t k = 0; k < count; ++k)
        head.addresses.push_back(kSampled + k);
    return head;
}
