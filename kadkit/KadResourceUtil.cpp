/*
 * Finds, loads and frees one resource bundle, and reads button bitmaps from the Qt resource tree.
 * Both LoadResource forms free the old bundle first, work out a folder and a file name, and end in
 * LoadFile, which records what it loaded so that UnloadResource can undo it. A failed load
 * therefore leaves the loader empty rather than on the old bundle. The language folder comes from
 * a per-user settings file, while the current resource module is a separate process-wide string
 * behind a mutex.
 */
#include "kadkit/KadResourceUtil.h"

#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/SettingsKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QLibrary>
#include <QResource>
#include <QSettings>

#include <mutex>

namespace {

const QString kDefaultLanguage = QStringLiteral("l.eng");
const QString kDirectoryKey = QStringLiteral("LANGUAGE/Directory");

// QSettings cannot be copied; returning a temporary works because C++17 builds it directly in the
// caller's variable.
QSettings AppSettings(const QString& appKey)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"), appKey);
}

bool IsRccFile(const QString& name)
{
    return name.endsWith(QLatin1String(".rcc"), Qt::CaseInsensitive);
}

}  // namespace

CKadResourceUtil::CKadResourceUtil() = default;

CKadResourceUtil::~CKadResourceUtil()
{
    UnloadResource();
}

QString CKadResourceUtil::GetLanguageDirectory(const QString& appKey)
{
    QSettings settings = AppSettings(appKey);
    const QString folder = platform::ReadSetting(settings, kDirectoryKey).toString();
    if (folder.isEmpty())
        return kDefaultLanguage;
    // The value becomes part of a load path, so one such as "../x" must not lead out of the
    // program's folder.
    if (!platform::IsSinglePathComponent(folder)) {
        platform::DebugLog(QStringLiteral("language folder \"%1\" is not a folder name; using %2")
                               .arg(folder, kDefaultLanguage));
        return kDefaultLanguage;
    }
    return folder;
}

int CKadResourceUtil::SetLanguageDirectory(const QString& appKey, const QString& folder)
{
    if (!platform::IsSinglePathComponent(folder))
        return 0;
    QSettings settings = AppSettings(appKey);
    platform::WriteSetting(settings, kDirectoryKey, folder);
    // Without sync() the write could still be pending and status() would not yet show its failure.
    settings.sync();
    return settings.status() == QSettings::NoError ? 1 : 0;
}

int CKadResourceUtil::LoadResource(const QString& name)
{
    UnloadResource();
    if (platform::IsSinglePathComponent(name))
        return LoadFrom(platform::ProgramDir(), name);

    // A full path is taken only when it names a file in the program's folder
    // or below it.
    const QFileInfo info(name);
    // Canonical paths have links and ".." resolved, and are empty for a folder that does not
    // exist.
    const QString programDir = QFileInfo(platform::ProgramDir()).canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    // The added slash keeps a sibling out: with /opt/app as the program folder, /opt/app/res
    // passes but /opt/app2 does not. A relative name with a folder in it is refused here too.
    if (!info.isAbsolute() || programDir.isEmpty() || folder.isEmpty() ||
        !(folder == programDir || folder.startsWith(programDir + QLatin1Char('/')))) {
        platform::DebugLog(QStringLiteral("resource: refused %1 outside the program folder").arg(name));
        return 0;
    }
    return LoadFile(folder + QLatin1Char('/') + info.fileName()) ? 1 : 0;
}

int CKadResourceUtil::LoadResource(const void*, const QString& appKey, const QString& fileName)
{
    UnloadResource();
    if (!platform::IsSinglePathComponent(fileName))
        return 0;
    return LoadFrom(platform::ProgramDir() + QLatin1Char('/') + GetLanguageDirectory(appKey), fileName);
}

int CKadResourceUtil::LoadFrom(const QString& folder, const QString& fileName)
{
    if (IsRccFile(fileName) || fileName.endsWith(QLatin1String(".so")))
        return LoadFile(folder + QLatin1Char('/') + fileName) ? 1 : 0;
    // For "KadkitRes.dll" the library is tried first; if it is absent or does not load, ".dll" is
    // cut off and KadkitRes.rcc is tried.
    const QString library = platform::LibraryFileName(fileName);
    if (!library.isEmpty() && LoadFile(folder + QLatin1Char('/') + library))
        return 1;
    QString base = fileName;
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    return LoadFile(folder + QLatin1Char('/') + base + QStringLiteral(".rcc")) ? 1 : 0;
}

bool CKadResourceUtil::LoadFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    if (IsRccFile(path)) {
        if (!QResource::registerResource(path)) {
            platform::DebugLog(QStringLiteral("resource: cannot register %1").arg(path));
            return false;
        }
        // Callers unload first: assigning over an earlier path would lose the one that still has
        // to be unregistered.
        m_registeredFile = path;
    } else {
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            platform::DebugLog(QStringLiteral("resource: cannot load %1: %2").arg(path, library->errorString()));
            return false;
        }
        m_library = std::move(library);
    }
    m_loadedPath = path;
    return true;
}

// Does nothing when no bundle is loaded, so it can be called repeatedly. Unregistering needs the
// same path that was registered, which is why m_registeredFile keeps it.
void CKadResourceUtil::UnloadResource()
{
    if (m_library) {
        m_library->unload();
        m_library.reset();
    }
    if (!m_registeredFile.isEmpty()) {
        QResource::unregisterResource(m_registeredFile);
        m_registeredFile.clear();
    }
    m_loadedPath.clear();
}

int CKadResourceUtil::IsValid() const
{
    return m_loadedPath.isEmpty() ? 0 : 1;
}

QString CKadResourceUtil::GetResourceHandle() const
{
    return m_loadedPath;
}

namespace {

// The greys that bitmaps are drawn with for the 3D parts of a control, and
// the palette roles that stand for them now.
void MapThreeDColours(QImage& image)
{
    const QPalette palette = QGuiApplication::palette();
    const std::pair<QRgb, QRgb> greys[] = {
        {qRgb(0x80, 0x80, 0x80), palette.color(QPalette::Dark).rgb()},
        {qRgb(0xC0, 0xC0, 0xC0), palette.color(QPalette::Button).rgb()},
        {qRgb(0xDF, 0xDF, 0xDF), palette.color(QPalette::Midlight).rgb()},
    };
    for (int y = 0; y < image.height(); ++y) {
        // The cast needs 32-bit pixels; the caller converts to Format_RGB32, whose opaque alpha
        // also matches what qRgb gives.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            for (const auto& [grey, colour] : greys) {
                if (line[x] == grey) {
                    line[x] = colour;
                    // Stopping at the first match keeps a replaced pixel from being mapped again,
                    // for instance when Dark is itself 0xC0C0C0.
                    break;
                }
            }
        }
    }
}

}  // namespace

QImage _ButtonLoadBitmap(unsigned id)
{
    if (id == 0)
        return {};
    for (const char* suffix : {".bmp", ".png"}) {
        const QString path = QStringLiteral(":/bitmap/%1%2").arg(id).arg(QLatin1String(suffix));
        if (!QFile::exists(path))
            continue;
        QImage image(path);
        // A .bmp that exists but cannot be read ends the search; the .png is not tried.
        if (image.isNull()) {
            platform::DebugLog(QStringLiteral("Bitmap resource %1 cannot be read").arg(path));
            return {};
        }
        image = image.convertToFormat(QImage::Format_RGB32);
        MapThreeDColours(image);
        return image;
    }
    return {};
}

namespace kadkit {
namespace {
struct CurrentModule {
    std::mutex lock;
    QString root;
};

CurrentModule& Current()
{
    static CurrentModule current;
    return current;
}
}  // namespace

void SetCurrentResourceModule(const QString& root)
{
    CurrentModule& current = Current();
    std::lock_guard guard(current.lock);
    current.root = root;
}

QString CurrentResourceModule()
{
    CurrentModule& current = Current();
    std::lock_guard guard(current.lock);
    // The copy is made while the lock is held, so a setter on another thread cannot change the
    // string halfway through.
    return current.root;
}
}  // namespace kadkit
