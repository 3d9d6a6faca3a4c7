#pragma once

#include "farview/shell/LanguageBundle.h"
#include "platform/SingletonSlot.h"

#include <QString>

// The program-wide language loaders: the program's own texts (FarviewText)
// and the toolbar pack's resource bundle, both taken from the language folder
// chosen in the settings.
class CLanguageResources {
public:
    // The English folder; it needs no resource bundle of the toolbar pack.
    static constexpr const char* kDefaultFolder = "l.eng";
    static constexpr const char* kTextFile = "FarviewText.rcc";
    static constexpr const char* kToolbarPackFile = "ToolbarPackRes.rcc";

    static CLanguageResources* Instance();
    static CLanguageResources* GetInstance();
    // Frees both bundles and the loaders (the program's end).
    static void DeleteInstance();
    static void ResetForTesting() { DeleteInstance(); }
    ~CLanguageResources();
    CLanguageResources(const CLanguageResources&) = delete;
    CLanguageResources& operator=(const CLanguageResources&) = delete;

    // True when the folder needs the toolbar pack's bundle: every folder but
    // exactly "l.eng" (the comparison is case-sensitive).
    static bool NeedsToolbarPackBundle(const QString& languageFolder);
    // "<program folder>/<language folder>/<file>"; empty when the folder is
    // not one plain path component.
    static QString BundlePath(const QString& languageFolder, const QString& fileName);

    // Loads the toolbar pack's bundle (when the folder needs it) and then
    // FarviewText, each first from the language folder and else from the
    // program's folder. A folder that is not one plain path component is
    // refused and "l.eng" used instead. Returns whether FarviewText is held.
    bool Load(const QString& languageFolder);
    // The language folder of the settings ("LANGUAGE" / "Directory"). A
    // folder that cannot serve (not one plain name, missing beside the
    // program, or without the program's texts) gives way to "l.eng", and
    // FallbackNotice then says so for the user.
    bool LoadFromSettings();
    // The folder whose texts are loaded; before any load, the settings' one.
    static QString LanguageFolderInUse();
    // Why the language folder of the settings was not used; empty when it was.
    QString FallbackNotice() const { return m_fallbackNotice; }

    const CLanguageBundle& Text() const { return m_text; }
    const CLanguageBundle& ToolbarPack() const { return m_toolbarPack; }
    QString Folder() const { return m_folder; }

private:
    CLanguageResources() = default;
    static bool LoadBundle(CLanguageBundle& bundle, const QString& folder, const QString& fileName);

    static platform::SingletonSlot<CLanguageResources> t_pInstance;
    CLanguageBundle m_text;
    CLanguageBundle m_toolbarPack;
    QString m_folder;
    QString m_fallbackNotice;
};
