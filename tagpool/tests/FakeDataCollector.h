/*
 * Stands in for a data collector so that acquisition code can run with no driver behind it. Calls
 * that start, stop, end, register or remove are counted or recorded in public fields for a test to
 * read afterwards. Direct reads and writes go to a word table, which a test fills and checks
 * through SetWord and Word under the same lock. The fields availableStart and acceptWrites set how
 * it answers.
 */
#pragma once

#include "devrun/collector/DataCollector.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// A collector that scans nothing: it records what the acquisition asks of it
// and answers immediate accesses from a word table.
class FakeDataCollector : public CDataCollector {
public:
    ~FakeDataCollector() override = default;

    int Start() override
    {
        ++starts;
        return 1;
    }
    int Stop(int final) override
    {
        stops.push_back(final);
        return 1;
    }
    void End() override { ++ends; }
    int IsAvailableStart() override { return availableStart; }
    // A nonzero global picks the global pair, 0 the screen pair. The lists are assigned, so a call
    // replaces what the one before recorded.
    void AddMonitorDeviceTable(int global, const std::vector<CDevice>& devices,
                               const std::vector<_tabSHAREDMEM_PARAM>& locations) override
    {
        (global ? globalTable : screenTable) = devices;
        (global ? globalLocations : screenLocations) = locations;
    }
    void DeleteAllMonitorDevice(int global) override { (global ? globalTable : screenTable).clear(); }
    // Keeps just the count, so a test can check how many and how long the registrations were, but
    // not for which device.
    void AddCyclicReceiveDevice(const CDevice*, unsigned short count, void*, unsigned char*,
                                std::recursive_mutex*) override
    {
        cyclic.push_back(count);
    }
    void DeleteCyclicReceiveDevice(const CDevice*, unsigned short count, void*, unsigned char*) override
    {
        cyclicRemoved.push_back(count);
    }

    // Immediate access against the word table (keyed by address).
    void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short offset, unsigned short count,
                                   void* destination, unsigned char* status, int) override
    {
        std::lock_guard lock(m_wordsLock);
        auto* out = static_cast<uint16_t*>(destination);
        // Address 100 with offset 2 and count 3 reads words 102 to 104. The map adds an unknown
        // address as 0, so even a read changes it and needs the lock.
        for (unsigned short i = 0; i < count; ++i)
            out[i] = words[device->m_nAddress + offset + i];
        *status = DEV_STATUS_VALID;
    }
    void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                   unsigned char* status, std::recursive_mutex*, int scan) override
    {
        ReceiveDeviceDataDirectly(device, 0, count, destination, status, scan);
    }
    // Leaves the work to the offset form, so a send is counted once and obeys acceptWrites either
    // way.
    E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short count, void* source) override
    {
        return SendDeviceData(device, 0, count, source);
    }
    E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short offset, unsigned short count,
                                  void* source) override
    {
        std::lock_guard lock(m_wordsLock);
        // Counted before the refusal, so refused sends show as well; they leave the table as it
        // was.
        ++sends;
        if (!acceptWrites)
            return DEVICE_FAILED;
        const auto* in = static_cast<const uint16_t*>(source);
        for (unsigned short i = 0; i < count; ++i)
            words[device->m_nAddress + offset + i] = in[i];
        return DEVICE_WRITTEN;
    }

    // Lengths come back as 0 here and the buffers passed in are not touched.
    int GetDeviceString(const CDevice*, char16_t*, unsigned int) override { return 0; }
    void GetDeviceName(CDeviceInfomation*, char*, int& length, int) override { length = 0; }
    int DoCommSettingDlg() override { return 0; }
    void LoadCommSetting(platform::ByteReader&) override {}
    void SaveCommSetting(platform::ByteWriter&) override {}
    void OnDriverCreated() override {}
    int CheckFrame(unsigned char*, int) override { return 0; }
    int PickoutRealData(unsigned char*, int, unsigned char*, int) override { return 0; }

    uint16_t Word(uint32_t address)
    {
        std::lock_guard lock(m_wordsLock);
        return words[address];
    }
    void SetWord(uint32_t address, uint16_t value)
    {
        std::lock_guard lock(m_wordsLock);
        words[address] = value;
    }

    int availableStart = 0;
    bool acceptWrites = true;
    int starts = 0;
    int ends = 0;
    int sends = 0;
    std::vector<int> stops;
    std::vector<CDevice> globalTable, screenTable;
    std::vector<_tabSHAREDMEM_PARAM> globalLocations, screenLocations;
    std::vector<unsigned short> cyclic, cyclicRemoved;

private:
    std::mutex m_wordsLock;
    std::map<uint32_t, uint16_t> words;
};
