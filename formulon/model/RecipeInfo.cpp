/*
 * Holds what a recipe is (number type, sizes, display format) together with the devices its
 * entries are bound to. The entry slots are made empty at construction and filled one by one
 * through SetDevInfo, which takes ownership. A borrowed internal device can be set beside them,
 * and its pointer and switches are atomic because different threads use them. The memory recipe
 * adds only its place and block count, and relies on the base for the rest.
 */
#include "formulon/model/RecipeInfo.h"

#include "kernit/resources/AbstractNumProp.h"

CRecipeInfo::CRecipeInfo(uint16_t id, uint8_t dataInfo, uint16_t elementSize, uint16_t entryCount,
                         const QString& name, bool descriptive)
    : CRecipeInfo(kFileRecipe, id, dataInfo, elementSize, entryCount, name, descriptive)
{
}

CRecipeInfo::CRecipeInfo(uint8_t kind, uint16_t id, uint8_t dataInfo, uint16_t elementSize, uint16_t entryCount,
                         const QString& name, bool descriptive)
    : m_kind(kind), m_id(id), m_dataInfo(dataInfo), m_elementSize(elementSize), m_entryCount(entryCount),
      m_descriptive(descriptive), m_devices(entryCount), m_name(name)
{
}

CRecipeInfo::~CRecipeInfo() = default;

uint16_t CRecipeInfo::ElementSizeOf(uint8_t dataInfo)
{
    // The high half of the byte picks the width: 0x21 gives 2 and so 4 bytes, 0x11 gives 2 bytes.
    switch (dataInfo >> 4) {
    case 1: return 2;
    case 2: return 4;
    default: return 0;
    }
}

bool CRecipeInfo::IsEnabledIntrDev(bool& side) const
{
    side = m_intrSide.load();
    return m_intrEnabled.load();
}

void CRecipeInfo::EnableIntrDev(bool enable, bool side)
{
    m_intrSide.store(side);
    m_intrEnabled.store(enable);
    // Only the borrowed pointer is dropped; the device itself is not freed, and it has to be set
    // again after the next enable.
    if (!enable)
        m_internal.store(nullptr);
}

void CRecipeInfo::SetDispInfo(uint8_t format, uint8_t digits, uint8_t fraction, uint8_t fourth, uint8_t option)
{
    m_disp[0] = format;
    m_disp[1] = digits;
    m_disp[2] = fraction;
    m_disp[3] = fourth;
    m_disp[4] = option;
}

void CRecipeInfo::GetDispInfo(uint8_t& format, uint8_t& digits, uint8_t& fraction, uint8_t& fourth,
                              uint8_t& option) const
{
    // A stored format of 0 means that no display info was set, whatever the other four bytes hold.
    if (m_disp[0] != 0) {
        format = m_disp[0];
        digits = m_disp[1];
        fraction = m_disp[2];
        fourth = m_disp[3];
        option = m_disp[4];
        return;
    }
    switch (m_dataInfo & 0x0F) {
    case 1: format = NUMPROP_FORMAT_SIGNED; break;
    case 2: format = NUMPROP_FORMAT_UNSIGNED; break;
    case 3: format = NUMPROP_FORMAT_BCD; break;
    case 4: format = NUMPROP_FORMAT_FLOAT; break;
    // For another number kind the format keeps the caller's value, so callers preset it, as
    // CreateNumProp does with 0.
    default: break;
    }
    digits = 10;
    fraction = 0;
    fourth = 3;
    option = 0;
}

CAbstractNumProp* CRecipeInfo::CreateNumProp() const
{
    uint8_t format = 0, digits = 0, fraction = 0, fourth = 0, option = 0;
    GetDispInfo(format, digits, fraction, fourth, option);
    CAbstractNumProp* prop = nullptr;
    if (!CAbstractNumProp::CreateNumericProp(m_dataInfo, format, digits, fraction, option == 1, &prop))
        return nullptr;
    return prop;
}

void CRecipeInfo::GetDevInfo(CDeviceInfo** out) const
{
    // With slots present but the first one still empty, the caller's pointer becomes null.
    if (out && !m_devices.empty())
        *out = m_devices.front().get();
}

void CRecipeInfo::SetDevInfo(int index, CDeviceInfo* device)
{
    // Ownership is taken before the index is checked, so a device with a bad index is freed on
    // return. A device already in the slot is freed by the move.
    std::unique_ptr<CDeviceInfo> owned(device);
    if (index >= 0 && size_t(index) < m_devices.size())
        m_devices[size_t(index)] = std::move(owned);
}

CDeviceInfo* CRecipeInfo::DevInfo(int index) const
{
    if (index < 0 || size_t(index) >= m_devices.size())
        return nullptr;
    return m_devices[size_t(index)].get();
}

void CRecipeInfo::SetIntrDevInfo(CDeviceInfo* device)
{
    // The size is set before the pointer is published, so a thread that loads the new pointer
    // finds the size in place.
    if (device && !m_devices.empty() && m_devices.front())
        device->m_Device.m_nSize = m_devices.front()->m_Device.m_nSize;
    m_internal.store(device);
}

CInternalRecipeInfo::CInternalRecipeInfo(uint16_t id, uint16_t index, uint8_t dataInfo, uint16_t elementSize,
                                         uint16_t entryCount, uint16_t blockCount, uint32_t memoryOffset)
    : CRecipeInfo(kMemoryRecipe, id, dataInfo, elementSize, entryCount, QString(), false), m_index(index),
      m_blockCount(blockCount), m_memoryOffset(memoryOffset)
{
}

void CInternalRecipeInfo::GetDevInfos(std::vector<CDeviceInfo*>& devices) const
{
    devices.clear();
    // Empty slots are passed on as null, which keeps each position equal to its entry number.
    for (int i = 0; i < GetEntryCount(); ++i)
        devices.push_back(DevInfo(i));
}
