#pragma once

#include "include/DeviceInfo.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/RecordObj.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Providers whose rows are devices rather than stored records: the device
// editor's fixed list of editable devices, and the data list's run of
// consecutive device values read in bulk.

// A row of the device editor: the device the row's input cell edits. The
// device stays its provider's.
class CRecordEditorObj : public CRecordObj {
public:
    static constexpr uint32_t kDeviceField = 1;

    CRecordEditorObj() = default;
    CRecordObj* Clone() const override { return new CRecordEditorObj(*this); }
    // Field 1 gives the device pointer; every kind answers the valid flag.
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override;
    // Field 1 takes a device pointer and marks the record updated when it
    // differs from the one held; the flag stays set for the row to see.
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override;

    CDeviceInfo* GetDevice() const { return m_device; }

private:
    CRecordEditorObj(const CRecordEditorObj&) = default;

    CDeviceInfo* m_device = nullptr;
};

// The device editor's rows: one per editable device, in a list fixed by the
// builder. The provider owns the devices until it is closed.
class CDevEditorProvider : public CDataProvider {
public:
    CDevEditorProvider(uint32_t pageSize, uint32_t deviceCount);
    ~CDevEditorProvider() override;

    bool Open() override { return true; }
    // Deletes the devices; the rows are not fetched again afterwards.
    void Close() override;
    // Page record i gets device first + i; records past the list are empty.
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    uint32_t GetTotalCount() override { return uint32_t(m_devices.size()); }
    bool IsDataChanged() override { return false; }
    bool SetSortOrder(uint16_t, uint8_t) override { return true; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}

    // Takes the device into slot index; an index outside the list is ignored
    // and the device deleted.
    void SetDevice(CDeviceInfo* device, uint32_t index);
    CDeviceInfo* GetDevice(uint32_t index) const;

private:
    std::vector<std::unique_ptr<CDeviceInfo>> m_devices;
};

// One value of the data list. The record tells its cell whether the value
// changed (updated) and whether there is one to show (filled).
template <typename T>
class CRecordDataListObj : public CRecordObj {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "data list values are 2- or 4-byte values");

public:
    CRecordDataListObj() = default;
    CRecordObj* Clone() const override { return new CRecordDataListObj(*this); }
    // Copies at most sizeof(T) bytes of the value, whatever the kind.
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override;
    // A valid value fills the record and marks it updated when it differs
    // from the one shown (a NaN always differs); an invalid status empties a
    // shown record once and keeps the old value.
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override;

    T GetValue() const { return m_value; }

private:
    CRecordDataListObj(const CRecordDataListObj&) = default;

    T m_value = T(0);
};

extern template class CRecordDataListObj<int16_t>;
extern template class CRecordDataListObj<uint16_t>;
extern template class CRecordDataListObj<int32_t>;
extern template class CRecordDataListObj<uint32_t>;
extern template class CRecordDataListObj<float>;

// The data list's values. In block mode one start device names a run of
// count consecutive elements, one per record, read on every refresh: a panel
// memory device directly, a PLC device from the buffer the acquisition fills
// while the screen has the block registered. In list mode nothing is read
// and the rows stay empty.
class CDataListProvider : public CDataProvider {
public:
    static constexpr uint8_t kBlockMode = 1;

    CDataListProvider(uint8_t mode, uint32_t count);
    ~CDataListProvider() override;

    // Makes the buffers (once) and asks for a read.
    bool Open() override;
    // Withdraws a registered block first, then frees the devices and buffers.
    void Close() override;
    // The records are filled by IsDataChanged; false for a window past the
    // page.
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    uint32_t GetTotalCount() override { return m_count; }
    // Block mode: reads the run into the records and answers true.
    bool IsDataChanged() override;
    bool SetSortOrder(uint16_t, uint8_t) override { return true; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}
    // Whether a PLC device must be registered for acquisition.
    bool IsCallStartAcquisition() override;
    // Registers the block of a PLC start device with the acquisition, once.
    void StartAcquisition() override;
    void StopAcquisition() override;

    // Takes the device into slot index (one slot in block mode, count in
    // list mode); an index outside is ignored and the device deleted.
    void SetDevice(uint16_t index, CDeviceInfo* device);
    // A device the record names beside the others; kept, not read.
    void SetExtraDevice(CDeviceInfo* device);

    uint8_t GetMode() const { return m_mode; }
    CDeviceInfo* GetDevice(uint16_t index) const;
    bool IsRegistered() const { return m_registered; }
    bool IsRefreshPending() const { return m_refreshPending != 0; }

private:
    bool IsBlock() const { return m_mode == kBlockMode; }
    uint32_t ElementSize() const;
    void MakeBuffers();
    void FreeBuffers();

    uint8_t m_mode;
    uint32_t m_count;
    std::vector<std::unique_ptr<CDeviceInfo>> m_devices;
    std::unique_ptr<CDeviceInfo> m_extraDevice;
    // Guards the acquisition buffer and status, which the acquisition
    // thread writes.
    std::recursive_mutex m_lock;
    std::vector<uint8_t> m_values, m_acqValues;
    std::vector<uint8_t> m_status, m_acqStatus;
    uint8_t m_refreshPending = 0;
    bool m_registered = false;
    // The buffers and size the block was registered with, to withdraw
    // exactly that block.
    uint16_t m_registeredCount = 0;
};
