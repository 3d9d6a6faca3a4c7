#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A pseudo-terminal pair standing in for a serial line: a driver opens the
// terminal side by its path, the test plays the device on the other side.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ok() const { return m_master >= 0; }
    // The path a driver opens.
    QString TerminalPath() const { return m_path; }

    // The device writes bytes towards the driver.
    bool Write(const std::vector<uint8_t>& bytes);
    // The device reads exactly n bytes the driver sent (empty on time-out).
    std::vector<uint8_t> Read(size_t n, int timeoutMs = 5000);
    // The device hangs up.
    void CloseDeviceSide();

    // Waits until fd has at least n bytes to read (bounded).
    static bool WaitForInput(int fd, int n, int timeoutMs = 5000);

private:
    int m_master = -1;
    QString m_path;
};
