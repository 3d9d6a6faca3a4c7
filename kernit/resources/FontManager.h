#pragma once

#include "kernit/system/Singleton.h"
#include "platform/GdiTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CIniEx;

// The character set that asks a font enumeration for every face.
inline constexpr uint8_t DEFAULT_CHARSET = 1;

// The keeper of the user-interface fonts and the locale files: it prepares
// the locale folder of the resource folder (locale.inf and the menu-resource
// INI NimMenuRes.inf), reads the face name and the per-series font size of the
// system dialogs from the menu-resource INI, checks that the face is
// installed, lists the project's and the locale's TrueType font files and
// hands the menu-resource INI to the resizable dialogs, which take their
// localised texts from it.
//
// Paths are panel path texts under the resource folder (PATH_RESOURCE); the
// storage service resolves them inside the mirror.
class CFontManager {
public:
    static constexpr uint16_t kDefaultFontSize = 10;

    // Creates the manager (face, size and lists empty, no INI).
    static CFontManager* Instance();
    static CFontManager* GetInstance() { return t_pFontMan.GetInstance(); }
    // Deletes the instance, which withdraws the menu resource from the dialogs.
    static void ResetForTesting();

    virtual ~CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    // Nothing without an instance. Otherwise the lists are emptied, the
    // defaults set ("Tahoma", 10) and the locale folder prepared.
    static void Init();
    // Nothing without an instance. Otherwise the fonts are unloaded, the
    // defaults set again and the menu-resource INI deleted.
    static void Close();

    // Reads the face name and the font size of the system dialogs from the
    // menu-resource INI; a face that is not installed gives the defaults and
    // a message.
    void LoadFontInfo();

    // The "*.ttf" files of the project's font folder and of the locale folder.
    void Load_All_ZarEdeFont();
    void Load_All_MenuFont();
    void Unload_All_ZarEdeFont();
    void Unload_All_MenuFont();

    // 1 when an installed face has that name (letter case ignored), else 0.
    int IsFontInstalled(const QString& faceName);

    uint16_t GetFontSize() const;
    QString GetFaceName() const;
    // The open menu-resource INI, or null. It lives until Close.
    CIniEx* GetNimMenuResInf() const;

    QStringList GetZarEdeFontFiles() const;
    QStringList GetMenuFontFiles() const;

    // The series name of a panel model code (empty for a code of no series).
    static QString _GetNimSeries(uint32_t modelCode);

    // Where the "font is not installed" message goes: the program's user
    // message hook (a message box in the program), else the debug log. Tests
    // install their own; an empty handler restores the default.
    using MessageHandler = std::function<void(const QString& text)>;
    static void SetMessageHandler(MessageHandler handler);

protected:
    CFontManager() = default;

    // The series name of the panel this runs on: the hardware wrapper's model
    // code, or 771 without a wrapper.
    static QString _GetNimSeries();
    // Makes the locale folder ready: a pending clean-up, a waiting
    // replacement folder, missing files from the program's resources and the
    // chosen language into the environment settings.
    void _UpdateMenuResFiles();
    // Loading a font file for the process: this build loads none.
    static bool _LoadFontFile(const QString& path);
    static void _UnloadFontFile(const QString& path);

private:
    void LoadFolderFonts(const QString& folder, QStringList& list);
    void UnloadFonts(QStringList& list);
    void ResetDefaults();
    // Hands the current face, size and INI reader to the resizable dialogs.
    void PublishMenuResource();
    // A key of the menu-resource INI as the dialogs read it: nothing when
    // there is no manager, no INI or no such key.
    static std::optional<QString> ReadMenuResource(const QString& section, const QString& key);
    static void ShowMessage(const QString& text);

    static kernit::SingletonSlot<CFontManager> t_pFontMan;

    mutable std::recursive_mutex m_lock;
    QStringList m_listZarEdeFonts;
    QStringList m_listMenuFonts;
    uint16_t m_nFontSize = 0;
    QString m_strFaceName;
    QString m_strNimMenuResInf;
    std::unique_ptr<CIniEx> m_pNimMenuResInf;
    std::vector<LOGFONTW> m_vecInstalledFonts;
};
