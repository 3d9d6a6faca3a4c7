#pragma once

#include "devrun/linkshare/N1Manager.h"
#include "platform/Event.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class CCommDriver;
class CDataCollector;

// The link-sharing manager of one collector: the panels on one serial link
// pass a token in 5-byte frames, and only the holder talks to the PLC. The
// holder scans and serves direct accesses, then hands the token to the next
// station that answers; station 0 makes a new token when the link has been
// silent too long. All timing reads platform::CurrentClock().
class N1TokenManager : public N1Manager {
public:
    static constexpr uint8_t kRequestHead = 0xAA;
    static constexpr uint8_t kAnswerHead = 0xBB;
    static constexpr uint8_t kFrameTail = 4;
    static constexpr int kFrameSize = 5;
    static constexpr uint8_t kCmdHolds = 1;     // the sender holds the token
    static constexpr uint8_t kCmdQuery = 2;     // is the target there?
    static constexpr uint8_t kCmdHandOver = 3;  // the target now holds the token
    static constexpr uint8_t kCmdPresence = 4;  // presence check, answered only

    static constexpr uint32_t kHSHolderStation = 0x2000047;
    static constexpr uint32_t kHSTokenCount = 0x2000048;
    static constexpr uint32_t kHSStation = 0x2000049;
    static constexpr uint32_t kHSBitTokenHeld = 0x2000460;
    static constexpr uint32_t kHSBitMasterHold = 0x2001F50;

    static constexpr int kReceiveBufferSize = 1024;
    static constexpr int kPassReadSize = 256;
    static constexpr uint8_t kMaxStations = 16;

    enum PollResult { kNothing = 0, kReceived = 1, kTokenArrived = 2 };

    struct Settings {
        uint8_t station = 0;
        uint8_t panels = 1;
        uint8_t enabled = 0;
        uint8_t holdingSeconds = 1;
    };

    struct Frame {
        uint8_t head = 0;
        uint8_t sender = 0;
        uint8_t command = 0;
        uint8_t target = 0;
    };

    // settingsFile and driverNumber name the section "Driver<n>" the settings
    // dialog reads and saves.
    N1TokenManager(const Settings& settings, QString settingsFile, int driverNumber);

    uint8_t GetStationNumber() const override { return m_settings.station; }
    bool IsN1Mode() const override { return m_settings.enabled != 0; }
    bool IsTokenHeldIdle() const override;
    void OnScanStart(CDataCollector* collector, CCommDriver* driver) override;
    void OnScanEnd() override;
    void OnStop() override;
    int Lock() override;
    void Unlock() override;
    // Lets the person at the screen edit the saved settings through the
    // installed editor (devrun_ui's dialog in a program with windows), then
    // saves what the editor accepted. Without an editor nothing changes and
    // the request is logged.
    void ShowSettingDlg() override;

    // Edits settings in place; false when the edit was cancelled. An empty
    // editor takes the installed one away.
    using SettingsEditor = std::function<bool(Settings& settings)>;
    static void SetSettingsEditor(SettingsEditor editor);

    // The frame to act on among bytes read from the link: the first request
    // head, moved on to each later request head whose 5 bytes end with the
    // tail; none unless the frame reached is whole and ends with the tail.
    static std::optional<Frame> FindRequest(std::span<const uint8_t> bytes);
    // Whether bytes hold a whole frame with this head and command that ends
    // with the tail (and, for sender limits, a sender below `below`).
    static bool HoldsFrame(std::span<const uint8_t> bytes, uint8_t head, uint8_t command, int below = 256);

    // The steps of a scan, open for the connection module and for tests.
    void Attach(CDataCollector* collector, CCommDriver* driver);
    int PollLink();
    // Waits for the token in the calling (monitor) thread; true when held.
    bool WaitForToken();
    // Hands the token on; true when it left this panel.
    bool PassToken();
    bool IsTokenHeld() const { return m_bTokenHeld.load(); }
    int Users() const { return m_nUsers.load(); }
    platform::Event& TokenEvent() { return m_evToken; }

    // The section "Driver<n>" of the settings file read over `settings`: false
    // when the file is missing or does not support link sharing.
    static bool ReadSettings(const QString& file, int driverNumber, Settings& settings);
    // Writes the four values into that section (the rest of the file kept, the
    // file replaced whole); false unless the file supports link sharing.
    static bool SaveSettings(const QString& file, int driverNumber, const Settings& settings);

private:
    static SettingsEditor Editor();

    void SendFrame(uint8_t head, uint8_t command, uint8_t target);
    bool TryStation(uint8_t target);
    // A system word (word) or bit through the collector; a bit is one byte,
    // the low byte of value (little-endian).
    void WriteHS(uint32_t address, uint16_t value, bool word);
    uint16_t ReadHS(uint32_t address, bool word);
    bool MonitorEnabled() const;

    Settings m_settings;
    QString m_strSettingsFile;
    int m_nDriverNumber;
    std::atomic<CDataCollector*> m_pCollector{nullptr};
    std::atomic<CCommDriver*> m_pDriver{nullptr};
    std::atomic<bool> m_bTokenHeld{false};
    std::atomic<bool> m_bWaiting{false};
    std::atomic<int> m_nUsers{0};
    uint32_t m_nTokenWaitLimit = 0;
    uint8_t m_nLastHold = 0;
    uint64_t m_nHoldStart = 0;
    bool m_bHoldNoted = false;
    std::array<uint8_t, kReceiveBufferSize> m_buffer{};
    platform::Event m_evToken{true, false};
};
