/*
 * Gives code that works through CTimekeepDevices an in-memory device layer. Tests fill slots keyed
 * by address, the overrides serve reads and writes from them, and the recorded group reads, block
 * reads and writes show afterwards what was asked. One mutex guards the slots and the records, and
 * the getters return copies, so a test may look while another thread is still reading or writing.
 * Slots are looked up by address alone; the rest of a CDeviceInfo does not select one.
 */
#pragma once

#include "timekeep/devices/TimekeepDevices.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Device values kept in memory by address, as the screen scripts and the
// remote link see them, with what was asked of them.
class DeviceStore : public CTimekeepDevices {
public:
    struct Slot {
        // May be shorter or longer than what a read asks for; CopyOut copies the smaller of the
        // two lengths.
        std::vector<uint8_t> bytes;
        uint8_t status = DEV_STATUS_VALID;  // of the monitored and the screen copy
        bool registered = true;             // false: read at once by group
        std::u16string name;
    };
    struct BlockRead {
        uint32_t address;
        uint32_t count;
        int option;
    };
    struct WriteRecord {
        uint32_t address;
        std::vector<uint8_t> bytes;
        bool bit;
        uint16_t count;  // 0: a single value
    };

    // Replaces bytes, status and registration but keeps a name given earlier, since an existing
    // slot is reused.
    void Set(uint32_t address, std::vector<uint8_t> bytes, uint8_t status = DEV_STATUS_VALID,
             bool registered = true)
    {
        std::lock_guard lock(m_lock);
        Slot& slot = m_slots[address];
        slot.bytes = std::move(bytes);
        slot.status = status;
        slot.registered = registered;
    }
    // Naming an unknown address also creates its slot, which then counts as registered and valid
    // with no bytes.
    void SetName(uint32_t address, std::u16string name)
    {
        std::lock_guard lock(m_lock);
        m_slots[address].name = std::move(name);
    }
    std::vector<uint8_t> Bytes(uint32_t address) const
    {
        std::lock_guard lock(m_lock);
        const auto it = m_slots.find(address);
        return it == m_slots.end() ? std::vector<uint8_t>{} : it->second.bytes;
    }
    std::vector<uint32_t> GroupReads() const
    {
        std::lock_guard lock(m_lock);
        return m_groupReads;
    }
    std::vector<BlockRead> BlockReads() const
    {
        std::lock_guard lock(m_lock);
        return m_blockReads;
    }
    std::vector<WriteRecord> Writes() const
    {
        std::lock_guard lock(m_lock);
        return m_writes;
    }
    // Holds for the rest of the store's life. The failed write is still recorded, but the slot
    // keeps its old bytes.
    void FailWritesTo(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        m_failing.push_back(address);
    }

    // Counts the call before the lookup, so reads of unknown addresses count too. Registration is
    // not looked at here, unlike in ReadScreen.
    uint8_t ReadMonitored(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        ++m_monitoredReads;
        return ReadSlot(device, destination, length);
    }
    int MonitoredReads() const { return m_monitoredReads; }
    uint8_t ReadScreen(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        std::lock_guard lock(m_lock);
        const auto it = m_slots.find(device.m_Device.m_nAddress);
        // A device nobody registered has no screen copy.
        if (it == m_slots.end() || !it->second.registered)
            return DEV_STATUS_NONE;
        return CopyOut(it->second, destination, length);
    }
    bool IsRegistered(const CDeviceInfo& device) override
    {
        std::lock_guard lock(m_lock);
        const auto it = m_slots.find(device.m_Device.m_nAddress);
        return it != m_slots.end() && it->second.registered;
    }
    // The three vectors run in parallel and must be equally long. A status is written only on
    // success, so after a failed read the caller's initial value stands.
    void ReadGroup(std::vector<CDeviceInfo>& devices, std::vector<void*>& values,
                   std::vector<uint8_t*>& statuses) override
    {
        for (size_t i = 0; i < devices.size(); ++i) {
            {
                // Held for the record only: ReadSlot takes the same mutex, which is not recursive,
                // so keeping it would deadlock.
                std::lock_guard lock(m_lock);
                m_groupReads.push_back(devices[i].m_Device.m_nAddress);
            }
            if (ReadSlot(devices[i], values[i], devices[i].m_Device.m_nSize) == DEV_STATUS_VALID)
                *statuses[i] = DEV_STATUS_VALID;
        }
    }
    // A block is a single slot at its first address; the slots of the addresses after it are not
    // consulted. Ten devices of size 2 ask that slot for 20 bytes.
    bool ReadBlock(const CDeviceInfo& device, uint32_t count, void* destination, uint8_t* status,
                   int option) override
    {
        {
            std::lock_guard lock(m_lock);
            m_blockReads.push_back({device.m_Device.m_nAddress, count, option});
        }
        *status = ReadSlot(device, destination, uint16_t(count * device.m_Device.m_nSize));
        return *status == DEV_STATUS_VALID;
    }
    bool Write(const CDeviceInfo& device, const void* source, uint16_t length,
               bool bitWrite) override
    {
        return Store(device.m_Device.m_nAddress, source, length, bitWrite, 0);
    }
    // The length is that of one value: 3 values of 2 bytes store 6 bytes under the first address.
    bool WriteBlock(const CDeviceInfo& device, uint16_t count, const void* source,
                    uint16_t length) override
    {
        return Store(device.m_Device.m_nAddress, source, size_t(count) * length, false, count);
    }
    int Name(const CDeviceInfo& device, char16_t* text, unsigned int bytes) override
    {
        std::lock_guard lock(m_lock);
        const auto it = m_slots.find(device.m_Device.m_nAddress);
        if (it == m_slots.end() || it->second.name.empty())
            return 0;
        const std::u16string& name = it->second.name;
        // The size is in bytes, two per character: 8 bytes hold a name of up to 3 characters and
        // its terminator. A longer name leaves the text untouched.
        if (name.size() < bytes / 2) {
            std::copy(name.begin(), name.end(), text);
            text[name.size()] = u'\0';
        }
        return 1;
    }

private:
    // Takes the lock itself, so callers must not hold it.
    uint8_t ReadSlot(const CDeviceInfo& device, void* destination, uint16_t length)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_slots.find(device.m_Device.m_nAddress);
        return it == m_slots.end() ? DEV_STATUS_NONE : CopyOut(it->second, destination, length);
    }
    // The caller holds the lock, as the slot lives in the shared map. With a status other than
    // valid the destination stays as it was; with 2 stored bytes and a length of 4, its last two
    // bytes do.
    static uint8_t CopyOut(const Slot& slot, void* destination, uint16_t length)
    {
        if (slot.status == DEV_STATUS_VALID)
            std::memcpy(destination, slot.bytes.data(),
                        std::min<size_t>(length, slot.bytes.size()));
        return slot.status;
    }
    bool Store(uint32_t address, const void* source, size_t length, bool bit, uint16_t count)
    {
        std::lock_guard lock(m_lock);
        const auto* bytes = static_cast<const uint8_t*>(source);
        // Recorded before the failure check, so that Writes also shows the attempts that were
        // refused.
        m_writes.push_back({address, {bytes, bytes + length}, bit, count});
        if (std::find(m_failing.begin(), m_failing.end(), address) != m_failing.end())
            return false;
        // Replaces the whole value: 2 bytes written over 4 leave 2. An unknown address becomes a
        // valid, registered slot.
        m_slots[address].bytes.assign(bytes, bytes + length);
        return true;
    }

    mutable std::mutex m_lock;
    std::map<uint32_t, Slot> m_slots;
    std::vector<uint32_t> m_groupReads;
    std::vector<BlockRead> m_blockReads;
    std::vector<WriteRecord> m_writes;
    std::vector<uint32_t> m_failing;
    // Atomic because it is counted and read without the lock.
    std::atomic<int> m_monitoredReads{0};
};
