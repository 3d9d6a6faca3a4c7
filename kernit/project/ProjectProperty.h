#pragma once

#include "kernit/system/Singleton.h"
#include "include/DeviceInfo.h"
#include "include/PathType.h"
#include "kernit/storage/FileType.h"
#include "platform/Poster.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class ByteReader;
class Event;
}  // namespace platform

class CBarcodeSetting;
class CEtcDevSetting;
class CExplicitDllLoader;
class CGlobalScriptInfo;
class CSecurityManager;

// Slots of the system devices.
inline constexpr uint8_t SYSDEV_SCREEN_CHANGE = 0;
inline constexpr uint8_t SYSDEV_SCREEN_NUMBER = 1;
inline constexpr uint8_t SYSDEV_GWIN1_SCREEN = 2;
inline constexpr uint8_t SYSDEV_GWIN2_SCREEN = 3;
inline constexpr uint8_t SYSDEV_LANGUAGE = 7;

// Kinds of the special-device records that the PC program reads.
inline constexpr uint8_t ETCDEV_NIMWIN = 6;
inline constexpr uint8_t ETCDEV_DISPLAY = 7;

// The PC-runtime settings of the project, kept as one block by the host.
// A new record names the runtime "Nim-Win"; the runtime view clears it
// before use.
struct _tagNIMWIN_INFO {
    static constexpr uint32_t kParsed = 0x80000000u;
    static constexpr int kChars = 260;

    uint32_t flags = 0;
    uint32_t values[4] = {};
    char16_t folders[4][kChars] = {};
    char16_t name[kChars] = u"Nim-Win";

    // Every field zero.
    static _tagNIMWIN_INFO Cleared()
    {
        _tagNIMWIN_INFO block;
        std::fill(std::begin(block.name), std::end(block.name), u'\0');
        return block;
    }
};
static_assert(sizeof(_tagNIMWIN_INFO) == 2620, "the PC-runtime block is 2620 bytes");

// The global properties of the project uploaded into the mirror, read in one
// pass from property.dat, and the run-time state that several libraries share.
// Loaded on the user-interface thread before any engine thread starts and only
// read afterwards, so it takes no lock.
//
// Every count and length inside property.dat is checked against the bytes
// that are left: a short or inconsistent file is refused (with a debug-log
// line), never read past.
class CProjectProperty {
public:
    static constexpr uint32_t PROPERTY_FILE_VERSION = 2100;
    static constexpr uint32_t kVersionWithHead = 1220;
    static constexpr uint32_t kVersionWithSections = 1200;
    static constexpr uint32_t kVersionWithCommBlob = 1030;
    static constexpr uint32_t kNoVersion = 0x5A5A5A5A;
    static constexpr int kSystemDevCount = 11;
    static constexpr int kDisplayCount = 4;

    // Whether the panel model's row in the model table carries the user-log flag
    // (which adds the 13th storage path entry). A model without a row counts
    // as carrying it.
    using UserLogQuery = std::function<bool(uint16_t modelType)>;
    // The same asked of the panel model table.
    static bool ModelHasUserLog(uint16_t modelType);

    static CProjectProperty* Instance();
    static CProjectProperty* GetInstance() { return t_pProjectProperty.GetInstance(); }
    // Deletes the instance and forgets the installed model query.
    static void ResetForTesting();

    ~CProjectProperty();
    CProjectProperty(const CProjectProperty&) = delete;
    CProjectProperty& operator=(const CProjectProperty&) = delete;

    // Replaces the question to the panel model table (tests ask their own);
    // an empty one restores it.
    static void SetUserLogQuery(UserLogQuery query);

    void Init();
    bool LoadPropertyFile(const QString& path, uint32_t& version);
    // The part of LoadPropertyFile that reads the file's bytes, once the
    // project's files were checked and read.
    bool ParsePropertyData(std::span<const uint8_t> bytes, uint32_t& version);
    bool CheckFileVersion(int& result);
    static bool CheckProjectData();
    void Close();
    bool LoadPropFileAlready() const { return m_loaded; }

    // Parse steps; each reads from the reader's position and returns the
    // bytes it consumed (the reader fails when the data run short).
    uint32_t ParseConnectionInfo(uint8_t first, uint8_t count, platform::ByteReader& in);
    uint32_t ParseSystemInfo(uint8_t count, platform::ByteReader& in);
    uint32_t ParseSecurityInfo(bool schemeFlag, uint8_t levelCount, platform::ByteReader& in);
    uint32_t ParseEtcProperty(platform::ByteReader& in);
    uint32_t ParseSpecialDevConnInfo(platform::ByteReader& in);

    // Head and options.
    uint32_t GetProjectVersion() const { return m_version; }
    void SetProjectVersion(uint32_t version) { m_version = version; }
    uint8_t GetScriptWatchDocTime() const { return m_scriptWatchdog; }
    uint8_t GetScreenRotate() const { return m_screenRotate; }
    uint8_t GetColorBit() const { return m_colorBit; }
    uint8_t GetRS232C5V() const { return m_rs232c5v; }
    int32_t GetScaleFont() const { return m_scaleFont; }
    int32_t ShowIntrDevString() const { return m_showIntrDevString; }
    uint32_t GetStartScreen() const { return m_startScreen; }
    uint8_t GetStartLanguage() const { return m_startLanguage; }
    uint32_t GetDecScreenID() const { return m_decScreen; }
    uint32_t GetHexScreenID() const { return m_hexScreen; }
    uint32_t GetASCIIScreenID() const { return m_asciiScreen; }
    uint32_t GetFloatScreenID() const { return m_floatScreen; }
    bool BuzzerOnCommError() const { return m_buzzerOnCommError != 0; }
    bool ShowCommError() const { return m_showCommError != 0; }
    bool ShowOneTimeCommError() const { return m_showOneTimeCommError != 0; }
    bool ShowSystemAlarm() const { return m_showSystemAlarm != 0; }
    uint8_t GetWayPrintScreen() const { return m_wayPrintScreen; }
    uint8_t FlowAlarmDispMode() const { return m_flowAlarmDispMode; }
    bool UseBuzzer() const { return m_useBuzzer != 0; }
    bool GetPrintMode(uint8_t mask) const;
    uint16_t GetHMIModelType() const { return m_modelType; }
    void SetHMIModelType(uint16_t type) { m_modelType = type; }

    CDeviceInfo* GetSystemDev(uint8_t index) const;

    // Storage of the project's data folders.
    uint8_t GetPathCode(uint8_t pathType) const;
    uint8_t GetStorageCode(uint8_t pathType) const;
    static uint8_t FILETYPE_TO_PATH(uint16_t fileType);
    uint8_t GetStorageCodeByFile(uint16_t fileType) const;

    // Global scripts and the script cache.
    uint16_t GetGScriptCnt() const { return static_cast<uint16_t>(m_globalScripts.size()); }
    CGlobalScriptInfo* GetGScriptInfo(uint16_t index) const;
    int ReadScriptData(const QString& path, const uint8_t*& buffer, uint16_t& scriptCount);

    // Connections.
    uint16_t GetCommCount() const { return m_commCount; }
    uint32_t GetConnType(uint8_t connection) const;
    QString GetConnModuleName(uint8_t connection) const;
    bool LoadConnDllModule(QString& error);
    void UnloadConnDllModule();

    // Special devices.
    CBarcodeSetting* GetBarcodeSetting() const { return m_barcode.get(); }
    uint16_t GetEtcDevSettingCount(uint8_t kind) const;
    CEtcDevSetting* GetEtcDevSetting(uint8_t kind, uint16_t index) const;
    uint32_t _CreateEtcDevSetting(CEtcDevSetting* setting, const uint8_t* data, uint32_t length, uint32_t& key);
    uint32_t _CreateBarCodeSetting(CBarcodeSetting* setting, platform::ByteReader& in);
    void ParseNimWinInfo(_tagNIMWIN_INFO* destination);
    void ParseDisplayInfo();

    // Run-time state.
    uint32_t GetCurBaseScreen(uint8_t display) const;
    uint32_t GetPrevBaseScreen(uint8_t display) const;
    void SetCurBaseScreen(uint8_t display, uint32_t screen);
    // The filter thread sets these as it opens global windows; the screens
    // and tests on the UI thread read them.
    uint32_t GetCurGlobal1Screen() const { return m_global1Screen.load(std::memory_order_relaxed); }
    void SetCurGlobal1Screen(uint32_t screen)
    {
        m_global1Screen.store(screen, std::memory_order_relaxed);
    }
    uint32_t GetCurGlobal2Screen() const { return m_global2Screen.load(std::memory_order_relaxed); }
    void SetCurGlobal2Screen(uint32_t screen)
    {
        m_global2Screen.store(screen, std::memory_order_relaxed);
    }
    int GetAuthMode() const { return m_authMode; }
    void SetAuthMode(int mode) { m_authMode = mode; }
    int GetPopUpMode() const { return m_popUpMode; }
    void SetPopUpMode(int mode) { m_popUpMode = mode; }
    // Set by a pause or resume on the interface thread; read by the screen's
    // refresh thread at every cycle.
    bool IsPauseDrawMode() const { return m_pauseDraw.load(std::memory_order_relaxed); }
    void SetPauseDrawMode(bool pause) { m_pauseDraw.store(pause, std::memory_order_relaxed); }
    // Set by the refresh thread as a recipe explorer shows or leaves; read by
    // the recipe filter's thread.
    bool IsEnabledGraphicRecipe() const { return m_graphicRecipe.load(std::memory_order_relaxed); }
    void EnableGraphicRecipe(bool enable) { m_graphicRecipe.store(enable, std::memory_order_relaxed); }
    // Set by the refresh thread as a file explorer shows or leaves, as the
    // recipe's flag is; read on other threads.
    bool IsEnabledMoviePlayer() const { return m_moviePlayer.load(std::memory_order_relaxed); }
    void EnableGraphicMoviePlayer(bool enable)
    {
        m_moviePlayer.store(enable, std::memory_order_relaxed);
    }
    platform::WindowId GetScrMngWnd() const { return m_scrMngWnd; }
    void SetScrMngWnd(platform::WindowId window) { m_scrMngWnd = window; }
    platform::Event* GetGlobalStopEventHandle() const { return m_globalStopEvent; }
    void SetGlobalStopEventHandle(platform::Event* event) { m_globalStopEvent = event; }
    void SetExtProgramInfo(QString path, QString argument);
    void GetExtProgramInfo(QString& path, QString& argument) const;

private:
    CProjectProperty();

    bool ParseFile(platform::ByteReader& in);
    bool ParseGlobalScripts(platform::ByteReader& in);
    void ReadPathEntry(int entry, platform::ByteReader& in);
    void DeleteEtcDevSettings();
    void DeleteSecurityManager();
    bool UserLogFlag() const;

    static kernit::SingletonSlot<CProjectProperty> t_pProjectProperty;
    static UserLogQuery t_userLogQuery;

    uint32_t m_version = kNoVersion;
    bool m_loaded = false;
    uint8_t m_scriptWatchdog = 5;
    uint8_t m_screenRotate = 0;
    uint8_t m_colorBit = 0;
    uint8_t m_rs232c5v = 0;
    int32_t m_scaleFont = 0;
    int32_t m_showIntrDevString = 1;
    uint32_t m_startScreen = 0;
    uint8_t m_startLanguage = 0;
    std::array<std::unique_ptr<CDeviceInfo>, kSystemDevCount> m_systemDevs;
    CSecurityManager* m_security = nullptr;
    std::vector<std::unique_ptr<CGlobalScriptInfo>> m_globalScripts;
    uint32_t m_decScreen = 0;
    uint32_t m_hexScreen = 0;
    uint32_t m_asciiScreen = 0;
    uint32_t m_floatScreen = 0;
    uint8_t m_buzzerOnCommError = 0;
    uint8_t m_showCommError = 1;
    uint8_t m_showOneTimeCommError = 0;
    uint8_t m_showSystemAlarm = 0;
    uint8_t m_wayPrintScreen = 1;
    uint8_t m_flowAlarmDispMode = 0;
    uint8_t m_printMode2 = 0;
    uint8_t m_printMode64 = 0;
    uint8_t m_printMode128 = 0;
    uint8_t m_useBuzzer = 0;
    std::array<uint8_t, PATH_ULOG - PATH_IMAGE + 1> m_pathCodes{};
    uint16_t m_modelType = 0;

    // Connections.
    uint16_t m_commCount = 0;
    std::vector<uint16_t> m_connIds;
    std::vector<uint32_t> m_connTypes;
    std::vector<QString> m_moduleNames;
    CExplicitDllLoader* m_dllLoader = nullptr;

    // Special devices.
    std::map<uint32_t, std::unique_ptr<CEtcDevSetting>> m_etcDevSettings;
    std::unique_ptr<CBarcodeSetting> m_barcode;
    _tagNIMWIN_INFO m_nimWin{};

    // Script cache.
    QByteArray m_scriptData;
    uint16_t m_scriptCount = 0;

    // Run-time state.
    std::array<uint32_t, kDisplayCount> m_curBase{};
    std::array<uint32_t, kDisplayCount> m_prevBase{};
    std::atomic<uint32_t> m_global1Screen{0};
    std::atomic<uint32_t> m_global2Screen{0};
    int m_authMode = 0;
    int m_popUpMode = 0;
    std::atomic<bool> m_pauseDraw{false};
    std::atomic<bool> m_graphicRecipe{false};
    std::atomic<bool> m_moviePlayer{false};
    platform::WindowId m_scrMngWnd = 0;
    platform::Event* m_globalStopEvent = nullptr;
    QString m_extProgram;
    QString m_extArgument;
};
