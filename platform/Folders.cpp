#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
// A standard mutex rather than QMutex: a contended QMutex waits and wakes
// inside Qt's library, where ThreadSanitizer does not see the hand-over, so
// the paths it guards would show as races in the threaded tests.
std::mutex g_mutex;
QString g_programDirOverride;

QString ReadProgramDir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath();
    buf[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}
}  // namespace

QString ProgramDir()
{
    std::lock_guard lock(g_mutex);
    if (!g_programDirOverride.isEmpty())
        return g_programDirOverride;
    static const QString dir = ReadProgramDir();
    return dir;
}

void SetProgramDirForTesting(const QString& dir)
{
    std::lock_guard lock(g_mutex);
    g_programDirOverride = dir;
}

QString StateDir()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/farview");
}

bool IsSinglePathComponent(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
            return false;
    }
    return true;
}

QString LibraryFileName(const QString& windowsName)
{
    if (!IsSinglePathComponent(windowsName))
        return {};
    QString base = windowsName;
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return {};
    return QStringLiteral("lib") + base + QStringLiteral(".so");
}

QString LibraryPath(const QString& windowsName)
{
    const QString file = LibraryFileName(windowsName);
    if (file.isEmpty())
        return {};
    return ProgramDir() + QLatin1Char('/') + file;
}

}  // namespace platform
