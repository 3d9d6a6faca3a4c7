/*
 * Manages the two buffers of equal capacity behind a frame builder. Init has to run first because
 * it allocates both; a build then empties them with InitData, fills the working buffer and calls
 * CopyData to turn it into the frame. SetDataSize and CopyData both keep the frame's size within
 * its capacity.
 */
#include "devrun/collector/Protocol.h"

#include "platform/DebugLog.h"

#include <algorithm>
#include <climits>
#include <cstring>

CProtocol::~CProtocol() = default;

void CProtocol::MakeMonitorProtocol(unsigned int, tagVARIANT*, tagVARIANT*, tagVARIANT*) {}

void CProtocol::MakeReadPLCDataProtocol(tagVARIANT*, unsigned int, unsigned int) {}

void CProtocol::MakeCommandProtocol(unsigned int, tagVARIANT*, tagVARIANT*, tagVARIANT*) {}

void CProtocol::MakeMultiReadProtocol(tagVARIANT*, tagVARIANT*, tagVARIANT*) {}

void CProtocol::Init(unsigned int capacity, CDataCollector* collector)
{
    // The working buffer counts its bytes in an int.
    capacity = std::min<unsigned int>(capacity, INT_MAX);
    m_pFrame.reset();
    m_nDataSize = 0;
    m_pFrame = std::make_unique<unsigned char[]>(capacity);  // zeroed
    m_nFrameCapacity = capacity;
    m_pCollector = collector;
    m_pWork = std::make_unique<CBuffer>(static_cast<int>(capacity));
}

bool CProtocol::SetDataSize(uint32_t size)
{
    if (size > m_nFrameCapacity) {
        platform::DebugLog(QStringLiteral("Frame size %1 refused: the frame holds %2 bytes.").arg(size).arg(m_nFrameCapacity));
        return false;
    }
    m_nDataSize = size;
    return true;
}

void CProtocol::InitData()
{
    m_nDataSize = 0;
    if (m_nFrameCapacity > 0)
        std::memset(m_pFrame.get(), 0, m_nFrameCapacity);
    if (m_pWork)
        m_pWork->ResetMemory();
}

void CProtocol::CopyData()
{
    // Before Init there is no working buffer, so frame and size stay as they are.
    if (!m_pWork)
        return;
    // Bytes beyond the frame are dropped: 300 in the working buffer and a capacity of 256 would
    // give a 256-byte frame.
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(m_pWork->GetSize()), m_nFrameCapacity);
    if (count > 0)
        std::memcpy(m_pFrame.get(), m_pWork->GetBuffer(), count);
    m_nDataSize = count;
}
