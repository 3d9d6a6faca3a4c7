/*
 * Gives collector tests a closed world: a temporary project folder, a fake clock, a recording
 * poster, captured debug lines and a log of what the collector reports through its callbacks. A
 * test writes its module files into the folder, creates a TestCollector and connects it with
 * InstallRecorders; from then on its system writes and scan notices land in CallbackLog, which
 * also answers its internal reads. The log is one object for the whole process, so SetUp empties
 * it before each test.
 */
#pragma once

#include "devrun/collector/DataCollector.h"
#include "devrun/linkshare/N1Manager.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "testsupport/ConnectionFileWriter.h"
#include "wireport/CommDrvFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

// GoogleTest finds this overload by the argument's type when it prints a QString in a failed
// assertion, so it stands in the global namespace beside QString.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// What the collector did through its callbacks: HS writes (address and bytes),
// scan-completed notices, and a word memory that internal reads answer from.
struct CallbackLog {
    struct Write {
        uint32_t address;
        std::vector<uint8_t> bytes;
        bool word;
    };

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, int32_t>> updates;
    std::map<uint32_t, uint16_t> words;  // system words by address, as written

    // One shared instance, because the callbacks are plain function pointers and carry no argument
    // that could lead them to a log of their own.
    static CallbackLog& Get()
    {
        static CallbackLog log;
        return log;
    }
    void Reset()
    {
        std::lock_guard lock(mutex);
        writes.clear();
        updates.clear();
        words.clear();
    }
    uint16_t Word(uint32_t address)
    {
        std::lock_guard lock(mutex);
        const auto it = words.find(address);
        return it == words.end() ? 0 : it->second;
    }
    std::vector<Write> Writes()
    {
        std::lock_guard lock(mutex);
        // Returns a copy, so the caller can walk it without the lock while the collector's thread
        // goes on writing.
        return writes;
    }
    // The 16-bit values written to one address, in order.
    std::vector<uint16_t> WordsAt(uint32_t address)
    {
        std::vector<uint16_t> values;
        // Writes() takes the lock itself; holding the mutex here as well would deadlock, since it
        // is not recursive.
        for (const Write& w : Writes()) {
            if (w.address == address && w.bytes.size() == 2)
                values.push_back(static_cast<uint16_t>(w.bytes[0] | (w.bytes[1] << 8)));
        }
        return values;
    }
    // Waits in real time (bounded) for n scan-completed notices.
    bool WaitForUpdates(size_t n)
    {
        std::unique_lock lock(mutex);
        // The condition is tested before the first wait, so notices that came earlier count too.
        // The ten seconds are real time, which the fake clock does not affect; false means they
        // passed with fewer than n notices.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return updates.size() >= n; });
    }

    static void WriteHS(uint32_t address, void* data, uint32_t size, bool word)
    {
        auto& log = Get();
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard lock(log.mutex);
        // The bytes are copied, since the caller's buffer need not outlive the call.
        log.writes.push_back({address, std::vector<uint8_t>(bytes, bytes + size), word});
        // Splits a block write into words at consecutive addresses: four bytes 01 00 02 00 written
        // to 0x100 store 1 at 0x100 and 2 at 0x101. A write with word false changes no stored word
        // and appears in the write list alone, and an odd last byte is left out.
        for (uint32_t i = 0; word && i + 1 < size; i += 2)
            log.words[address + i / 2] = static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    static void UpdateCommStatus(uint32_t mask, int32_t set)
    {
        auto& log = Get();
        {
            // The inner scope releases the mutex before the notice, so a woken waiter can take it
            // at once.
            std::lock_guard lock(log.mutex);
            log.updates.emplace_back(mask, set);
        }
        log.cv.notify_all();
    }
    // Internal words read back what was written (0 when never written).
    static uint8_t GetDevData(CDeviceInfo info, void* data, uint32_t length)
    {
        // Lengths other than 2 read as zeros, whatever was written to the address.
        std::memset(data, 0, length);
        if (length == 2) {
            const uint16_t value = Get().Word(info.m_Device.m_nAddress);
            std::memcpy(data, &value, 2);
        }
        return 1;
    }
};

// A connection module for the tests. Its settings file PLC<n>.dat holds the
// connection type, the serial port and the time-out; InitVSS takes a 2-byte
// count and that many bytes.
class TestCollector : public CDataCollector {
public:
    // End runs while the object is still a TestCollector; once this destructor is done, virtual
    // calls no longer reach the overrides below.
    ~TestCollector() override { End(); }

    int GetDeviceString(const CDevice*, char16_t*, unsigned int) override { return 0; }
    void ReceiveDeviceDataDirectly(const CDevice*, unsigned short, void*, unsigned char* status,
                                   std::recursive_mutex*, int) override
    {
        *status = DEV_STATUS_ERROR;
    }
    E_DeviceStatus SendDeviceData(const CDevice*, unsigned short, void*) override { return DEVICE_FAILED; }
    void GetDeviceName(CDeviceInfomation*, char*, int& length, int) override { length = 0; }
    int DoCommSettingDlg() override { return dialogResult; }
    void LoadCommSetting(platform::ByteReader& archive) override
    {
        // The order and widths must match SaveCommSetting and the fixture's Settings(): one byte,
        // one byte, then four, 6 bytes in all.
        m_nConnectionType = archive.ReadU8();
        m_nSerialPort = archive.ReadU8();
        m_nTimeout = archive.ReadU32();
        ++settingsLoaded;
    }
    void SaveCommSetting(platform::ByteWriter& archive) override
    {
        archive.WriteU8(m_nConnectionType);
        archive.WriteU8(m_nSerialPort);
        archive.WriteU32(m_nTimeout);
    }
    void OnDriverCreated() override { ++driversCreated; }
    int CheckFrame(unsigned char*, int) override { return 0; }
    int PickoutRealData(unsigned char*, int, unsigned char*, int) override { return 0; }
    void InitVSS(const unsigned char* settings, unsigned int length, unsigned int& used) override
    {
        platform::ByteReader in(settings, length);
        const uint16_t count = in.ReadU16();
        moduleBlock = in.Take(count).size();
        // With a count of 3 and three bytes after it, used becomes 5, the count's own two bytes
        // included. A failed read reports 0.
        used = in.Ok() ? static_cast<unsigned int>(in.Pos()) : 0;
    }

    void UseDriver(CCommDriver* driver) { AttachDriver(driver); }
    void SetOneByteIndex(int on) { m_bOneByteDeviceIndex = on; }
    void SetTimeoutReported(int on) { m_bTimeoutReported = on; }
    void SetDriverID(uint32_t id) { m_nDriverID = id; }
    void SetType(uint8_t type) { m_nConnectionType = type; }
    void SetVersion(unsigned long version) { m_nHMIVersion = version; }
    CDevSettingInfo* Row(unsigned long index) const { return GetDevSetttingInfo(index); }
    int MitsubishiDriver() const { return IsMITSUBISHIDriver(); }

    // What DoCommSettingDlg returns; a test sets it before the call to choose the outcome.
    int dialogResult = 1;
    int settingsLoaded = 0;
    int driversCreated = 0;
    size_t moduleBlock = 0;
};

// A per-test mirror root, a fake clock, a recording poster with a main window
// and the callback log.
class CollectorTest : public ::testing::Test {
protected:
    static constexpr platform::WindowId kMainWindow = 42;

    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // XDG_STATE_HOME names the folder for per-user state, so pointing it into the temporary
        // folder keeps state written there out of the real user's home.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/state")));
        m_root = m_tmp.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/FlashDisk/PLCDrvs")));
        // The reset comes first, so that the root and the window set next replace whatever an
        // earlier test left behind.
        CProductInfo::ResetForTesting();
        CProductInfo::SetPath(PATH_PRJROOT, m_root);
        CProductInfo::SetMainWindow(kMainWindow);
        CallbackLog::Get().Reset();
        // The sink captures this fixture and may be called from a collector's thread, hence the
        // lock around the line list.
        m_oldSink = platform::SetDebugSink([this](const QString& line) {
            std::lock_guard lock(m_logMutex);
            m_log.append(line);
        });
    }

    void TearDown() override
    {
        // The sink must go back before the fixture is destroyed, or a later debug line would reach
        // a dead object.
        platform::SetDebugSink(m_oldSink);
        CDataCollector::SetHMIPortTextSource({});
        CProductInfo::ResetForTesting();
    }

    // The driver folder as the device-acquisition layer hands it over.
    QString Folder() const { return CProductInfo::PathText(PATH_PLCDRVS); }
    QString Local(const QString& name) const { return m_root + QStringLiteral("/FlashDisk/PLCDrvs/") + name; }
    void Put(const QString& name, const QByteArray& bytes) const
    {
        // A failed ASSERT leaves just this function; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(testsupport::WriteFileBytes(Local(name), bytes));
    }
    // PLC<n>.dat of the test module.
    static QByteArray Settings(uint8_t type, uint8_t port, uint32_t timeout)
    {
        platform::ByteWriter out;
        out.WriteU8(type);
        out.WriteU8(port);
        out.WriteU32(timeout);
        return out.Take();
    }
    void PutDriver(int connection, const QString& driverID = QStringLiteral("2A0001"))
    {
        Put(QStringLiteral("PLCDrvs.inf"),
            testsupport::DriversInf({{connection, driverID, QStringLiteral("Acme"), QStringLiteral("Link"),
                                      QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}}));
    }
    static void InstallRecorders(CDataCollector& c)
    {
        // The cast to void* hides the signature from the compiler, so each recorder must be kept
        // in step by hand with the type the collector calls it by.
        c.SetFunctionPointer(DCFN_WRITE_HS_DEVICE, reinterpret_cast<void*>(&CallbackLog::WriteHS));
        c.SetFunctionPointer(DCFN_UPDATE_COMM_STATUS, reinterpret_cast<void*>(&CallbackLog::UpdateCommStatus));
        c.SetFunctionPointer(DCFN_GET_DEV_DATA, reinterpret_cast<void*>(&CallbackLog::GetDevData));
    }
    QStringList LogLines()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    platform::FakeClock m_clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so the scoped
    // object goes before its clock. The poster pair below follows the same rule.
    platform::ScopedClock m_scopedClock{m_clock};
    platform::RecordingPoster m_poster;
    platform::ScopedPoster m_scopedPoster{m_poster};
    platform::DebugSink m_oldSink;
    std::mutex m_logMutex;
    QStringList m_log;
};
