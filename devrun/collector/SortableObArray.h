#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CDeviceInfomation;
class CCyclicReceiveDevice;

// A list of device blocks that a collector reads together. It does not own the
// blocks: they belong to the collector's monitor list (or to the temporary
// list of a scan). A read group also keeps where it starts and ends.
class CSortableObArray {
public:
    using CompareFunc = int (*)(const CDeviceInfomation*, const CDeviceInfomation*);

    int GetSize() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    CDeviceInfomation* GetAt(int index) const
    {
        return index >= 0 && index < GetSize() ? m_items[static_cast<size_t>(index)] : nullptr;
    }
    int Add(CDeviceInfomation* block)
    {
        m_items.push_back(block);
        return GetSize() - 1;
    }
    void RemoveAt(int index)
    {
        if (index >= 0 && index < GetSize())
            m_items.erase(m_items.begin() + index);
    }
    // Removes the first occurrence of block; whether there was one.
    bool Remove(const CDeviceInfomation* block);
    void RemoveAll() { m_items.clear(); }

    std::vector<CDeviceInfomation*>& Items() { return m_items; }
    const std::vector<CDeviceInfomation*>& Items() const { return m_items; }

    uint32_t GetGroupStart() const { return m_nGroupStart; }
    void SetGroupStart(uint32_t address) { m_nGroupStart = address; }
    uint32_t GetGroupEnd() const { return m_nGroupEnd; }
    void SetGroupEnd(uint32_t address) { m_nGroupEnd = address; }

    // Sorts the element pointers by compare (negative, 0, positive).
    void Sort(CompareFunc compare);

    // Blocks: by size, then device code, then address.
    static int Compare(const CDeviceInfomation* a, const CDeviceInfomation* b);
    // Cyclic records: by device code, then device number, then count.
    static int Compare1(const CCyclicReceiveDevice* a, const CCyclicReceiveDevice* b);

private:
    std::vector<CDeviceInfomation*> m_items;
    uint32_t m_nGroupEnd = 0;
    uint32_t m_nGroupStart = 0;
};
