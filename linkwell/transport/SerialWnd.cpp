/*
 * Ties a port to a window, message number and parameter, which are set after the port opens and
 * cleared when it closes; OnEvent does nothing here.
 */
#include "linkwell/transport/SerialWnd.h"

CSerialWnd::CSerialWnd() = default;

CSerialWnd::~CSerialWnd()
{
    if (IsListening() || IsOpen())
        CSerialWnd::Close();
}

long CSerialWnd::Open(const QString& device, platform::WindowId window, uint32_t message, intptr_t parameter,
                      uint32_t inQueue, uint32_t outQueue)
{
    const long code = CSerialEx::Open(device, inQueue, outQueue, false);
    if (code != 0)
        return code;
    m_window = window;
    m_message = message ? message : mg_nDefaultComMsg;
    m_parameter = parameter;
    // Started last, so that an OnEvent running on the new thread finds the window, message and
    // parameter already in place.
    const long started = StartListener();
    if (started != 0) {
        Close();
        return SetError(started);
    }
    return 0;
}

long CSerialWnd::Close()
{
    m_window = 0;
    m_message = 0;
    m_parameter = 0;
    return CSerialEx::Close();
}

void CSerialWnd::OnEvent(EEvent events, EError errors)
{
    static_cast<void>(events);
    static_cast<void>(errors);
}
