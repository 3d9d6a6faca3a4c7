#pragma once

#include <QString>

// Every setting of the program by section and value name, with its default.
// A missing value (or one that is not a number where a number is wanted)
// yields the default.
struct ProfileInt {
    const char* section;
    const char* entry;
    int defaultValue;
};

struct ProfileString {
    const char* section;
    const char* entry;
    const char* defaultValue;  // null: the program's folder
};

namespace profile {
inline constexpr char kOption[] = "Option";
inline constexpr char kPath[] = "Path";
inline constexpr char kCommunication[] = "Communication";
inline constexpr char kLanguage[] = "LANGUAGE";
inline constexpr char kSecurity[] = "Security";
inline constexpr char kSettings[] = "Settings";

inline constexpr ProfileInt kMRUCount{kOption, "MRUCount", 4};
inline constexpr ProfileInt kShowInitDlg{kOption, "ShowInitDlg", 1};
inline constexpr ProfileInt kResizeScreen{kOption, "ResizeScreen", 1};
inline constexpr ProfileString kDefaultProjectPath{kOption, "DefaultProjectPath", nullptr};
inline constexpr ProfileInt kShowFullPath{kOption, "ShowFullPath", 0};
inline constexpr ProfileInt kLastestInitDlgMode{kOption, "LastestInitDlgMode", 0};
inline constexpr ProfileInt kLastestIP{kOption, "LastestIP", 0};
inline constexpr ProfileInt kConnectControlRight{kOption, "ConnectControlRight", 0};
inline constexpr ProfileInt kReadNVRAM{kOption, "ReadNVRAM", 1};
inline constexpr ProfileInt kExcuteLocalScript{kOption, "ExcuteLocalScript", 0};
inline constexpr ProfileInt kUseAutoDisconnect{kOption, "UseAutoDisconnect", 0};
inline constexpr ProfileInt kIdleTime{kOption, "IdleTime", 15};
inline constexpr ProfileInt kUseConnect1to1{kOption, "UseConnect1to1", 0};
inline constexpr ProfileInt kNetworkAdapter{kOption, "NetworkAdapter", 0};
inline constexpr ProfileInt kMonitorElapse{kOption, "MonitorElapse", 300};
inline constexpr ProfileInt kMonitorTimeout{kOption, "MonitorTimeout", 5000};
inline constexpr ProfileInt kMonitorRetry{kOption, "MonitorRetry", 7};
inline constexpr ProfileString kLastestOpenPath{kPath, "LastestOpenPath", ""};
inline constexpr ProfileString kUploadPath{kCommunication, "Upload_Path", ""};
inline constexpr ProfileString kLanguageDirectory{kLanguage, "Directory", "l.eng"};
// The main window's place and size when it was last closed (Qt's geometry
// record in base64); empty: the window opens at its default size.
inline constexpr ProfileString kFrameGeometry{kSettings, "FrameGeometry", ""};
// The two service passwords, each stored as "<salt>:<SHA-256 of salt and
// password>" in hexadecimal; empty: none configured.
inline constexpr ProfileString kServicePassword1{kSecurity, "ServicePassword1", ""};
inline constexpr ProfileString kServicePassword2{kSecurity, "ServicePassword2", ""};
}  // namespace profile

// The program's settings: an INI file at the user's configuration path,
// organisation "Tovu", application "Farview 2.10", one group per section.
class CAppProfile {
public:
    static constexpr const char* kOrganization = "Tovu";
    static constexpr const char* kApplication = "Farview 2.10";

    static int GetInt(const char* section, const char* entry, int defaultValue);
    static QString GetString(const char* section, const char* entry, const QString& defaultValue);
    // Both return whether the value reached the settings file.
    static bool WriteInt(const char* section, const char* entry, int value);
    static bool WriteString(const char* section, const char* entry, const QString& value);

    static int GetInt(const ProfileInt& v) { return GetInt(v.section, v.entry, v.defaultValue); }
    static QString GetString(const ProfileString& v);
    static bool WriteInt(const ProfileInt& v, int value) { return WriteInt(v.section, v.entry, value); }
    static bool WriteString(const ProfileString& v, const QString& value)
    {
        return WriteString(v.section, v.entry, value);
    }

    // The key of a value in the settings object: "<section>/<entry>".
    static QString Key(const char* section, const char* entry);

    // The settings file in use.
    static QString FileName();
};
