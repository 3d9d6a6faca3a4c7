#include "tools/panelsim/PanelFolder.h"

#include "include/LinkMethods.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace panelsim {

namespace {

constexpr QDir::Filters kVisible = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System |
                                   QDir::NoSymLinks;

// The name in dir that matches part, ignoring case; empty when none does.
// The name as given is looked up first, which spares listing a large folder
// for every file of it; only a name in another case needs the list.
QString FindName(const QString& dir, const QString& part)
{
    const QFileInfo exact(dir + QLatin1Char('/') + part);
    if (exact.exists() && !exact.isSymLink())
        return part;
    for (const QString& name : QDir(dir).entryList(kVisible)) {
        if (name.compare(part, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

}  // namespace

PanelFolder::PanelFolder(const QString& root) : m_root(QFileInfo(root).canonicalFilePath()) {}

QString PanelFolder::Resolve(const QString& panelPath) const
{
    if (m_root.isEmpty())
        return {};
    QString current = m_root;
    for (const QString& part : panelPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (!platform::IsSinglePathComponent(part)) {
            platform::DebugLog(QStringLiteral("panel simulator: path \"%1\" refused").arg(panelPath));
            return {};
        }
        const QString found = FindName(current, part);
        if (found.isEmpty())
            return {};
        current += QLatin1Char('/') + found;
    }
    const QString canonical = QFileInfo(current).canonicalFilePath();
    if (canonical != m_root && !canonical.startsWith(m_root + QLatin1Char('/'))) {
        platform::DebugLog(QStringLiteral("panel simulator: path \"%1\" leaves the project folder").arg(panelPath));
        return {};
    }
    return canonical;
}

void PanelFolder::Walk(const QString& dir, const QString& prefix, std::vector<Entry>& entries) const
{
    // One read of the folder and one stat of each entry: a project of
    // thousands of files is listed without the cost of a file-info object
    // per file.
    DIR* folder = ::opendir(QFile::encodeName(dir).constData());
    if (!folder)
        return;
    struct Found {
        QString name;
        bool isFolder;
        bool ascii;  // every character below 0x80
        uint64_t size;
    };
    std::vector<Found> found;
    while (const dirent* e = ::readdir(folder)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue;
        const size_t length = std::strlen(e->d_name);
        const bool ascii = std::all_of(e->d_name, e->d_name + length,
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // A plain name reads the same in every encoding a file name may use.
        found.push_back({ascii ? QString::fromLatin1(e->d_name, static_cast<qsizetype>(length))
                               : QFile::decodeName(e->d_name),
                         S_ISDIR(st.st_mode), ascii, static_cast<uint64_t>(st.st_size)});
    }
    ::closedir(folder);
    // Files first, then folders, each by name ignoring case. Two plain names
    // compare by their characters in lower case, as the case-insensitive
    // comparison folds them, without its cost per character.
    const auto ignoringCase = [](const Found& a, const Found& b) {
        if (!a.ascii || !b.ascii)
            return a.name.compare(b.name, Qt::CaseInsensitive);
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; };
        const QChar* x = a.name.constData();
        const QChar* y = b.name.constData();
        const qsizetype n = std::min(a.name.size(), b.name.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (lower(x[i].unicode()) != lower(y[i].unicode()))
                return lower(x[i].unicode()) < lower(y[i].unicode()) ? -1 : 1;
        }
        return a.name.size() == b.name.size() ? 0 : a.name.size() < b.name.size() ? -1 : 1;
    };
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        if (a.isFolder != b.isFolder)
            return !a.isFolder;
        const int order = ignoringCase(a, b);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (const Found& f : found) {
        if (f.isFolder)
            Walk(dir + QLatin1Char('/') + f.name, prefix + f.name + QLatin1Char('\\'), entries);
        else if (f.size <= 0xFFFFFFFFull)
            entries.push_back({prefix + f.name, LINK_FILE_ATTRIBUTE_ARCHIVE, static_cast<uint32_t>(f.size)});
    }
}

std::vector<PanelFolder::Entry> PanelFolder::List(const QString& panelFolder) const
{
    std::vector<Entry> entries;
    const QString dir = Resolve(panelFolder);
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        Walk(dir, QString(), entries);
    return entries;
}

void PanelFolder::OpenFile::CloseFile()
{
    if (file >= 0)
        ::close(file);
    file = -1;
    panelPath.clear();
    size = 0;
}

void PanelFolder::OpenFile::Close()
{
    CloseFile();
    if (folder >= 0)
        ::close(folder);
    folder = -1;
    folderPanelPath.clear();
    folderLocal.clear();
}

bool PanelFolder::OpenForBlocks(const QString& panelPath) const
{
    m_open.CloseFile();
    const qsizetype cut = panelPath.lastIndexOf(QLatin1Char('\\'));
    const QString folderPath = panelPath.left(cut + 1);
    const QString name = panelPath.mid(cut + 1);
    if (!platform::IsSinglePathComponent(name)) {
        platform::DebugLog(QStringLiteral("panel simulator: path \"%1\" refused").arg(panelPath));
        return false;
    }
    // A folder kept from an earlier file may have gone meanwhile: a file
    // not found in it is looked for once more from the root.
    const bool kept = m_open.folder >= 0 && m_open.folderPanelPath == folderPath;
    if (!kept) {
        m_open.Close();
        const QString local = Resolve(folderPath);
        if (local.isEmpty())
            return false;
        m_open.folder = ::open(QFile::encodeName(local).constData(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_open.folder < 0)
            return false;
        m_open.folderPanelPath = folderPath;
        m_open.folderLocal = local;
    }
    const auto openIn = [this](const QString& n) {
        constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
        // A plain name (checked above: no separator, no NUL) is its own
        // bytes in any file-name encoding: no encoder and no allocation.
        char plain[256];
        if (n.size() < qsizetype(sizeof plain) &&
            std::all_of(n.cbegin(), n.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            std::transform(n.cbegin(), n.cend(), plain, [](QChar c) { return static_cast<char>(c.unicode()); });
            plain[n.size()] = '\0';
            return ::openat(m_open.folder, plain, flags);
        }
        return ::openat(m_open.folder, QFile::encodeName(n).constData(), flags);
    };
    int fd = openIn(name);
    // The name in another case than the panel's file system keeps it.
    if (fd < 0 && errno == ENOENT) {
        const QString found = FindName(m_open.folderLocal, name);
        if (!found.isEmpty())
            fd = openIn(found);
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (!kept)
            return false;
        m_open.Close();
        return OpenForBlocks(panelPath);
    }
    m_open.file = fd;
    m_open.panelPath = panelPath;
    m_open.size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool PanelFolder::ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length,
                            QByteArray& out) const
{
    out.resize(static_cast<qsizetype>(length));
    return ReadBlock(panelPath, offset, length, reinterpret_cast<uint8_t*>(out.data()));
}

bool PanelFolder::ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length, uint8_t* out) const
{
    std::lock_guard lock(m_open.mutex);
    if ((m_open.file < 0 || m_open.panelPath != panelPath) && !OpenForBlocks(panelPath))
        return false;
    // The size as the file was opened, and one positioned read per block.
    const uint64_t size = m_open.size;
    if (size == 0 || length == 0 || offset + length > size)
        return false;
    const ssize_t got = ::pread(m_open.file, out, length, static_cast<off_t>(offset));
    return got == static_cast<ssize_t>(length);
}

bool PanelFolder::ReadWhole(const QString& panelPath, QByteArray& out) const
{
    const QString local = Resolve(panelPath);
    if (local.isEmpty() || !QFileInfo(local).isFile())
        return false;
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > 0xFFFFFFFFll)
        return false;
    out = file.readAll();
    return out.size() == file.size();
}

QString PanelFolder::RecipeFileFolder() const
{
    for (const char* storage : {"Storage Card", "USB Storage", "SD Storage"}) {
        const QString folder = QLatin1Char('\\') + QLatin1String(storage) + QStringLiteral("\\Nim_Recipe\\");
        const QString local = Resolve(folder);
        if (!local.isEmpty() && QFileInfo(local).isDir())
            return folder;
    }
    return {};
}

}  // namespace panelsim
