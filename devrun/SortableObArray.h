#pragma once

#include <cstddef>
#include <vector>

class CDeviceInfomation;

// A list of device blocks that a collector reads together. It does not own the
// blocks: they belong to the collector's monitor list.
class CSortableObArray {
public:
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
    void RemoveAll() { m_items.clear(); }

    std::vector<CDeviceInfomation*>& Items() { return m_items; }
    const std::vector<CDeviceInfomation*>& Items() const { return m_items; }

private:
    std::vector<CDeviceInfomation*> m_items;
};
