/*
 * Lets scan tests run a collector against memory they can inspect at both ends. ScanCollector
 * plays the PLC side, serving reads and writes from a map of words and recording each request,
 * while SharedMemory receives the results through the callbacks that Install sets. Those callbacks
 * are static and find their object through Current(), so a SharedMemory must exist before the
 * collector calls them and outlive the last call. Dev builds device addresses in the form the word
 * map uses as its key.
 */
#pragma once

#include "devrun/tests/CollectorFixture.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// A module that answers block reads and writes from a word memory (by device
// code << 24 | word number) and judges frames of a small test protocol: 0x06
// and the payload is an answer, 0x15 and a code a NAK.
class ScanCollector : public CDataCollector {
public:
    // One recorded request. The write list uses the same type, with scan left at 0.
    struct Read {
        uint32_t address;
        unsigned short count;
        uint16_t size;
        int scan;
    };
    using CDataCollector::ReceiveDeviceDataDirectly;
    using CDataCollector::SendDeviceData;

    ~ScanCollector() override { End(); }

    int GetDeviceString(const CDevice*, char16_t*, unsigned int) override { return 0; }
    void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                   unsigned char* status, std::recursive_mutex*, int scan) override
    {
        // Recorded before the failure test, so failed reads are listed too.
        reads.push_back({device->m_nAddress, count, device->m_nSize, scan});
        // The hook runs before failStatus is looked at, so it can still make this very read fail.
        if (duringRead)
            duringRead();
        // A failing read leaves the destination untouched and reports its NAK value along with the
        // status.
        if (failStatus != 0) {
            m_nNakValue = failNak;
            *status = failStatus;
            return;
        }
        // Bit sizes are in bytes and rounded up to whole words: 3 items of size 1 take (3 + 1) / 2
        // = 2 words. Other types take size / 2 words an item, so 3 items of size 4 take 6.
        const uint32_t words = device->m_nAccessType == DEV_TYPE_BIT ? (count * device->m_nSize + 1u) / 2u
                                                                      : count * (device->m_nSize / 2u);
        auto* out = static_cast<uint8_t*>(destination);
        for (uint32_t i = 0; i < words; ++i) {
            // A word that was not stored reads as 0 and adds no entry to the map.
            const uint16_t v = Word(device->m_nAddress + i);
            out[2 * i] = static_cast<uint8_t>(v);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        *status = DEV_STATUS_VALID;
    }
    E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short count, void* source) override
    {
        writes.push_back({device->m_nAddress, count, device->m_nSize, 0});
        const auto* in = static_cast<const uint8_t*>(source);
        // Two items of size 4 fill four consecutive word addresses, low byte first in each, the
        // layout the read above produces.
        for (uint32_t i = 0; i < count * (device->m_nSize / 2u); ++i)
            memory[device->m_nAddress + i] = static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        return DEVICE_WRITTEN;
    }
    void GetDeviceName(CDeviceInfomation*, char*, int& length, int) override { length = 0; }
    int DoCommSettingDlg() override { return 0; }
    void LoadCommSetting(platform::ByteReader&) override {}
    void SaveCommSetting(platform::ByteWriter&) override {}
    void OnDriverCreated() override {}
    int CheckFrame(unsigned char* frame, int length) override
    {
        // A lone byte falls through both tests and returns 2, more to come. The bytes 0x15, 0x07
        // set NAK value 7 and return 3; two or more bytes with another head return 0.
        if (length >= 2 && frame[0] == 0x06)
            return 1;
        if (length >= 2 && frame[0] == 0x15) {
            SetNakValue(frame[1]);
            return 3;
        }
        return length < 2 ? 2 : 0;
    }
    int PickoutRealData(unsigned char* frame, int length, unsigned char* destination, int size) override
    {
        // Leaves out the head byte and keeps to the destination's size: a 5-byte frame holds 4
        // payload bytes, of which a size of 2 takes 2. The count is returned even without a
        // destination, and an empty frame gives -1 and copies nothing.
        const int n = std::min(length - 1, size);
        if (destination && n > 0)
            std::memcpy(destination, frame + 1, static_cast<size_t>(n));
        return n;
    }
    int IsSDevice(int code) override { return code == kStepCode ? 1 : 0; }

    uint16_t Word(uint32_t address) const
    {
        const auto it = memory.find(address);
        return it == memory.end() ? 0 : it->second;
    }
    void UseDriver(CCommDriver* driver) { AttachDriver(driver); }
    // What a running, enabled collector looks like to an exchange.
    void Arm()
    {
        // Just the flag is set; no monitor thread is started, so the test drives the exchange from
        // its own thread.
        m_bThreadRunning = 1;
        DoCommunication(1);
    }
    // The collector's smart pointer takes the driver over, so the test must not delete it.
    void UseSecondDriver(CCommDriver* driver) { m_pSecondDriver.reset(driver); }
    // Paused before any Start, as a collector is between its load and the runtime's start.
    void PauseUnstarted() { m_bPaused = 1; }
    void SetStationMarking(int on, uint8_t station)
    {
        m_bStationErrorMarking = on;
        m_nProtocolStation = station;
    }
    void SetMaxRead(uint16_t bytes) { m_nMaxReadBytes = bytes; }
    void SetSplit(int on) { m_bSplitDoubleWords = on; }
    void SetRetryAfterNak(int on) { m_bRetryAfterNak = on; }
    void SetDriverID(uint32_t id) { m_nDriverID = id; }
    void SetVersion(unsigned long version) { m_nHMIVersion = version; }
    void SetType(uint8_t type) { m_nConnectionType = type; }
    // One device-type row: code, first and last number.
    void SetRange(int32_t code, uint32_t start, uint32_t end)
    {
        // Matches the version the table below is built for, and replaces one set earlier with
        // SetVersion.
        m_nHMIVersion = 1300;
        testsupport::DeviceTableRow row;
        row.index = code;
        row.start = start;
        row.end = end;
        const QByteArray file = testsupport::DeviceTable({row}, 1300, true);
        // The first 4 bytes are not handed on; the length passed below is shorter by the same 4,
        // so it ends with the file.
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData()) + 4;
        SetDeviceInfo(bytes, 1, static_cast<size_t>(file.size() - 4));
    }

    static constexpr int kStepCode = 5;
    // Filled by the test or by SendDeviceData; consecutive words of a device have consecutive
    // keys.
    std::map<uint32_t, uint16_t> memory;
    std::vector<Read> reads;
    std::vector<Read> writes;
    // 0 lets reads succeed; another value becomes the status of each read until it is changed.
    uint8_t failStatus = 0;
    uint16_t failNak = 0;
    std::function<void()> duringRead;
};

// Shared device memory as the callbacks see it: values and status bytes at
// slot offsets, and what the indexed store received.
struct SharedMemory {
    static constexpr size_t kSlots = 64;
    static constexpr size_t kSlotBytes = 8;

    uint8_t values[kSlots * kSlotBytes] = {};
    uint8_t statuses[kSlots * kSlotBytes] = {};
    uint32_t offsets[kSlots] = {};
    int stores = 0;
    std::map<uint16_t, uint8_t> indexStatus;  // index value -> status the reader reports

    // Returns a reference to the pointer so that the constructor and destructor can set it. One
    // object may live at a time, since destroying either of two would clear the pointer for both.
    static SharedMemory*& Current()
    {
        static SharedMemory* memory = nullptr;
        return memory;
    }
    SharedMemory()
    {
        // Slot i starts at byte i * 8, so slot 3 is at offset 24 in values and statuses alike.
        for (size_t i = 0; i < kSlots; ++i)
            offsets[i] = static_cast<uint32_t>(i * kSlotBytes);
        Current() = this;
    }
    ~SharedMemory() { Current() = nullptr; }

    // The result points into this object and copies nothing, so it must not outlive it.
    _tabSHAREDMEM_PARAM Slot(size_t i) { return {values, statuses, &offsets[i]}; }
    uint8_t Status(size_t i) const { return statuses[offsets[i]]; }
    uint32_t Value(size_t i, int bytes) const
    {
        uint32_t v = 0;
        // Low byte first: 78 56 34 12 read with bytes = 4 gives 0x12345678. Keep bytes at 4 or
        // less, as a 32-bit value cannot be shifted further.
        for (int b = 0; b < bytes; ++b)
            v |= static_cast<uint32_t>(values[offsets[i] + static_cast<size_t>(b)]) << (8 * b);
        return v;
    }

    static void Store(CDevice&, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length)
    {
        ++Current()->stores;
        // A status other than valid leaves the old value in the slot and changes the status byte
        // alone. The copy stops at 8 bytes so that it cannot run into the next slot.
        if (status == DEV_STATUS_VALID && value)
            std::memcpy(where->value + *where->offset, value, static_cast<size_t>(std::min<int32_t>(length, kSlotBytes)));
        where->status[*where->offset] = status;
    }
    static void IndexedStore(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                             std::recursive_mutex*)
    {
        ++Current()->stores;
        // Unlike Store, this writes at the given pointers without adding the offset, and copies
        // the value whatever the status is.
        if (value)
            std::memcpy(where->value, value, static_cast<size_t>(std::min<int32_t>(length, kSlotBytes)));
        where->status[0] = status;
    }
    // The index value is the slot's first 16-bit value.
    static uint8_t ReadIndex(_tabSHAREDMEM_PARAM* where, uint16_t& value)
    {
        value = static_cast<uint16_t>(where->value[*where->offset] | (where->value[*where->offset + 1] << 8));
        // The status hangs on the index value, not on the slot, so a test can make one chosen
        // index fail; values not listed are valid.
        const auto it = Current()->indexStatus.find(value);
        return it == Current()->indexStatus.end() ? DEV_STATUS_VALID : it->second;
    }
    void Install(CDataCollector& c)
    {
        c.SetFunctionPointer(DCFN_INS_TO_SHAREDMEM, reinterpret_cast<void*>(&Store));
        c.SetFunctionPointer(DCFN_SET_OFFSET_OBJ_DATA, reinterpret_cast<void*>(&IndexedStore));
        c.SetFunctionPointer(DCFN_GET_OFFSET_DEV_DATA, reinterpret_cast<void*>(&ReadIndex));
    }
};

inline CDevice Dev(uint8_t code, uint32_t number, uint8_t type = DEV_TYPE_WORD, uint16_t size = 2, uint8_t station = 1)
{
    CDevice d;
    d.m_nConnection = 0;
    d.m_nNetwork = 0;
    d.m_nStation = station;
    d.m_nAccessType = type;
    // Code 5 and number 100 give 0x05000064. The number must stay below 0x1000000, or it would
    // spill into the code; the cast keeps codes of 128 and above out of the sign bit.
    d.m_nAddress = static_cast<uint32_t>(code) << 24 | number;
    d.m_nSize = size;
    return d;
}
