#pragma once

#include "kernit/system/Singleton.h"
#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"
#include "platform/Poster.h"

#include <QByteArray>
#include <QRegion>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class CScreenInfo;

// One display of the PC program. The list holds the record; callers update the
// window handle and the current screen in place.
struct _tagDispDevInfo {
    uint8_t displayId = 0;
    uint32_t flags = 0;  // bit 2: the two devices exist
    platform::WindowId window = 0;
    // Where the display's window stands: the left and top of its monitor.
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t startScreen = 0;
    uint32_t currentScreen = 0;
    CDeviceInfo* screenChangeDev = nullptr;  // owned by the list once inserted
    CDeviceInfo* screenNumberDev = nullptr;  // owned by the list once inserted
};

// Every screen of the project, read once from the screen files of the project
// data folder and kept in memory (the screen factory builds a screen straight
// from its file's bytes), with the monitor lists that say which devices each
// screen and script needs, the displays of the PC program, the count of
// pending base-screen changes and the switch-screen event.
//
// Counts and lengths inside the files are checked against what is left: a
// screen or monitor file that runs short or lies is refused whole (with a
// debug-log line) and brings nothing.
class CScreenList {
public:
    static constexpr int kExtScreenFiles = 4;

    static CScreenList* Instance();
    static CScreenList* GetInstance() { return t_pScreenList.GetInstance(); }
    static void ResetForTesting();

    ~CScreenList();
    CScreenList(const CScreenList&) = delete;
    CScreenList& operator=(const CScreenList&) = delete;

    void Init();

    CScreenInfo* GetScreenInfoObj(uint32_t screenId) const;
    void GetScreenList(uint8_t type, std::vector<uint32_t>& numbers) const;
    uint32_t GetNextScreenNo(uint8_t type, uint8_t typeBits, uint16_t number) const;
    uint32_t GetPrevScreenNo(uint8_t type, uint8_t typeBits, uint16_t number) const;

    const uint8_t* GetBaseScreenData() const { return Data(m_baseFile); }
    const uint8_t* GetWinScreenData() const { return Data(m_winFile); }
    const uint8_t* GetSubScreenData() const { return Data(m_subFile); }
    const uint8_t* GetGlobalScreenData() const { return Data(m_globalFile); }
    const uint8_t* GetHWSwitchData() const { return Data(m_hwSwitchFile); }
    const uint8_t* GetExtScreenData(uint8_t index) const;
    // The same files with their sizes, for readers that walk them (empty
    // when the file is absent).
    std::span<const uint8_t> GetBaseScreenBytes() const { return Bytes(m_baseFile); }
    std::span<const uint8_t> GetWinScreenBytes() const { return Bytes(m_winFile); }
    std::span<const uint8_t> GetSubScreenBytes() const { return Bytes(m_subFile); }
    std::span<const uint8_t> GetHWSwitchBytes() const { return Bytes(m_hwSwitchFile); }
    std::span<const uint8_t> GetExtScreenBytes(uint8_t index) const
    {
        return index >= 1 && index <= kExtScreenFiles ? Bytes(m_extFiles[index]) : std::span<const uint8_t>();
    }

    void GetScriptMonitorDevs(uint16_t scriptKey, std::vector<CDeviceInfo>& list) const;

    // Keeps a copy (and the two devices) under its display id; false when the
    // id is present, and the record's devices stay the caller's.
    bool InsertDisplayInfo(const _tagDispDevInfo* display);
    _tagDispDevInfo* GetDisplayByID(uint8_t displayId);
    _tagDispDevInfo* GetDisplayByHwnd(platform::WindowId window);
    void UpdateDispHandle(uint8_t displayId, platform::WindowId window);
    int GetDisplayCount() const { return static_cast<int>(m_displays.size()); }
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;

    void AddGotoBaseCount() { ++m_gotoBaseCount; }
    void RemoveGotoBaseCount()
    {
        if (m_gotoBaseCount > 0)
            --m_gotoBaseCount;
    }
    int32_t GetGotoBaseCount() const { return m_gotoBaseCount; }

    void SetSwitchScreenEventHandle() { m_switchScreen.Set(); }
    void ResetSwitchScreenEventHandle() { m_switchScreen.Reset(); }
    platform::Event* GetSwitchScreenEventHandle() { return &m_switchScreen; }

    void CreateTemporaryRgn(int left, int top, int right, int bottom);
    // Null while no region is made.
    const QRegion* GetTemporaryRgn() const { return m_region ? &*m_region : nullptr; }
    void DeleteTemporaryRgn() { m_region.reset(); }

    // Loading steps.
    uint32_t LoadScreenFile(const QString& path, QByteArray& buffer);
    bool ParseScreenInfo(std::span<const uint8_t> file);
    void LoadExtScreenFile();
    void LoadScriptMonitorFile(const QString& path);
    void LoadScreenMonitorFile(const QString& path);
    // The parts of the two that read the file's bytes (name: for the log).
    void ParseScriptMonitorFile(std::span<const uint8_t> file, const QString& name);
    void ParseScreenMonitorFile(std::span<const uint8_t> file, const QString& name);
    CScreenInfo* AddScreenInfoObj(uint8_t type, uint16_t number);

private:
    struct ParsedScreen;
    struct MonitorRecord;

    CScreenList() = default;

    static const uint8_t* Data(const QByteArray& bytes)
    {
        return bytes.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.constData());
    }
    static std::span<const uint8_t> Bytes(const QByteArray& bytes)
    {
        return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
    }
    bool ParseScreen(platform::ByteReader& in, ParsedScreen& screen);
    void ArrangeScreenNo(uint32_t screenId);
    bool ParseScriptMonitorDevs(platform::ByteReader& in, std::map<uint16_t, std::vector<CDeviceInfo>>& lists);
    bool ParseScreenMonitorDevs(platform::ByteReader& in, MonitorRecord& record);
    void ApplyScreenMonitorDevs(const MonitorRecord& record);
    uint32_t StepScreenNo(uint8_t type, uint16_t number, int step) const;

    static kernit::SingletonSlot<CScreenList> t_pScreenList;

    std::map<uint32_t, std::unique_ptr<CScreenInfo>> m_screens;
    std::vector<uint32_t> m_screenIds;
    QByteArray m_baseFile;
    QByteArray m_winFile;
    QByteArray m_subFile;
    QByteArray m_globalFile;
    QByteArray m_hwSwitchFile;
    std::array<QByteArray, kExtScreenFiles + 1> m_extFiles;
    std::map<uint16_t, std::vector<CDeviceInfo>> m_scriptMonitors;
    std::map<uint8_t, _tagDispDevInfo> m_displays;
    std::atomic<int32_t> m_gotoBaseCount{0};
    std::optional<QRegion> m_region;
    platform::Event m_switchScreen{true, true};
};
