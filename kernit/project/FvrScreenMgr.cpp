/*
 * Serves reads and writes of the project's three screen devices from values kept on the PC. A
 * lookup walks kScreenDevices, fetches the configured device of a slot from CProjectProperty and
 * lets IsSameDevice compare it with the caller's device and offset; GetValue and SetValue then
 * handle the whole word or the one bit meant. The getter and setter pair slot i with stored value
 * i, so their arrays must keep the order of kScreenDevices. Both leave the values alone in sync
 * mode or without a project.
 */
#include "kernit/project/FvrScreenMgr.h"

#include "kernit/project/ProjectProperty.h"

kernit::SingletonSlot<CFvrScreenMgr> CFvrScreenMgr::t_pInstance;

namespace {

constexpr uint32_t kAreaMask = 0xFF000000u;
constexpr uint32_t kPositionMask = 0x00FFFFFFu;

// The screen devices in the order they are tried.
constexpr uint8_t kScreenDevices[] = {SYSDEV_SCREEN_CHANGE, SYSDEV_GWIN1_SCREEN, SYSDEV_GWIN2_SCREEN};

bool IsBitDevice(const CDeviceInfo& device)
{
    return device.m_Device.m_nSize == 1;
}

uint16_t BitMask(const CDeviceInfo& device, uint16_t offset)
{
    // The area byte is a multiple of 16 and drops out of the remainder: position 35 with offset 2
    // gives 37 % 16 = 5, so the mask is 0x20.
    return static_cast<uint16_t>(1u << ((device.m_Device.m_nAddress + offset) % 16));
}

}  // namespace

CFvrScreenMgr* CFvrScreenMgr::Instance()
{
    return t_pInstance.Instance([] { return new CFvrScreenMgr; });
}

void CFvrScreenMgr::ResetForTesting()
{
    t_pInstance.ResetForTesting();
}

CFvrScreenMgr::~CFvrScreenMgr()
{
    t_pInstance.Forget(this);
}

bool CFvrScreenMgr::IsSameDevice(const CDeviceInfo& device, uint16_t offset, const CDeviceInfo& screenDevice)
{
    const CDevice& d = device.m_Device;
    // The offset moves only the low 24 bits; a carry out of them is cut off, so it cannot change
    // the area byte.
    uint32_t address = (d.m_nAddress & kAreaMask) | ((d.m_nAddress + offset) & kPositionMask);
    uint16_t size = d.m_nSize;
    uint8_t accessType = d.m_nAccessType;
    // Bit position 37 becomes word 2 and is then compared as a two-byte word.
    if (IsBitDevice(device)) {
        // A bit's address is word * 16 + bit: compare the word that holds it.
        address = (address & kAreaMask) | ((address & kPositionMask) >> 4);
        size = 2;
        accessType = DEV_TYPE_WORD;
    }
    const CDevice& s = screenDevice.m_Device;
    return d.m_nConnection == s.m_nConnection && d.m_nNetwork == s.m_nNetwork && d.m_nStation == s.m_nStation &&
           accessType == s.m_nAccessType && address == s.m_nAddress && size == s.m_nSize;
}

uint16_t CFvrScreenMgr::GetValue(const CDeviceInfo& device, uint16_t offset, uint16_t stored)
{
    if (IsBitDevice(device))
        return (stored & BitMask(device, offset)) ? 1 : 0;
    return stored;
}

void CFvrScreenMgr::SetValue(const CDeviceInfo& device, uint16_t offset, uint16_t value, uint16_t& stored)
{
    if (!IsBitDevice(device)) {
        stored = value;
        return;
    }
    const uint16_t mask = BitMask(device, offset);
    stored = value ? static_cast<uint16_t>(stored | mask) : static_cast<uint16_t>(stored & ~mask);
}

// Compares devices only and so answers in sync mode too, unlike the two value methods.
bool CFvrScreenMgr::IsScreenDevice(CDeviceInfo device, uint16_t offset) const
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    if (!project)
        return false;
    for (uint8_t slot : kScreenDevices) {
        const CDeviceInfo* screenDevice = project->GetSystemDev(slot);
        if (screenDevice && IsSameDevice(device, offset, *screenDevice))
            return true;
    }
    return false;
}

bool CFvrScreenMgr::GetScreenDeviceValue(CDeviceInfo device, uint16_t offset, uint16_t& value) const
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    if (m_syncMode || !project)
        return false;
    const uint16_t stored[] = {m_baseScreen, m_gwin1Screen, m_gwin2Screen};
    for (int i = 0; i < 3; ++i) {
        const CDeviceInfo* screenDevice = project->GetSystemDev(kScreenDevices[i]);
        if (screenDevice && IsSameDevice(device, offset, *screenDevice)) {
            value = GetValue(device, offset, stored[i]);
            return true;
        }
    }
    return false;
}

// A match does not end the loop: slots that share one device all take the value. True also comes
// back when no slot matched or sync mode is on, so the result does not tell whether anything was
// stored.
bool CFvrScreenMgr::SetScreenDeviceValue(CDeviceInfo device, uint16_t offset, uint16_t value)
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    if (m_syncMode || !project)
        return true;
    uint16_t* stored[] = {&m_baseScreen, &m_gwin1Screen, &m_gwin2Screen};
    for (int i = 0; i < 3; ++i) {
        const CDeviceInfo* screenDevice = project->GetSystemDev(kScreenDevices[i]);
        if (screenDevice && IsSameDevice(device, offset, *screenDevice))
            SetValue(device, offset, value, *stored[i]);
    }
    return true;
}
