#pragma once

#include "linkwell/transport/SerialEx.h"
#include "platform/Poster.h"

#include <cstdint>

// A serial port opened for a window: it keeps the window, a message number
// and a parameter beside the port, for a subclass's OnEvent to post with.
class CSerialWnd : public CSerialEx {
public:
    // The message a port opened with message 0 is given (a number from the
    // registered-message range, that no UM_* message uses).
    static constexpr uint32_t mg_nDefaultComMsg = 0xC1A0;

    CSerialWnd();
    ~CSerialWnd() override;

    using CSerialEx::Open;
    // Opens the port, keeps the window, message and parameter and starts the
    // listener; a listener that cannot start closes the port again.
    virtual long Open(const QString& device, platform::WindowId window, uint32_t message = 0, intptr_t parameter = 0,
                      uint32_t inQueue = 0, uint32_t outQueue = 0);
    long Close() override;
    void OnEvent(EEvent events, EError errors) override;

    platform::WindowId GetWindow() const { return m_window; }
    uint32_t GetMessage() const { return m_message; }
    intptr_t GetParameter() const { return m_parameter; }

private:
    platform::WindowId m_window = 0;
    uint32_t m_message = 0;
    intptr_t m_parameter = 0;
};
