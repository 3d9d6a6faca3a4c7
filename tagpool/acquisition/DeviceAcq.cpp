#include "tagpool/acquisition/DeviceAcq.h"

#include "devrun/collector/DataCollector.h"
#include "tagpool/memory/SharedMemory.h"

CDeviceAcq* CDeviceAcq::t_pDeviceAcq = nullptr;

CDeviceAcq* CDeviceAcq::Instance()
{
    if (!t_pDeviceAcq)
        t_pDeviceAcq = new CDeviceAcq;
    return t_pDeviceAcq;
}

void CDeviceAcq::ResetForTesting()
{
    delete t_pDeviceAcq;
}

CDeviceAcq::~CDeviceAcq()
{
    if (t_pDeviceAcq == this)
        t_pDeviceAcq = nullptr;
}

CDataCollector* CDeviceAcq::GetDataCollectorObj(uint8_t connection) const
{
    return connection < m_vecCollectors.size() ? m_vecCollectors[connection] : nullptr;
}

int CDeviceAcq::IsCommDisabled(int connection) const
{
    if (connection < 0 || connection >= DEV_MAX_CONNECTIONS)
        return 0;
    return (m_nCommDisableMask >> connection) & 1;
}

void CDeviceAcq::SetCommChangedList(uint8_t connection, int value)
{
    if (connection < m_vecChangeList.size())
        m_vecChangeList[connection] = value;
}

int CDeviceAcq::GetDataUrgently(CDevice device, uint16_t offset, void* destination, uint8_t* status)
{
    CDataCollector* collector = GetDataCollectorObj(device.m_nConnection);
    if (!collector || IsCommDisabled(device.m_nConnection))
        return 0;
    collector->ReceiveDeviceDataDirectly(&device, offset, 1, destination, status, 0);
    // A plain read also refreshes what the screens show.
    CSharedMemory* shared = CSharedMemory::GetInstance();
    if (offset == 0 && status && *status == DEV_STATUS_VALID && shared)
        shared->StoreDeviceData(device, 1, destination, device.m_nSize);
    return 0;
}

int CDeviceAcq::GetBulkDataUrgently(CDevice device, uint16_t count, void* destination, uint8_t* status, int option)
{
    CDataCollector* collector = GetDataCollectorObj(device.m_nConnection);
    if (collector && !IsCommDisabled(device.m_nConnection))
        collector->ReceiveDeviceDataDirectly(&device, 0, count, destination, status, option);
    return 0;
}

int CDeviceAcq::GetOffsetBulkDataUrgently(CDevice device, uint16_t offset, uint16_t count, void* destination,
                                          uint8_t* status)
{
    CDataCollector* collector = GetDataCollectorObj(device.m_nConnection);
    if (collector && !IsCommDisabled(device.m_nConnection))
        collector->ReceiveDeviceDataDirectly(&device, offset, count, destination, status, 0);
    return 0;
}

int CDeviceAcq::GetDatasUrgently(uint8_t connection, std::vector<CDevice>& devices, std::vector<uint8_t*>& values)
{
    CDataCollector* collector = GetDataCollectorObj(connection);
    return collector ? collector->MultipleDeviceRead(devices, values) : 0;
}

bool CDeviceAcq::GetTimeInfo(uint8_t connection, uint8_t* buffer, int& length)
{
    length = 0;
    CDataCollector* collector = GetDataCollectorObj(connection);
    return collector && collector->GetPLCTime(buffer, length) != 0;
}

int CDeviceAcq::GetDeviceString(CDeviceInfo device, char16_t* text, unsigned int length)
{
    if (device.m_bInternal) {
        CDataCollector* first = GetDataCollectorObj(0);
        return first ? first->GetInternalDeviceString(&device.m_Device, text, length) : 0;
    }
    CDataCollector* collector = GetDataCollectorObj(device.m_Device.m_nConnection);
    return collector ? collector->GetDeviceString(&device.m_Device, text, length) : 0;
}
