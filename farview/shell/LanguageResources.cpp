#include "farview/shell/LanguageResources.h"

#include "farview/shell/AppProfile.h"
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
    m_folder = folder;
    if (NeedsToolbarPackBundle(folder))
        LoadBundle(m_toolbarPack, folder, QLatin1String(kToolbarPackFile));
    else
        m_toolbarPack.Free();
    return LoadBundle(m_text, folder, QLatin1String(kTextFile));
}

bool CLanguageResources::LoadFromSettings()
{
    QString folder = CAppProfile::GetString(profile::kLanguageDirectory);
    if (folder.isEmpty())
        folder = QLatin1String(kDefaultFolder);
    return Load(folder);
}
