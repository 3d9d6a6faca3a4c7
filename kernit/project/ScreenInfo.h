#pragma once

#include "include/DeviceInfo.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CScrScriptInfo;

// Screen types (the high 16 bits of a screen id).
inline constexpr uint8_t SCREEN_TYPE_SUB = 2;
inline constexpr uint8_t SCREEN_TYPE_WINDOW = 3;
inline constexpr uint8_t SCREEN_TYPE_HWSWITCH = 4;
inline constexpr uint8_t SCREEN_TYPE_BASE = 6;
inline constexpr uint8_t SCREEN_TYPE_DISPLAY_BASE = 0x10;  // | display id

constexpr uint32_t MakeScreenId(uint8_t type, uint16_t number)
{
    return (static_cast<uint32_t>(type) << 16) | number;
}

// One screen of the project: where its object data lie in its screen file,
// its look, its scripts and the devices it shows.
class CScreenInfo {
public:
    CScreenInfo();
    ~CScreenInfo();
    CScreenInfo(const CScreenInfo&) = delete;
    CScreenInfo& operator=(const CScreenInfo&) = delete;

    uint8_t GetScreenType() const { return m_type; }
    void SetScreenType(uint8_t type) { m_type = type; }
    uint32_t GetOffset() const { return m_offset; }
    void SetOffset(uint32_t offset) { m_offset = offset; }
    uint16_t GetWidth() const { return m_width; }
    void SetWidth(uint16_t width) { m_width = width; }
    uint16_t GetHeight() const { return m_height; }
    void SetHeight(uint16_t height) { m_height = height; }
    uint8_t GetIncludeHMF() const { return m_includeHMF; }
    void SetIncludeHMF(uint8_t include) { m_includeHMF = include; }
    uint8_t GetBGColorYN() const { return m_bgColorYN; }
    void SetBGColorYN(uint8_t present) { m_bgColorYN = present; }
    void GetBGColor(uint8_t& mode, uint32_t& color1, uint32_t& color2) const
    {
        mode = m_colorMode;
        color1 = m_color1;
        color2 = m_color2;
    }
    void SetBGColor(uint8_t mode, uint32_t color1, uint32_t color2)
    {
        m_colorMode = mode;
        m_color1 = color1;
        m_color2 = color2;
    }
    uint8_t GetBKImgType() const { return m_bkImgType; }
    void SetBKImgType(uint8_t type) { m_bkImgType = type; }
    uint32_t GetBKImgID() const { return m_bkImgId; }
    void SetBKImgID(uint32_t id) { m_bkImgId = id; }
    bool IsDrawTitle() const { return m_drawTitle; }
    uint8_t GetTitleOpt() const { return m_titleOpt; }
    // Null without title data.
    const uint8_t* GetTitleData() const
    {
        return m_titleData.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(m_titleData.constData());
    }
    uint32_t GetTitleSize() const { return static_cast<uint32_t>(m_titleData.size()); }
    void SetTitleInfo(bool draw, uint8_t option, QByteArray data)
    {
        m_drawTitle = draw;
        m_titleOpt = option;
        m_titleData = std::move(data);
    }
    uint16_t GetStartScriptID() const { return m_startScript; }
    void SetStartScriptID(uint16_t id) { m_startScript = id; }
    uint16_t GetEndScriptID() const { return m_endScript; }
    void SetEndScriptID(uint16_t id) { m_endScript = id; }
    bool IsShowFlowAlarm() const { return m_showFlowAlarm; }
    void SetShowFlowAlarm(bool show) { m_showFlowAlarm = show; }
    bool GetDeviceLoaded() const { return m_deviceLoaded; }
    void SetDeviceLoaded(bool loaded) { m_deviceLoaded = loaded; }
    const std::vector<uint32_t>& GetImageList() const { return m_images; }

    // Appends the device; an internal device is refused (false).
    bool AddDeviceFromFile(CDeviceInfo device);
    // False when the screen has no devices; else list becomes a copy of them.
    bool GetDeviceList(std::vector<CDeviceInfo>& list) const;
    // Takes the binding over under its execution order; false (and the
    // binding stays the caller's) when that order is taken.
    bool InsertScrScriptInfo(CScrScriptInfo* script);
    // Appends the bindings in ascending execution order.
    void GetScrScriptInfo(std::vector<CScrScriptInfo*>& list) const;
    // Appends the id; false when it is present.
    bool AddImage(uint32_t id);

private:
    std::vector<CDeviceInfo> m_devices;
    std::vector<uint32_t> m_images;
    std::map<uint8_t, std::unique_ptr<CScrScriptInfo>> m_scripts;
    uint8_t m_type = 0;
    uint32_t m_offset = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint8_t m_includeHMF = 0;
    uint8_t m_bgColorYN = 0;
    uint8_t m_colorMode = 0;
    uint32_t m_color1 = 0;
    uint32_t m_color2 = 0;
    uint8_t m_bkImgType = 0xFF;
    uint32_t m_bkImgId = 0;
    bool m_drawTitle = false;
    uint8_t m_titleOpt = 0;
    QByteArray m_titleData;
    uint16_t m_startScript = 0;
    uint16_t m_endScript = 0;
    bool m_showFlowAlarm = true;
    bool m_deviceLoaded = false;
};
