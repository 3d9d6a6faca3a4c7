#include "outside/fvrwidgets/NimLinkDeviceClient.h"

CNimLinkDeviceClient::CNimLinkDeviceClient() = default;

CNimLinkDeviceClient::~CNimLinkDeviceClient()
{
    Exit();
}

int CNimLinkDeviceClient::Init()
{
    return 0;
}

void CNimLinkDeviceClient::Exit()
{
    DisableReceivePayload();
    m_open = false;
}

void CNimLinkDeviceClient::SetRemoteAddress(uint32_t address, uint16_t port)
{
    m_remoteAddress = address;
    m_remotePort = port;
}

void CNimLinkDeviceClient::SetLocalAddress(uint32_t address, uint16_t port)
{
    m_localAddress = address;
    m_localPort = port;
}

int CNimLinkDeviceClient::ReadMultipleDevice(const uint8_t*, int, uint8_t*, int)
{
    return -1;
}

int CNimLinkDeviceClient::WriteContinuousDevice(const CDevice&, uint16_t, const void*, uint8_t*, bool)
{
    return -1;
}
