/*
 * Decides which face and size the menus use and publishes them, with a lookup into the menu
 * resource file, through kernit::SetMenuResource. Instance must create the manager before Init and
 * Close have any effect. Init prepares the locale folder and stores the chosen language,
 * LoadFontInfo then reads face and size for that setup, and Close returns to the defaults. State
 * changes are followed by PublishMenuResource, because users of the published copy do not see the
 * members. m_lock guards the members and must allow the same thread to lock it again, since
 * methods holding it call others that take it.
 */
#include "kernit/resources/FontManager.h"

#include "include/PathType.h"
#include "kernit/system/CommUtility.h"
#include "kernit/files/LeadingInt.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "kernit/system/UserMessage.h"
#include "kernit/files/IniEx.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/resources/ProgramResources.h"
#include "kernit/resources/MenuResource.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/StoredFile.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <optional>

kernit::SingletonSlot<CFontManager> CFontManager::t_pFontMan;

namespace {

const QString kDefaultFace = QStringLiteral("Tahoma");
const QString kLocaleInf = QStringLiteral("locale.inf");
const QString kMenuResInf = QStringLiteral("NimMenuRes.inf");

// The environment settings' item that names the language folder: 12 bytes,
// UTF-16 with its terminator.
constexpr uint32_t kLanguageItem = 4;
constexpr size_t kLanguageBytes = 12;
// 12 bytes are 6 UTF-16 units, and one is needed for the terminator, so a folder name may have 5.
constexpr qsizetype kLanguageChars = kLanguageBytes / 2 - 1;

// The model code that counts when there is no hardware wrapper.
constexpr uint32_t kModelWithoutWrapper = 771;

CFontManager::MessageHandler& Handler()
{
    // A local static is constructed on first use, so a handler can be set however early
    // SetMessageHandler is called.
    static CFontManager::MessageHandler handler;
    return handler;
}

// The language chosen in locale.inf becomes the language folder of the
// environment settings. Other parts join that name to the locale folder, so
// only one plain component that fits the field with its terminator is kept.
void StoreLanguage(const QString& language)
{
    // A refused name leaves the language stored earlier in place.
    if (!platform::IsSinglePathComponent(language) || language.size() > kLanguageChars) {
        platform::DebugLog(QStringLiteral("locale.inf: language folder refused: ") + language);
        return;
    }
    CEngineEnvSettings settings;
    // The settings are read before one item is changed and the whole is saved, so the other items
    // survive. If they cannot be read, nothing is written.
    if (!settings.ReadDataFromFile())
        return;
    platform::ByteWriter field;
    field.WriteUtf16Field(language, kLanguageBytes / 2);
    settings.SetEtcSettings(kLanguageItem, field.Data().constData(), kLanguageBytes);
    settings.SaveToFile();
}

// The language folder of the environment settings; nothing when they cannot
// be read.
std::optional<QString> ReadLanguage()
{
    CEngineEnvSettings settings;
    uint8_t field[kLanguageBytes] = {};
    if (!settings.ReadDataFromFile() || !settings.GetEtcSettings(kLanguageItem, field, sizeof field))
        return std::nullopt;
    platform::ByteReader in(field, sizeof field);
    return in.ReadUtf16Field(kLanguageBytes / 2);
}

}  // namespace

CFontManager* CFontManager::Instance()
{
    // The new manager publishes its state before the caller receives it. PublishMenuResource works
    // on the object itself and does not go back to the slot, which is still being filled at this
    // point.
    return t_pFontMan.Instance([] {
        auto* manager = new CFontManager;
        manager->PublishMenuResource();
        return manager;
    });
}

void CFontManager::ResetForTesting()
{
    t_pFontMan.ResetForTesting();
    Handler() = nullptr;
}

CFontManager::~CFontManager()
{
    UnloadFonts(m_listZarEdeFonts);
    UnloadFonts(m_listMenuFonts);
    m_pNimMenuResInf.reset();
    // The published resource is withdrawn only if the slot held this manager, so destroying
    // another instance does not take away the current one's values.
    if (t_pFontMan.Forget(this)) {
        kernit::SetMenuResource(std::nullopt);
    }
}

// Takes m_lock although Init and Close already hold it, so the lock has to be recursive. The open
// menu resource file is not closed here; Close does that itself.
void CFontManager::ResetDefaults()
{
    std::lock_guard lock(m_lock);
    m_nFontSize = kDefaultFontSize;
    m_strFaceName = kDefaultFace;
    m_strNimMenuResInf.clear();
}

// Returns to the defaults and brings the files on disk up to date. The face and size from the menu
// resource file come in only with a later LoadFontInfo.
void CFontManager::Init()
{
    CFontManager* manager = t_pFontMan.GetInstance();
    if (!manager)
        return;
    {
        std::lock_guard lock(manager->m_lock);
        manager->m_listZarEdeFonts.clear();
        manager->m_listMenuFonts.clear();
        manager->m_vecInstalledFonts.clear();
        manager->ResetDefaults();
    }
    manager->_UpdateMenuResFiles();
    manager->PublishMenuResource();
}

void CFontManager::Close()
{
    CFontManager* manager = t_pFontMan.GetInstance();
    if (!manager)
        return;
    manager->Unload_All_ZarEdeFont();
    manager->Unload_All_MenuFont();
    {
        std::lock_guard lock(manager->m_lock);
        manager->ResetDefaults();
        manager->m_pNimMenuResInf.reset();
    }
    // Publishing again after the reset removes the lookup function as well, because no menu
    // resource file is open any more.
    manager->PublishMenuResource();
}

// The order matters: clean-up, then the waiting folder, then missing files, and only then the
// language, so that it is read from the locale.inf that remains in the end.
void CFontManager::_UpdateMenuResFiles()
{
    const QString resource = CProductInfo::PathText(PATH_RESOURCE);
    const QString loc = QStringLiteral("%1\\%2").arg(resource, QStringLiteral("LOC"));
    const QString locTemp = QStringLiteral("%1\\%2").arg(resource, QStringLiteral("LOC_Temp"));
    const QString localeInf = QStringLiteral("%1\\%2\\%3").arg(resource, QStringLiteral("LOC"), kLocaleInf);
    const QString menuResInf = QStringLiteral("%1\\%2\\%3").arg(resource, QStringLiteral("LOC"), kMenuResInf);

    {
        CIniEx locale;
        locale.Open(localeInf, 1, 1, 1);
        // A CleanUp value of "1" asks for the whole LOC folder to go; the check for missing files
        // further down then creates it afresh.
        if (locale.GetValue(QStringLiteral("EtcInfo"), QStringLiteral("CleanUp"), QString()) == QLatin1String("1"))
            CStorageManager::NimRemoveNestedDirectoryEx(loc, 1, nullptr, nullptr);
    }

    // A LOC_Temp folder replaces LOC as a whole. LOC is removed first so that its name is free for
    // the move. A failed move is only logged, and the step below then supplies the built-in files.
    if (CStorageManager::IsValidDirectory(locTemp)) {
        CStorageManager::NimRemoveNestedDirectoryEx(loc, 1, nullptr, nullptr);
        if (!CStorageManager::Instance()->NimMoveFile(locTemp, loc))
            platform::DebugLog(QStringLiteral("locale folder: %1 not renamed [%2]")
                                   .arg(locTemp)
                                   .arg(platform::GetLastError()));
    }

    // If either file is missing, both are requested from the program's resources, so the two come
    // from the same source.
    if (!kernit::StoredFileExists(localeInf) || !kernit::StoredFileExists(menuResInf)) {
        CStorageManager::NimCreateNestedDirectoryEx(loc, nullptr);
        CCommUtility::CreateFileFromRcs(RCS_LOCALE_INF, localeInf);
        CCommUtility::CreateFileFromRcs(RCS_MENURES_INF, menuResInf);
    }

    // Opened anew, because the steps above may have replaced the file that was read for CleanUp.
    CIniEx locale;
    locale.Open(localeInf, 1, 1, 1);
    const QString language = locale.GetValue(QStringLiteral("LocaleInfo"), QStringLiteral("SelLangType"), QString());
    if (!language.isEmpty())
        StoreLanguage(language);
}

// Any missing link, such as unreadable settings, no file or no FaceName, leaves face empty, and
// the installed check then decides for the default face and size.
void CFontManager::LoadFontInfo()
{
    QString face;
    QString language;
    uint16_t size = kDefaultFontSize;
    {
        std::lock_guard lock(m_lock);
        if (std::optional<QString> folder = ReadLanguage()) {
            language = *folder;
            // The path text is joined to the file name directly, so it has to end with a
            // separator.
            const QString path = CProductInfo::PathText(PATH_RESLOC) + kMenuResInf;
            if (kernit::StoredFileExists(path)) {
                auto ini = std::make_unique<CIniEx>();
                if (ini->Open(path)) {
                    face = ini->GetValue(QStringLiteral("Configure"), QStringLiteral("FaceName"), QString());
                    if (!face.isEmpty())
                        m_strNimMenuResInf = path;
                    // The size is looked up under the name of the panel's series, so one file can
                    // serve several models. Text without a leading number keeps the default size.
                    const QString value = ini->GetValue(QStringLiteral("FontSize"), _GetNimSeries(), QString());
                    if (const std::optional<int64_t> scanned = ScanLeadingInt(value))
                        size = static_cast<uint16_t>(*scanned);
                    // The open file is kept for later lookups by ReadMenuResource. This destroys
                    // the previous one, so a pointer obtained from GetNimMenuResInf before is no
                    // longer valid.
                    m_pNimMenuResInf = std::move(ini);
                } else {
                    m_pNimMenuResInf.reset();
                }
            }
        }
    }

    const bool installed = IsFontInstalled(face) != 0;
    {
        std::lock_guard lock(m_lock);
        // Face and size are accepted or dropped together: a size meant for a face that is not
        // installed is not applied to the default face.
        m_strFaceName = installed ? face : kDefaultFace;
        m_nFontSize = installed ? size : kDefaultFontSize;
    }
    PublishMenuResource();
    // The message comes after publishing and outside m_lock, so a handler already finds the final
    // font and does not hold up other threads that need the lock.
    if (!installed)
        ShowMessage(QStringLiteral(" '%1' font is not installed from %2 file.").arg(face, language));
}

void CFontManager::Load_All_ZarEdeFont()
{
    LoadFolderFonts(CProductInfo::PathText(PATH_FLASHDISK) + CProductInfo::PathText(PATH_FNTDIRNAME),
                    m_listZarEdeFonts);
}

void CFontManager::Load_All_MenuFont()
{
    LoadFolderFonts(CProductInfo::PathText(PATH_RESLOC), m_listMenuFonts);
}

// Adds the .ttf files of one folder to the list. The folder text must end with a separator,
// because the search pattern is appended as it stands.
void CFontManager::LoadFolderFonts(const QString& folder, QStringList& list)
{
    std::lock_guard lock(m_lock);
    win32::WIN32_FIND_DATA data;
    win32::HANDLE find = CStorageManager::NimFindFirstFile(folder + QStringLiteral("*.ttf"), &data);
    if (find == win32::INVALID_HANDLE_VALUE)
        return;
    // "continue" jumps to the FindNextFile test, so a skipped entry still moves the search on.
    do {
        // The default face stays the system's own, whatever case the panel's
        // file system gave its file names.
        if ((data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY)
            || data.cFileName.contains(kDefaultFace, Qt::CaseInsensitive))
            continue;
        const QString path = CPanelPath::Join(folder, data.cFileName);
        // Only accepted paths enter the list, which is what UnloadFonts later goes through. An
        // empty join result is passed over.
        if (!path.isEmpty() && _LoadFontFile(path))
            list.append(path);
    } while (win32::FindNextFile(find, &data));
    win32::FindClose(find);
}

void CFontManager::Unload_All_ZarEdeFont() { UnloadFonts(m_listZarEdeFonts); }

void CFontManager::Unload_All_MenuFont() { UnloadFonts(m_listMenuFonts); }

void CFontManager::UnloadFonts(QStringList& list)
{
    std::lock_guard lock(m_lock);
    for (const QString& path : list)
        _UnloadFontFile(path);
    list.clear();
}

// Accepts each path without registering a font, so the lists simply name the files that
// LoadFolderFonts matched.
bool CFontManager::_LoadFontFile(const QString&) { return true; }

void CFontManager::_UnloadFontFile(const QString&) {}

// Rebuilds the list of families on each call, so fonts added since the last call are found. The
// comparison ignores case.
int CFontManager::IsFontInstalled(const QString& faceName)
{
    std::lock_guard lock(m_lock);
    m_vecInstalledFonts.clear();
    // The font database needs the application's window system.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QString& family : QFontDatabase::families()) {
            LOGFONTW font;
            font.lfCharSet = DEFAULT_CHARSET;
            // One unit stays free for the terminator that fromUtf16 needs below. A longer family
            // name is cut, and so does not match its full name.
            const qsizetype n = std::min<qsizetype>(family.size(), LF_FACESIZE - 1);
            std::copy_n(reinterpret_cast<const char16_t*>(family.utf16()), n, font.lfFaceName);
            m_vecInstalledFonts.push_back(font);
        }
    } else {
        platform::DebugLog(QStringLiteral("fonts: no GUI application, no installed face is known"));
    }
    for (const LOGFONTW& font : m_vecInstalledFonts) {
        if (QString::fromUtf16(font.lfFaceName).compare(faceName, Qt::CaseInsensitive) == 0)
            return 1;
    }
    return 0;
}

uint16_t CFontManager::GetFontSize() const
{
    std::lock_guard lock(m_lock);
    return m_nFontSize;
}

QString CFontManager::GetFaceName() const
{
    std::lock_guard lock(m_lock);
    return m_strFaceName;
}

// The lock covers only reading the pointer. The manager keeps ownership, and the object lives
// until LoadFontInfo replaces it or Close drops it.
CIniEx* CFontManager::GetNimMenuResInf() const
{
    std::lock_guard lock(m_lock);
    return m_pNimMenuResInf.get();
}

QStringList CFontManager::GetZarEdeFontFiles() const
{
    // The caller gets a list of its own and can walk it without the lock.
    std::lock_guard lock(m_lock);
    return m_listZarEdeFonts;
}

QStringList CFontManager::GetMenuFontFiles() const
{
    std::lock_guard lock(m_lock);
    return m_listMenuFonts;
}

QString CFontManager::_GetNimSeries()
{
    _tagMODEL_INFO info;
    // Preset so that the code is defined without a wrapper: 771 then leads to "iNim2-120".
    info.dwModelCode = kModelWithoutWrapper;
    if (CHWWrap* hw = CHWWrap::GetInstance())
        hw->SYSGetModelInfo(&info);
    return _GetNimSeries(info.dwModelCode);
}

// The names are the keys that LoadFontInfo looks for in the FontSize section, so they must match
// the file's spelling. An unknown code gives an empty key.
QString CFontManager::_GetNimSeries(uint32_t modelCode)
{
    switch (modelCode) {
    case 1: case 2: case 3: case 8: return QStringLiteral("Nim30");
    case 4: case 10: return QStringLiteral("Nim50");
    case 5: return QStringLiteral("Nim70");
    case 6: return QStringLiteral("Nim80");
    case 7: return QStringLiteral("Nim90");
    case 11: case 12: return QStringLiteral("Nim40");
    case 257: case 258: return QStringLiteral("iNim70");
    case 259: case 260: return QStringLiteral("iNim80");
    case 261: case 262: return QStringLiteral("iNim90");
    case 263: return QStringLiteral("iNim50");
    case 513: case 514: return QStringLiteral("eNim40");
    case 515: return QStringLiteral("eNim60");
    case 516: return QStringLiteral("eNim20");
    case 517: case 518: return QStringLiteral("eNim30");
    case 528: return QStringLiteral("eNim40H");
    case 769: return QStringLiteral("iNim2-080");
    case 770: return QStringLiteral("iNim2-100");
    case 771: return QStringLiteral("iNim2-120");
    case 772: return QStringLiteral("iNim2-150");
    default: return QString();
    }
}

void CFontManager::PublishMenuResource()
{
    kernit::MenuResource resource;
    {
        // The values are gathered under the lock but published after it is released, so that
        // nothing SetMenuResource does runs while m_lock is held.
        std::lock_guard lock(m_lock);
        resource.faceName = m_strFaceName;
        resource.fontSize = m_nFontSize;
        // The lookup is offered only while a menu resource file is open; otherwise it stays unset.
        if (m_pNimMenuResInf)
            resource.value = ReadMenuResource;
    }
    kernit::SetMenuResource(std::move(resource));
}

std::optional<QString> CFontManager::ReadMenuResource(const QString& section, const QString& key)
{
    // Finds the manager through the slot at each call instead of holding a pointer, so a published
    // copy that outlives the manager gets no value rather than a dead object.
    CFontManager* manager = t_pFontMan.GetInstance();
    if (!manager)
        return std::nullopt;
    std::lock_guard lock(manager->m_lock);
    CIniEx* ini = manager->m_pNimMenuResInf.get();
    // Close may have dropped the file after the function was published, so it is tested again
    // here.
    if (!ini)
        return std::nullopt;
    // GetValue returns the empty default for a missing key, which looks like a key with an empty
    // value. Checking the key list first keeps the two apart.
    QStringList keys;
    ini->GetKeysInSection(section, keys);
    if (!keys.contains(key, Qt::CaseInsensitive))
        return std::nullopt;
    return ini->GetValue(section, key, QString());
}

void CFontManager::SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

void CFontManager::ShowMessage(const QString& text)
{
    // A handler that is set takes the message in place of the normal display, not in addition to
    // it.
    if (const MessageHandler& handler = Handler()) {
        handler(text);
        return;
    }
    kernit::ShowUserMessage(text);
}
