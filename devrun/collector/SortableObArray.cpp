/*
 * Removes and sorts pointers to blocks without freeing the blocks. The two comparison functions go
 * field by field, and the first difference decides.
 */
#include "devrun/collector/SortableObArray.h"

#include "devrun/collector/CyclicReceiveDevice.h"
#include "devrun/collector/DeviceInfomation.h"

#include <algorithm>

namespace {

template <typename T>
int Order(T a, T b)
{
    // Comparing avoids the wrap of an unsigned subtraction: 0 - 3000000000 gives 1294967296, which
    // would sort 0 last.
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

bool CSortableObArray::Remove(const CDeviceInfomation* block)
{
    const auto it = std::find(m_items.begin(), m_items.end(), block);
    if (it == m_items.end())
        return false;
    m_items.erase(it);
    return true;
}

void CSortableObArray::Sort(CompareFunc compare)
{
    if (!compare)
        return;
    // std::sort is not stable, so blocks that compare equal may change places.
    std::sort(m_items.begin(), m_items.end(),
              [compare](const CDeviceInfomation* a, const CDeviceInfomation* b) { return compare(a, b) < 0; });
}

int CSortableObArray::Compare(const CDeviceInfomation* a, const CDeviceInfomation* b)
{
    if (int c = Order(a->GetSize(), b->GetSize()))
        return c;
    if (int c = Order(a->GetDevice(), b->GetDevice()))
        return c;
    return Order(a->GetAddress(), b->GetAddress());
}

int CSortableObArray::Compare1(const CCyclicReceiveDevice* a, const CCyclicReceiveDevice* b)
{
    const CDevice& da = a->GetDevice();
    const CDevice& db = b->GetDevice();
    // The top byte ranks above the low 24 bits, so 0x01000005 sorts after 0x00FFFFFF.
    if (int c = Order(da.m_nAddress >> 24, db.m_nAddress >> 24))
        return c;
    if (int c = Order(da.m_nAddress & 0x00FFFFFFu, db.m_nAddress & 0x00FFFFFFu))
        return c;
    return Order(a->GetDeviceCount(), b->GetDeviceCount());
}
