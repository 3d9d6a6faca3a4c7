/*
 * Gives the answers of a transport that lacks a feature: no bytes, no handle, and zero for rate,
 * address and ports. The two callback helpers do nothing until a function is installed.
 */
#include "wireport/CommDriver.h"

uint32_t CCommDriver::ReceiveInfinite(uint8_t*, uint32_t)
{
    return 0;
}

CommHandle CCommDriver::GetSerialHandle() const
{
    return kNoCommHandle;
}

uint32_t CCommDriver::GetBaudRate() const
{
    return 0;
}

void CCommDriver::SetBaudRate(uint32_t) {}

uint32_t CCommDriver::GetPreRcvDataCount() const
{
    return 0;
}

uint32_t CCommDriver::GetDstIPAddress() const
{
    return 0;
}

uint16_t CCommDriver::GetDstPortNum() const
{
    return 0;
}

uint16_t CCommDriver::GetSrcPortNum() const
{
    return 0;
}

int CCommDriver::IsOpened() const
{
    return m_bOpened.load();
}

void CCommDriver::SetTimeout(uint32_t ms)
{
    m_nTimeout = ms;
}

void CCommDriver::SetMaxClientCount(uint8_t count)
{
    // Zero keeps the earlier count: 4 followed by 0 stays 4.
    if (count != 0)
        m_nMaxClientCount = count;
}

void CCommDriver::SetHMISpecialDevice(uint32_t address, void* data, uint32_t byteCount)
{
    if (m_pfnWrite2HSDevice)
        m_pfnWrite2HSDevice(address, data, byteCount, true);
}

void CCommDriver::OnReceivedData(uint8_t* data, int length, uint8_t* answer, int& answerLength)
{
    // Without a function the answer and its length stay as the caller set them.
    if (m_pfnDataReceived)
        m_pfnDataReceived(m_nParentID, &m_Lock, data, length, answer, answerLength);
}
