/*
 * Supplies grid rows from devices. The device editor's provider gives each page record a pointer
 * to a device it owns, while the data list's provider copies the raw bytes of consecutive values
 * into typed records, whose SetField works out whether the shown value changed. A PLC block is
 * given its device first, then registered, then read by repeated IsDataChanged calls, and
 * withdrawn before its device or buffers go. The acquisition writes into buffers of its own under
 * m_lock, and IsDataChanged copies from those.
 */
#include "vistel/grids/DeviceProviders.h"

#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- device editor

uint32_t CRecordEditorObj::GetField(uint32_t kind, void* out, uint32_t size)
{
    // The value of the field is the pointer itself, so its bytes are copied, not those of the
    // device.
    if (kind == kDeviceField && out)
        std::memcpy(out, &m_device, std::min<size_t>(size, sizeof m_device));
    return m_valid;
}

void CRecordEditorObj::SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid)
{
    // The flag is taken for every kind, also when the value below is ignored.
    m_valid = valid;
    if (kind != kDeviceField || !source)
        return;
    CDeviceInfo* device = nullptr;
    std::memcpy(&device, source, std::min<size_t>(size, sizeof device));
    if (device != m_device) {
        m_device = device;
        m_updated = 1;
    }
}

CDevEditorProvider::CDevEditorProvider(uint32_t pageSize, uint32_t deviceCount)
    : CDataProvider(pageSize), m_devices(deviceCount)
{
}

CDevEditorProvider::~CDevEditorProvider() = default;

void CDevEditorProvider::Close()
{
    // The slots stay in the list, emptied, so the total count does not change and GetDevice gives
    // null for them.
    for (auto& device : m_devices)
        device.reset();
    // No record keeps pointing at a deleted device.
    const CDeviceInfo* none = nullptr;
    for (CRecordObj* record : m_records) {
        if (record) {
            record->SetField(CRecordEditorObj::kDeviceField, &none, sizeof none, 0);
            record->SetFilled(false);
        }
    }
}

bool CDevEditorProvider::Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records)
{
    for (size_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        // Added in 64 bits so that a large first cannot wrap round to the start of the list. With
        // 10 devices, first 8 and 4 records, records 0 and 1 get devices 8 and 9 and the other two
        // are emptied.
        const uint64_t at = uint64_t(first) + i;
        if (at < m_devices.size()) {
            record->SetFilled(true);
            const CDeviceInfo* device = m_devices[size_t(at)].get();
            record->SetField(CRecordEditorObj::kDeviceField, &device, sizeof device, 1);
        } else {
            record->SetFilled(false);
        }
    }
    *records = &m_records;
    return true;
}

void CDevEditorProvider::SetDevice(CDeviceInfo* device, uint32_t index)
{
    // Owned before the index is checked, so a refused device is deleted on return. An accepted one
    // replaces, and thereby deletes, the device already in the slot.
    std::unique_ptr<CDeviceInfo> owned(device);
    if (index < m_devices.size())
        m_devices[index] = std::move(owned);
}

CDeviceInfo* CDevEditorProvider::GetDevice(uint32_t index) const
{
    return index < m_devices.size() ? m_devices[index].get() : nullptr;
}

// ---------------------------------------------------------------- data list records

template <typename T>
uint32_t CRecordDataListObj<T>::GetField(uint32_t, void* out, uint32_t size)
{
    if (out)
        std::memcpy(out, &m_value, std::min<size_t>(size, sizeof m_value));
    return m_valid;
}

template <typename T>
void CRecordDataListObj<T>::SetField(uint32_t, const void* source, uint32_t size, uint8_t valid)
{
    // Zeroed first, so a source shorter than T leaves the remaining bytes zero.
    T value = T(0);
    if (source)
        std::memcpy(&value, source, std::min<size_t>(size, sizeof value));
    // Traced from an empty record: a valid 5 gives updated 1 and filled 1, a second 5 gives
    // updated 0, an invalid status gives updated 1 and filled 0, and another invalid one gives
    // updated 0.
    if (valid == 1) {
        if (m_valid && m_filled) {
            // A floating-point comparison: a NaN never equals itself.
            m_updated = value != m_value ? 1 : 0;
        } else {
            m_updated = 1;
            m_filled = 1;
        }
        m_value = value;
    } else if (m_valid || m_filled) {
        m_updated = 1;
        m_filled = 0;
    } else {
        m_updated = 0;
    }
    m_valid = valid;
}

// The header declares these instantiations extern, so the member bodies come from here. A further
// value type needs a line in both places, or its users fail to link.
template class CRecordDataListObj<int16_t>;
template class CRecordDataListObj<uint16_t>;
template class CRecordDataListObj<int32_t>;
template class CRecordDataListObj<uint32_t>;
template class CRecordDataListObj<float>;

// ---------------------------------------------------------------- data list provider

CDataListProvider::CDataListProvider(uint8_t mode, uint32_t count)
    : CDataProvider(count), m_mode(mode), m_count(count), m_devices(mode == kBlockMode ? 1 : count)
{
}

CDataListProvider::~CDataListProvider()
{
    // The acquisition must not keep writing into the buffers freed here.
    StopAcquisition();
}

uint32_t CDataListProvider::ElementSize() const
{
    const CDeviceInfo* device = m_devices.empty() ? nullptr : m_devices.front().get();
    return device ? device->m_Device.m_nSize : 0;
}

void CDataListProvider::MakeBuffers()
{
    // A non-empty m_status marks the buffers as made. They must not be reallocated on a second
    // call, because the acquisition may hold pointers into them. The start device has to be in its
    // slot before the first call, since its size sets the length: 10 elements of 2 bytes take 20
    // bytes. Callers hold m_lock.
    if (!m_status.empty())
        return;
    if (IsBlock()) {
        // The acquisition writes at least a byte per element whatever the
        // device's size says.
        const size_t bytes = size_t(m_count) * std::max<uint32_t>(ElementSize(), 1);
        m_values.assign(bytes, 0);
        m_acqValues.assign(bytes, 0);
        m_status.assign(std::max<uint32_t>(m_count, 1), 0);
        m_acqStatus.assign(std::max<uint32_t>(m_count, 1), 0);
    } else {
        // List mode reads nothing; one byte each is enough to mark the buffers as made.
        m_values.assign(1, 0);
        m_acqValues.assign(1, 0);
        m_status.assign(1, 0);
        m_acqStatus.assign(1, 0);
    }
}

void CDataListProvider::FreeBuffers()
{
    std::lock_guard lock(m_lock);
    m_values.clear();
    m_acqValues.clear();
    // With the status empty, a later Open makes new buffers.
    m_status.clear();
    m_acqStatus.clear();
}

bool CDataListProvider::Open()
{
    {
        std::lock_guard lock(m_lock);
        MakeBuffers();
    }
    m_refreshPending = 1;
    return true;
}

void CDataListProvider::Close()
{
    // The block is withdrawn before its buffers go, whoever forgot to.
    StopAcquisition();
    // Withdrawing the block needs the start device, so the devices go only after it. The slots
    // themselves stay, which lets IsDataChanged look at the first one and find null.
    for (auto& device : m_devices)
        device.reset();
    m_extraDevice.reset();
    FreeBuffers();
}

bool CDataListProvider::Fetch(uint32_t, uint32_t last, std::vector<CRecordObj*>** records)
{
    if (last >= m_records.size())
        return false;
    *records = &m_records;
    return true;
}

bool CDataListProvider::IsDataChanged()
{
    if (!IsBlock())
        return false;
    CDeviceInfo* device = m_devices.front().get();
    const uint32_t size = ElementSize();
    uint8_t status = 0;
    {
        std::lock_guard lock(m_lock);
        if (!device || m_status.empty() || m_count == 0)
            return false;
        if (device->m_bInternal) {
            // The bulk read fills one status per element, so it needs room for the whole run,
            // although only the first status is kept.
            std::vector<uint8_t> read(m_count, 0);
            CGraphicMemWrap::GetDevDataBulkUrgently(*device, m_count, m_values.data(), read.data());
            m_status[0] = read[0];
        } else {
            // An invalid status leaves m_values alone, so the last good values stay there.
            if (m_acqStatus[0] == DEV_STATUS_VALID)
                std::memcpy(m_values.data(), m_acqValues.data(), m_values.size());
            m_status[0] = m_acqStatus[0];
        }
        status = m_status[0];
    }
    // One status decides for the whole run: either every record gets a valid value or none does.
    const uint8_t valid = status == DEV_STATUS_VALID ? 1 : 0;
    for (uint32_t i = 0; i < m_count && i < m_records.size(); ++i) {
        // Element i starts at byte i * size: with 2-byte values, record 3 reads from byte 6.
        if (m_records[i])
            m_records[i]->SetField(0, m_values.data() + size_t(i) * size, size, valid);
    }
    m_refreshPending = 0;
    return true;
}

bool CDataListProvider::IsCallStartAcquisition()
{
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [](const auto& device) { return device && !device->m_bInternal; });
}

void CDataListProvider::StartAcquisition()
{
    // The block is registered with a 16-bit count; 65536 elements would turn into 0.
    if (!IsBlock() || m_registered || m_count == 0 || m_count > 0xFFFF)
        return;
    CDeviceInfo* device = m_devices.front().get();
    if (!device || device->m_bInternal)
        return;
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    if (!acq)
        return;
    {
        std::lock_guard lock(m_lock);
        MakeBuffers();
    }
    m_registeredCount = uint16_t(m_count);
    m_registered = true;
    // The acquisition is given the addresses of the device, the buffers and the lock, so none of
    // them may be replaced or freed until StopAcquisition.
    acq->InsertBulkDevice(&device->m_Device, m_registeredCount, m_acqValues.data(), m_acqStatus.data(), &m_lock,
                          false);
}

void CDataListProvider::StopAcquisition()
{
    if (!m_registered)
        return;
    // Cleared first, so that the destructor's call after a Close returns at once.
    m_registered = false;
    CDeviceInfo* device = m_devices.empty() ? nullptr : m_devices.front().get();
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance(); acq && device)
        acq->RemoveBulkDevice(&device->m_Device, m_registeredCount, m_acqValues.data(), m_acqStatus.data());
}

void CDataListProvider::SetDevice(uint16_t index, CDeviceInfo* device)
{
    std::unique_ptr<CDeviceInfo> owned(device);
    // A registered start device is not replaced: StopAcquisition must name the same device to
    // withdraw the block. The new device is deleted instead.
    if (index < m_devices.size() && !m_registered)
        m_devices[index] = std::move(owned);
}

void CDataListProvider::SetExtraDevice(CDeviceInfo* device)
{
    m_extraDevice.reset(device);
}

CDeviceInfo* CDataListProvider::GetDevice(uint16_t index) const
{
    return index < m_devices.size() ? m_devices[index].get() : nullptr;
}
