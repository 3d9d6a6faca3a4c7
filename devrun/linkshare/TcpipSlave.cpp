#include "devrun/linkshare/TcpipSlave.h"

CTcpipSlave::~CTcpipSlave()
{
    End();
}

void CTcpipSlave::End()
{
    if (m_nWaitSend != 0)
        m_evWake.Set();
    if (m_pDriver && m_pDriver->IsOpened())
        m_pDriver->Close();
    // The idle monitor thread a load created ends with the collector.
    DestroyMonitorThread();
}

int CTcpipSlave::Start()
{
    if (!m_pDriver)
        return 0;
    return m_pDriver->IsOpened() ? 1 : m_pDriver->Open();
}
