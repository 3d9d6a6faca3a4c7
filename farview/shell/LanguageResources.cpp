/*
 * Picks the language folder, loads the program's texts and, for folders other than English, the
 * toolbar pack's bundle, and remembers the folder taken. LoadFromSettings checks the configured
 * name and hands it to Load, which fills both bundles through LoadBundle and records the folder in
 * m_folder. When the configured folder cannot serve, a second Load takes English and the reason
 * stays in m_fallbackNotice.
 */
#include "farview/shell/LanguageResources.h"

#include "farview/shell/AppProfile.h"
#include "farview/shell/FarviewApp.h"
#include "kadkit/KadResourceUtil.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QFileInfo>

platform::SingletonSlot<CLanguageResources> CLanguageResources::t_pInstance;

CLanguageResources* CLanguageResources::Instance()
{
    return t_pInstance.Instance([] { return new CLanguageResources(); });
}

CLanguageResources* CLanguageResources::GetInstance()
{
    return t_pInstance.GetInstance();
}

void CLanguageResources::DeleteInstance()
{
    t_pInstance.ResetForTesting();
}

CLanguageResources::~CLanguageResources()
{
    t_pInstance.Forget(this);
}

bool CLanguageResources::NeedsToolbarPackBundle(const QString& languageFolder)
{
    return languageFolder != QLatin1String(kDefaultFolder);
}

QString CLanguageResources::BundlePath(const QString& languageFolder, const QString& fileName)
{
    // Both parts are checked before joining, so a separator in either cannot lead out of the
    // program's folder. The empty result does not exist as a file, which sends LoadBundle on to
    // its fallback.
    if (!platform::IsSinglePathComponent(languageFolder) || !platform::IsSinglePathComponent(fileName))
        return {};
    return platform::ProgramDir() + QLatin1Char('/') + languageFolder + QLatin1Char('/') + fileName;
}

bool CLanguageResources::LoadBundle(CLanguageBundle& bundle, const QString& folder, const QString& fileName)
{
    const QString inFolder = BundlePath(folder, fileName);
    if (QFileInfo::exists(inFolder) && bundle.Load(inFolder))
        return true;
    // The plain-name fallback looks in the program's folder only, never along a search path.
    const QString beside = platform::ProgramDir() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(beside) && bundle.Load(beside))
        return true;
    // With neither file present no Load has run, so without this the bundle would keep the
    // previous language's contents.
    bundle.Free();
    return false;
}

bool CLanguageResources::Load(const QString& languageFolder)
{
    QString folder = languageFolder;
    if (!platform::IsSinglePathComponent(folder)) {
        platform::DebugLog(QStringLiteral("language folder '%1' refused: not one plain folder name").arg(folder));
        folder = QLatin1String(kDefaultFolder);
    }
    // Set before loading, so Folder() names this folder even when Load returns false.
    m_folder = folder;
    if (NeedsToolbarPackBundle(folder))
        LoadBundle(m_toolbarPack, folder, QLatin1String(kToolbarPackFile));
    else
        m_toolbarPack.Free();
    return LoadBundle(m_text, folder, QLatin1String(kTextFile));
}

QString CLanguageResources::LanguageFolderInUse()
{
    // Folder() is empty until Load has run; the settings answer in that case and when there is no
    // instance.
    if (const CLanguageResources* loaded = GetInstance(); loaded && !loaded->Folder().isEmpty())
        return loaded->Folder();
    return CKadResourceUtil::GetLanguageDirectory(QString::fromLatin1(CFarviewApp::kProfileName));
}

bool CLanguageResources::LoadFromSettings()
{
    m_fallbackNotice.clear();
    QString folder = CAppProfile::GetString(profile::kLanguageDirectory);
    const QString english = QLatin1String(kDefaultFolder);
    if (folder.isEmpty() || folder == english)
        return Load(english);
    QString why;
    if (!platform::IsSinglePathComponent(folder))
        why = QStringLiteral("it is not one folder name");
    else if (!QFileInfo(platform::ProgramDir() + QLatin1Char('/') + folder).isDir())
        why = QStringLiteral("there is no such folder in %1").arg(platform::ProgramDir());
    else if (Load(folder))
        return true;
    else
        why = QStringLiteral("it holds no %1").arg(QLatin1String(kTextFile));
    m_fallbackNotice = QStringLiteral("The language folder \"%1\" named in the settings cannot be used: %2. "
                                      "Farview shows its texts from %3 instead.")
                           .arg(folder, why, english);
    platform::DebugLog(m_fallbackNotice);
    // A failed Load(folder) has already changed m_folder and perhaps the toolbar pack; loading
    // English resets both.
    return Load(english);
}
