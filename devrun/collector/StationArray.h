#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A buffer a station record owns, with a value beside it.
struct BUFF_DATA {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t value = 0;
};

// A per-station record that connection modules create and hand to the
// collector's station list; the collector deletes it.
class CStationArray {
public:
    CStationArray() = default;
    virtual ~CStationArray() = default;

    uint8_t GetStationNumber() const { return m_nStation; }
    void SetStationNumber(uint8_t station) { m_nStation = station; }
    uint8_t GetNetworkNumber() const { return m_nNetwork; }
    void SetNetworkNumber(uint8_t network) { m_nNetwork = network; }
    uint8_t GetSizeInfo() const { return m_nSizeInfo; }
    void SetSizeinfo(uint8_t size) { m_nSizeInfo = size; }
    int GetCount1() const { return m_nCount1; }
    void SetCount1(int count) { m_nCount1 = count; }
    int GetCount2() const { return m_nCount2; }
    void SetCount2(int count) { m_nCount2 = count; }

    std::vector<BUFF_DATA>& Buffers() { return m_vecBuffers; }
    std::vector<uint32_t>& Values() { return m_vecValues; }
    // Frees every buffer and zeroes both counters.
    void Clear();

private:
    uint8_t m_nStation = 255;
    uint8_t m_nNetwork = 255;
    uint8_t m_nSizeInfo = 0;
    int m_nCount1 = 0;
    int m_nCount2 = 0;
    std::vector<BUFF_DATA> m_vecBuffers;
    std::vector<uint32_t> m_vecValues;
};
