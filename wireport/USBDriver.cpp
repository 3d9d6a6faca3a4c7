/*
 * Keeps an open flag and four settings for a link with no device behind it, so opening and closing
 * succeed and transfers report zero bytes.
 */
#include "wireport/USBDriver.h"

CUSBDriver::CUSBDriver(uint32_t setting1, uint32_t setting2, uint32_t setting3, uint32_t setting4)
    : m_nSettings{setting1, setting2, setting3, setting4}
{
}

CUSBDriver::~CUSBDriver()
{
    Close();
}

int CUSBDriver::Open()
{
    std::lock_guard lock(m_Lock);
    if (!m_bHandle) {
        m_bHandle = true;
        m_bOpened = 1;
    }
    return 1;
}

int CUSBDriver::Close()
{
    std::lock_guard lock(m_Lock);
    m_bHandle = false;
    m_bOpened = 0;
    return 1;
}

int CUSBDriver::Receive(uint8_t*, uint32_t)
{
    return 0;
}

int CUSBDriver::Send(uint8_t*, uint32_t)
{
    return 0;
}

uint32_t CUSBDriver::GetSetting(int index) const
{
    // An index outside 0 to 3 reads as 0.
    return index >= 0 && index < 4 ? m_nSettings[index] : 0;
}
