#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <vector>

class CDataCollector;

// The device acquisition: one collector per project connection, the
// collectors' immediate reads and writes for the access wrappers, and the
// bookkeeping that tells a collector its device tables changed.
class CDeviceAcq {
public:
    static CDeviceAcq* Instance();
    static CDeviceAcq* GetInstance() { return t_pDeviceAcq; }
    static CDeviceAcq* t_pDeviceAcq;
    // Deletes the instance.
    static void ResetForTesting();

    ~CDeviceAcq();
    CDeviceAcq(const CDeviceAcq&) = delete;
    CDeviceAcq& operator=(const CDeviceAcq&) = delete;

    // Collectors.
    int GetCollectorCount() const { return static_cast<int>(m_vecCollectors.size()); }
    // Null for a connection out of range or without a collector.
    CDataCollector* GetDataCollectorObj(uint8_t connection) const;

    // Connection state.
    // Nonzero when the connection's bit is set in the comm-disable mask.
    int IsCommDisabled(int connection) const;
    void SetCommChangedList(uint8_t connection, int value);

    // Immediate access. Each does nothing for a disabled connection or one
    // without a collector, and returns 0.
    int GetDataUrgently(CDevice device, uint16_t offset, void* destination, uint8_t* status);
    int GetBulkDataUrgently(CDevice device, uint16_t count, void* destination, uint8_t* status, int option);
    int GetOffsetBulkDataUrgently(CDevice device, uint16_t offset, uint16_t count, void* destination,
                                  uint8_t* status);
    // The collector's read of several devices merged into blocks; 1 when read.
    int GetDatasUrgently(uint8_t connection, std::vector<CDevice>& devices, std::vector<uint8_t*>& values);
    bool GetTimeInfo(uint8_t connection, uint8_t* buffer, int& length);
    int GetDeviceString(CDeviceInfo device, char16_t* text, unsigned int length);

protected:
    CDeviceAcq() = default;

    // Index = connection; null where the connection's module gave none.
    std::vector<CDataCollector*> m_vecCollectors;
    std::vector<int> m_vecChangeList;
    uint16_t m_nCommDisableMask = 0;
};
