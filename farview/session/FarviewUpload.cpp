// The online project's upload: the panel's project files into the flash-disk
// mirror, its NVRAM regions into memory, and its backup files into a folder
// the user chose.

#include "farview/session/Farview.h"
#include "meshwire/LinkConstants.h"
#include "farview/shell/MessageBoxes.h"

#include "farview/session/NimLinkDataClient.h"
#include "farview/session/ProgressDlg.h"
#include "farview/shell/ResManager.h"
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kReadingFiles = 116;
constexpr uint32_t kReadingNvram = 117;
constexpr uint32_t kBase = 256;
constexpr uint32_t kSecondOffset = 2048;
constexpr size_t kFolderImages = 0;
constexpr size_t kFolderFonts = 1;
constexpr size_t kFolderMemos = 8;
constexpr size_t kFolderStorageRecipes = 9;
constexpr size_t kFolderRecipeBinaries = 11;
constexpr size_t kFirstBackupFolder = 4;
const QString kUserImageFolder = QStringLiteral("Nim_UserImage");
const QString kRecipeFileFolder = QStringLiteral("Nim_Recipe");
// The folders of a removable storage whose files keep the storage in the mirror.
const QString kStorageFolders[] = {kUserImageFolder, kRecipeFileFolder};

void Log(const QString& line) { platform::DebugLog(QStringLiteral("online project: ") + line); }

struct RegionSizes {
    uint32_t code;
    uint32_t sizes[3];
    uint32_t secondOffset;
};
constexpr RegionSizes kRegions[] = {
    {63, {0x10000, 0x8000, 0x4000}, kSecondOffset},
    {255, {0x40000, 0x20000, 0x10000}, kSecondOffset},
    {511, {0x80000, 0x40000, 0x20000}, 0},
};

QString FolderAt(const std::vector<QString>& folders, size_t index)
{
    return index < folders.size() ? folders[index] : QString();
}

// The components of a panel path; false (logged) when one of them would
// leave the folder it names (a separator inside a component, "..", a drive
// or a NUL) or is longer than a local file name may be.
bool SplitPanelPath(const QString& panelPath, QStringList& parts)
{
    parts = panelPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!platform::IsSinglePathComponent(part)) {
            Log(QStringLiteral("panel path \"%1\" refused").arg(panelPath));
            return false;
        }
        if (QFile::encodeName(part).size() > NAME_MAX) {
            Log(QStringLiteral("panel path \"%1\" refused: a name longer than %2 bytes").arg(panelPath).arg(NAME_MAX));
            return false;
        }
    }
    return !parts.isEmpty();
}

// Whether ".dll" appears anywhere in a panel path, as a connection module's
// does. A plain scan: a list holds thousands of paths.
bool NamesModule(QStringView path)
{
    const QChar* c = path.data();
    for (qsizetype i = 0; i + 3 < path.size(); ++i) {
        if (c[i] == u'.' && c[i + 1] == u'd' && c[i + 2] == u'l' && c[i + 3] == u'l')
            return true;
    }
    return false;
}

// Tells the names that take their place in the mirror as they are: a file
// of such a name lies in its folder's place in the mirror. Any other name
// (one that is not a plain component, is longer than a local file name may
// be, or names a folder that changes where a path lands) goes the whole way
// through MirrorPathOf.
class PlainNames {
public:
    PlainNames()
        : m_special{kUserImageFolder, kRecipeFileFolder, CProductInfo::PathText(PATH_CFDIRNAME),
                    CProductInfo::PathText(PATH_USBDIRNAME), CProductInfo::PathText(PATH_SDDIRNAME)}
    {
    }

    bool Holds(QStringView name) const
    {
        if (!platform::IsSinglePathComponent(name))
            return false;
        // A UTF-16 unit takes at most three bytes of the local encoding.
        if (name.size() * 3 > NAME_MAX && QFile::encodeName(name.toString()).size() > NAME_MAX)
            return false;
        // Letter case is folded unit by unit, so only a name of a special
        // name's length can be it.
        return std::none_of(std::begin(m_special), std::end(m_special), [name](const QString& special) {
            return name.size() == special.size() && name.compare(special, Qt::CaseInsensitive) == 0;
        });
    }

private:
    QString m_special[5];
};

// The texts the worker shows, loaded on the user-interface thread.
struct UploadJob {
    CFarview* online;
    QString filesText;
    QString nvramText;
};

struct BackupJob {
    CFarview* online;
    const std::vector<CFileInfo>* files;
    QString target;
    COnlineProject::BackupCopy* copy;
};

}  // namespace

bool CFarview::GetNVRAMLayout(NvramLayout& layout) const
{
    const uint32_t model = GetPanelStatus().dwModelID;
    if (model == 0)
        return false;
    auto it = m_models.find(model);
    const uint32_t code = it == m_models.end() ? 0 : it->second.memoryCode;
    for (const RegionSizes& r : kRegions) {
        if (r.code != code)
            continue;
        layout[0] = kBase;
        layout[1] = r.secondOffset;
        layout[2] = kBase + r.secondOffset;
        layout[3] = r.sizes[0];
        layout[4] = layout[2] + layout[3];
        layout[5] = r.sizes[1];
        layout[6] = layout[4] + layout[5];
        layout[7] = r.sizes[2];
        return true;
    }
    // No layout is known for other codes: nothing may be sized by it.
    return false;
}

int CFarview::ListFolder(const QString& folder, std::vector<CFileInfo>& files)
{
    QStringList parts;
    if (!SplitPanelPath(folder, parts)) {
        ++m_nRefusedNames;
        return 0;  // refused and logged; the rest goes on
    }
    const int result = m_pClient->GetFileList(folder, files, &m_nRefusedNames);
    if (result != LINK_RESULT_OK && result != LINK_RESULT_TIMEOUT)
        m_strUploadFailure = QStringLiteral("The panel did not give the list of its folder %1.").arg(folder);
    return result;
}

int CFarview::BuildUploadList(int filesWanted, std::vector<CFileInfo>& files, std::vector<QString>& folders)
{
    if (!m_pClient || m_pClient->GetFolderList(folders) != 0)
        return 0;
    std::vector<QString> wanted;
    if (filesWanted) {
        wanted = {QStringLiteral("\\FlashDisk\\data\\"), FolderAt(folders, kFolderImages),
                  FolderAt(folders, kFolderFonts), FolderAt(folders, kFolderStorageRecipes),
                  QStringLiteral("\\FlashDisk\\PLCDrvs\\")};
    }
    for (int code : {PATH_CFDIRNAME, PATH_USBDIRNAME, PATH_SDDIRNAME})
        wanted.push_back(CProductInfo::PathText(code) + QLatin1Char('\\') + kUserImageFolder + QLatin1Char('\\'));
    for (const QString& folder : wanted) {
        if (!folder.isEmpty() && ListFolder(folder, files) != 0)
            return 0;
    }
    // Connection modules are never taken from the panel.
    std::erase_if(files, [](const CFileInfo& f) { return NamesModule(f.m_strPath); });
    if (const QString recipes = FolderAt(folders, kFolderRecipeBinaries); !recipes.isEmpty()) {
        if (ListFolder(recipes, files) != 0)
            return 0;
    }
    const QString memos = FolderAt(folders, kFolderMemos);
    if (memos.isEmpty())
        return 1;
    return ListFolder(memos, files) == 0 ? 1 : 0;
}

QString CFarview::MirrorPathOf(const QString& panelPath) const
{
    QStringList parts;
    if (m_strMirrorRoot.isEmpty() || !SplitPanelPath(panelPath, parts))
        return QString();
    // Files of the removable storages land in the mirror's flash disk, save
    // those that are looked for on their storage: user images, and the
    // recipe files that the recipe engine and the explorers open in the
    // storage's recipe folder.
    const bool keepsStorage = std::any_of(std::begin(kStorageFolders), std::end(kStorageFolders),
                                          [&](const QString& folder) { return parts.contains(folder, Qt::CaseInsensitive); });
    if (!keepsStorage) {
        const QString flash = CProductInfo::PathText(PATH_FLASHDIRNAME);
        for (QString& part : parts) {
            for (int code : {PATH_CFDIRNAME, PATH_USBDIRNAME, PATH_SDDIRNAME}) {
                if (part == CProductInfo::PathText(code))
                    part = flash;
            }
        }
    }
    return m_strMirrorRoot + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

int CFarview::UploadProject(int filesWanted)
{
    UploadJob job{this, {}, {}};
    {
        CResManager res;
        job.filesText = CResManager::LoadString(kReadingFiles);
        job.nvramText = CResManager::LoadString(kReadingNvram);
    }
    CProgressDlg dlg;
    dlg.SetWorker(
        [](CProgressDlg* d, void* user, intptr_t wanted, intptr_t) {
            auto* j = static_cast<UploadJob*>(user);
            return j->online->RunUpload(d, static_cast<int>(wanted), j->filesText, j->nvramText);
        },
        &job, filesWanted);
    dlg.SetCancel([this] { CancelConnect(); });
    const int uploaded = dlg.DoModal() == QDialog::Accepted ? 1 : 0;
    if (m_nRefusedNames > 0) {
        CResManager res;
        FarviewMessageBox(nullptr,
                          QStringLiteral("%1 names on the panel were not copied: they are longer than this PC's "
                                         "file names may be, or would lead outside the project's folder. The "
                                         "debug log lists them.")
                              .arg(m_nRefusedNames),
                          QMessageBox::Information);
    }
    return uploaded;
}

QString CFarview::ReadFailure(const QString& panelPath, const QString& local, int result,
                              bool onDisk)
{
    // A silent panel is told by the caller's own message.
    if (result == LINK_RESULT_TIMEOUT)
        return QString();
    const QFileInfo folder(QFileInfo(local).path());
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral(
                   "The panel file %1 cannot be copied: the folder %2 cannot be written.")
            .arg(panelPath, folder.filePath());
    if (onDisk)
        return QStringLiteral("The panel file %1 cannot be copied: %2 cannot be written.")
            .arg(panelPath, local);
    return QStringLiteral(
               "The panel file %1 cannot be copied: the panel's answer was short or broken.")
        .arg(panelPath);
}

int CFarview::RunUpload(CProgressDlg* dlg, int filesWanted, const QString& filesText, const QString& nvramText)
{
    dlg->SetStep(filesText, 0);
    dlg->LoadPicture(1);
    dlg->StartAnimation();
    std::vector<CFileInfo> files;
    std::vector<QString> folders;
    m_strUploadFailure.clear();
    m_nRefusedNames = 0;
    if (!BuildUploadList(filesWanted, files, folders)) {
        dlg->StopAnimation();
        return 0;
    }
    const bool readRecipes = FolderAt(folders, kFolderRecipeBinaries).isEmpty();
    NvramLayout layout{};
    const bool haveLayout = GetNVRAMLayout(layout);
    uint64_t range = files.size();
    if (haveLayout)
        range += (uint64_t(layout[3]) + layout[5] + (readRecipes ? layout[7] : 0)) / kNvramBlock;
    dlg->SetRange(static_cast<int>(std::min<uint64_t>(range, INT32_MAX)));

    bool allRead = true;
    // The mirror is this run's own copy: no sync per file, one at the end.
    CNimLinkDataClient::FileReads reads(*m_pClient, CNimLinkDataClient::Durability::deferred);
    const auto failed = [&](int result) {
        const CNimLinkDataClient::FileReads::File& file = reads.Failed();
        Log(QStringLiteral("\"%1\" was not read").arg(file.panelPath));
        m_strUploadFailure =
            ReadFailure(file.panelPath, file.localPath, result, reads.FailedOnDisk());
        allRead = false;
    };
    // Files come folder by folder: each folder is made once, and its place in
    // the mirror is worked out once for the files of it that keep their name.
    QString madeFolder;
    QString panelFolder;  // with its closing backslash
    QString mirrorFolder;
    const PlainNames plain;
    for (const CFileInfo& file : files) {
        const qsizetype cut = file.m_strPath.lastIndexOf(QLatin1Char('\\')) + 1;
        const QStringView name = QStringView(file.m_strPath).sliced(cut);
        const bool keepsName = cut > 0 && plain.Holds(name);
        QString local;
        if (keepsName && !mirrorFolder.isEmpty() && QStringView(file.m_strPath).first(cut) == panelFolder) {
            local.reserve(mirrorFolder.size() + 1 + name.size());
            local.append(mirrorFolder).append(QLatin1Char('/')).append(name);
        } else {
            local = MirrorPathOf(file.m_strPath);
            if (local.isEmpty()) {
                ++m_nRefusedNames;
                continue;  // refused and logged
            }
            if (const QString folder = QFileInfo(local).path(); folder != madeFolder) {
                QDir().mkpath(folder);
                madeFolder = folder;
            }
            // The mirror path of such a name is its folder's, a slash and the name.
            panelFolder = keepsName ? file.m_strPath.first(cut) : QString();
            mirrorFolder = keepsName ? local.chopped(name.size() + 1) : QString();
        }
        if (const int result = reads.Read(file.m_strPath, file.m_dwSize, local); result != 0) {
            failed(result);
            break;
        }
        dlg->SetStep(filesText);
    }
    if (allRead) {
        if (const int result = reads.Finish(); result != 0)
            failed(result);
    }

    if (allRead) {
        for (auto& image : m_nvram)
            std::vector<uint8_t>().swap(image);
        if (haveLayout) {
            const int regions = readRecipes ? 3 : 2;
            for (int r = 0; r < regions; ++r) {
                std::vector<uint8_t> image(layout[3 + 2 * r], 0);
                if (!ReadNVRAMRegion(dlg, kNvramBlock, layout[2 + 2 * r], layout[3 + 2 * r], image.data(), nvramText)) {
                    dlg->StopAnimation();
                    return 0;
                }
                m_nvram[static_cast<size_t>(r)] = std::move(image);
            }
        } else {
            Log(QStringLiteral("no NVRAM layout for this model; NVRAM not read"));
        }
    }
    if (allRead && !SyncMirror())
        allRead = false;
    dlg->StopAnimation();
    return allRead ? 1 : 0;
}

bool CFarview::SyncMirror() const
{
    // One sync of the file system that holds the mirror, for all its files.
    const int fd = ::open(QFile::encodeName(m_strMirrorRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        Log(QStringLiteral("the mirror \"%1\" could not be synced").arg(m_strMirrorRoot));
    return synced;
}

int CFarview::ReadNVRAMRegion(CProgressDlg* dlg, uint32_t block, uint32_t start, uint32_t size, uint8_t* buffer,
                              const QString& stepText)
{
    if (block == 0)
        return 0;
    dlg->SetStep(stepText, -1);
    for (uint32_t i = 0; i < size / block; ++i) {
        if (m_pClient->ReadNVRAM(start + i * block, block, buffer + size_t(i) * block) != 0)
            return 0;
        dlg->SetStep(stepText);
    }
    return 1;
}

void CFarview::WriteNVRAMImages()
{
    NvramLayout layout{};
    const NvramWriter write = NvramWriterInForce();
    if (!GetNVRAMLayout(layout))
        return;
    for (size_t r = 0; r < m_nvram.size(); ++r) {
        const std::vector<uint8_t>& image = m_nvram[r];
        if (image.empty())
            continue;
        const uint32_t size = std::min<uint32_t>(layout[3 + 2 * r], static_cast<uint32_t>(image.size()));
        write(kLocalRegionStart[r], image.data(), size);
    }
}

void CFarview::BuildBackupFileList(std::vector<CFileInfo>& files)
{
    std::vector<QString> folders;
    if (!m_pClient || m_pClient->GetFolderList(folders) != 0)
        return;
    for (size_t i = kFirstBackupFolder; i < folders.size(); ++i) {
        if (!folders[i].isEmpty() && ListFolder(folders[i], files) != 0)
            return;
    }
}

int CFarview::UploadBackupFiles(const std::vector<CFileInfo>& files, const QString& targetFolder, BackupCopy& copy)
{
    copy = {};
    BackupJob job{this, &files, targetFolder, &copy};
    CProgressDlg dlg;
    dlg.SetWorker(
        [](CProgressDlg* d, void* user, intptr_t, intptr_t) {
            auto* j = static_cast<BackupJob*>(user);
            return j->online->RunBackupUpload(d, *j->files, j->target, *j->copy);
        },
        &job);
    return dlg.DoModal() == QDialog::Accepted ? 1 : 0;
}

int CFarview::RunBackupUpload(CProgressDlg* dlg, const std::vector<CFileInfo>& files, const QString& target,
                              BackupCopy& copy)
{
    dlg->LoadPicture(1);
    dlg->StartAnimation();
    dlg->SetRange(static_cast<int>(std::min<size_t>(files.size(), INT32_MAX)));
    int result = 1;
    for (const CFileInfo& file : files) {
        // The panel's folders are kept below the target, so that files of the
        // same name from different folders stay apart.
        QStringList parts;
        if (!SplitPanelPath(file.m_strPath, parts)) {
            ++copy.refused;
            continue;
        }
        const QString local = QDir(target).filePath(parts.join(QLatin1Char('/')));
        const QString folder = QFileInfo(local).path();
        if (!QDir().mkpath(folder)) {
            copy.failure = QStringLiteral("the folder %1 could not be made").arg(folder);
            result = 0;
            break;
        }
        if (!m_pClient || m_pClient->ReadFile(file.m_strPath, file.m_dwSize, local) != 0) {
            copy.failure = QStringLiteral("%1 could not be copied from the panel").arg(file.m_strPath);
            result = 0;
            break;
        }
        // An empty file is not written.
        if (file.m_dwSize == 0)
            ++copy.empty;
        else if (copy.copied++ == 0)
            copy.firstFolder = parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
        dlg->SetStep(QStringLiteral("Backup File : %1 is uploading to %2").arg(parts.last(), target));
    }
    dlg->StopAnimation();
    return result;
}
