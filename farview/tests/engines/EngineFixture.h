#pragma once

#include "farview/engines/FilterManager.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "testsupport/EngineFileWriter.h"
#include "testsupport/FakeEngineRow.h"
#include "testsupport/SeedDump.h"
#include "vistel/windows/GlobalWndObj.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Device values as the manager's door sees them: a value and a status per
// device address, and the HS words.
class FakeDeviceMemory {
public:
    // Slots are keyed by address alone, so devices of different types at one address share a
    // value. Unlike a write through the door, this adds no entry to Writes.
    void Set(const CDeviceInfo& device, uint32_t value, uint8_t status = DEV_STATUS_VALID)
    {
        std::lock_guard lock(m_mutex);
        m_values[device.m_Device.m_nAddress] = {value, status};
    }
    uint32_t Value(const CDeviceInfo& device) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(device.m_Device.m_nAddress);
        return it == m_values.end() ? 0 : it->second.value;
    }
    void SetHS(uint32_t address, uint16_t value)
    {
        std::lock_guard lock(m_mutex);
        m_hs[address] = value;
    }
    uint16_t HS(uint32_t address) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_hs.find(address);
        return it == m_hs.end() ? 0 : it->second;
    }
    // Every write, in order: address and value.
    std::vector<std::pair<uint32_t, uint32_t>> Writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

    // The callbacks hold a pointer to this object, so it has to outlive the manager's use of the
    // door.
    CDeviceDoor Door()
    {
        CDeviceDoor door;
        door.read = [this](const CDeviceInfo& device, void* value, uint16_t length) {
            std::lock_guard lock(m_mutex);
            auto it = m_values.find(device.m_Device.m_nAddress);
            if (it == m_values.end())
                return DEV_STATUS_NONE;
            // A slot with another status leaves the caller's buffer untouched, and a valid one
            // fills at most four bytes however long the buffer is.
            if (it->second.status == DEV_STATUS_VALID)
                std::memcpy(value, &it->second.value, std::min<size_t>(length, 4));
            return it->second.status;
        };
        door.write = [this](const CDeviceInfo& device, const void* value, uint16_t length) {
            std::lock_guard lock(m_mutex);
            // Zeroed first, so a write shorter than four bytes leaves no stray upper bytes: on a
            // little-endian machine the two bytes 34 12 become 0x1234.
            uint32_t v = 0;
            std::memcpy(&v, value, std::min<size_t>(length, 4));
            m_values[device.m_Device.m_nAddress] = {v, DEV_STATUS_VALID};
            m_writes.emplace_back(device.m_Device.m_nAddress, v);
            return true;
        };
        // HS and SetHS take the lock themselves; locking here too would deadlock, as std::mutex
        // isn't recursive. HS writes aren't listed in Writes.
        door.readHSWord = [this](uint32_t address) { return HS(address); };
        door.writeHSWord = [this](uint32_t address, uint16_t value) {
            SetHS(address, value);
            return true;
        };
        return door;
    }

private:
    struct Slot {
        uint32_t value = 0;
        uint8_t status = DEV_STATUS_NONE;
    };
    mutable std::mutex m_mutex;
    std::map<uint32_t, Slot> m_values;
    std::map<uint32_t, uint16_t> m_hs;
    std::vector<std::pair<uint32_t, uint32_t>> m_writes;
};

// A mirror with a project, the engine manager with stand-in engines and a
// device memory of the test's own.
class EngineManagerTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        calls = std::make_shared<testsupport::EngineCalls>();
        manager = CFilterManager::Instance();
        manager->SetDeviceDoor(memory.Door());
    }
    void TearDown() override
    {
        CFilterManager::ResetForTesting();
        CGlobalWndObj::ResetForTesting();
        CAlarmInfo::ResetForTesting();
        ProjectTest::TearDown();
    }

    // Stand-in engines, one for each kind given, each claiming the codes given.
    using RowSpec = std::pair<EngineKind, std::vector<uint16_t>>;
    std::vector<testsupport::FakeEngineRow*> UseEngines(const std::vector<RowSpec>& specs)
    {
        std::vector<std::unique_ptr<CEngineRow>> rows;
        std::vector<testsupport::FakeEngineRow*> fakes;
        for (const auto& [kind, codes] : specs) {
            auto row = std::make_unique<testsupport::FakeEngineRow>(kind, codes, calls);
            // Taken before the move empties the pointer. Ownership then passes to the manager, so
            // these pointers last only as long as its rows do.
            fakes.push_back(row.get());
            rows.push_back(std::move(row));
        }
        manager->SetEngineRows(std::move(rows));
        return fakes;
    }
    // All four kinds, each with the codes its engine owns.
    std::vector<testsupport::FakeEngineRow*> UseAllEngines()
    {
        return UseEngines({
            {EngineKind::Alarms,
             {SECTION_SYSTEM_ALARM, SECTION_FLOW_ALARM, SECTION_HISTORY_ALARM, SECTION_SOUND_ALARM}},
            {EngineKind::Logging, {SECTION_LOGGING}},
            {EngineKind::Recipes, {SECTION_RECIPE}},
            {EngineKind::Schedules, {SECTION_SCHEDULE}},
        });
    }

    // Writes an engine file into the data folder; its bytes seed the fuzzer.
    void WriteEngineFile(const QString& name, const testsupport::EngineFile& file)
    {
        WriteEngineBytes(name, testsupport::WriteEngineFile(file));
    }
    // Takes raw bytes, so a test can write a damaged file exactly as it wants it.
    void WriteEngineBytes(const QString& name, const QByteArray& bytes)
    {
        testsupport::DumpSeed("engine_file", reinterpret_cast<const uint8_t*>(bytes.constData()),
                              static_cast<size_t>(bytes.size()));
        WriteDataFile(name, bytes);
    }

    std::shared_ptr<testsupport::EngineCalls> calls;
    FakeDeviceMemory memory;
    CFilterManager* manager = nullptr;
};
