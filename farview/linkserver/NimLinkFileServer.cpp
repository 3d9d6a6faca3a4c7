/*
 * Serves files to the panel over the link, reading and writing them in a local mirror folder.
 * Serve decodes the parameters, passes them to a static helper and puts the bytes or a result code
 * in a Reply for Fill. Paths from a request go through MirrorPath, which resolves them and refuses
 * what lies outside the mirror; the exception is the name recipe_00.bin when reading, which is
 * answered from the recipe memory. The helpers keep no state in the server object between
 * requests.
 */
#include "farview/linkserver/NimLinkFileServer.h"

#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "include/LinkMethods.h"
#include "include/PathType.h"
#include "kernit/backup/DocBuilderScrBK.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/security/Encryption.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/services/CommManager.h"
#include "meshwire/NimLMethod.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <array>

namespace {

void Log(const QString& line) { platform::DebugLog(QStringLiteral("file server: ") + line); }

const QString kRecipeMemoryName = QStringLiteral("recipe_00.bin");

// Whether path lies inside folder, compared on whole components.
bool IsInside(const QString& path, const QString& folder)
{
    // The added slash matters: without it /data/mirror2 would count as inside /data/mirror.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The name after the last separator of a panel path.
QString FileNamePart(const QString& panelPath)
{
    // Scans back to the last separator: sub\a.bin gives a.bin, a name without a separator comes
    // back whole, and a path ending in one gives an empty name.
    qsizetype at = panelPath.size();
    while (at > 0 && !CPanelPath::IsSeparator(panelPath.at(at - 1)))
        --at;
    return panelPath.mid(at);
}

bool ReadWhole(const QString& panelPath, QByteArray& bytes)
{
    // The name alone decides, in any folder and letter case, and is tested before the mirror, so a
    // real file of this name is not read.
    if (FileNamePart(panelPath).compare(kRecipeMemoryName, Qt::CaseInsensitive) == 0) {
        CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
        const uint32_t size = storage ? storage->GetBlockSize() : 0;
        if (size == 0)
            return false;
        bytes.resize(static_cast<qsizetype>(size));
        return storage->ReadRaw(0, bytes.data(), size) > 0;
    }
    const QString local = CNimLinkFileServer::MirrorPath(panelPath);
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    bytes = file.readAll();
    // A read that stops early gives fewer bytes than the file's size and is reported as a failure.
    return bytes.size() == file.size();
}

void Walk(const QString& local, const QString& prefix, std::vector<std::pair<QString, QFileInfo>>& files)
{
    // The recursion adds to the same list and extends prefix, so a.bin in folder sub is recorded
    // as sub\a.bin. Folders get no entry of their own, so empty ones do not show.
    for (const QString& name : CPanelPath::ListFolder(local)) {
        const QFileInfo info(local + QLatin1Char('/') + name);
        // Links are skipped so that the walk cannot follow them out of the folder or round in a
        // circle.
        if (info.isSymLink())
            continue;
        if (info.isDir())
            Walk(info.filePath(), prefix + name + QLatin1Char('\\'), files);
        else if (info.isFile())
            files.emplace_back(prefix + name, info);
    }
}

}  // namespace

// Ends the thread while this class's Serve can still be called; in the base destructor it would be
// too late.
CNimLinkFileServer::~CNimLinkFileServer() { Stop(); }

QString CNimLinkFileServer::MirrorPath(const QString& panelPath)
{
    const QString local = CPanelPath::ToLocal(panelPath);
    if (local.isEmpty()) {
        Log(QStringLiteral("path \"%1\" refused").arg(panelPath));
        return {};
    }
    // A path that does not exist yet is judged by its folder.
    const QFileInfo info(local);
    // canonicalFilePath is empty for a missing file, so only the folder of a new file is resolved
    // and the name is put back. If the folder is missing too, just a slash and the name remain,
    // which IsInside refuses.
    const QString resolved = info.exists() ? info.canonicalFilePath()
                                           : QFileInfo(info.path()).canonicalFilePath() + QLatin1Char('/') +
                                                 info.fileName();
    const QString root = QFileInfo(CPanelPath::MirrorRoot()).canonicalFilePath();
    // Both sides are canonical, so a path that climbs with .. is judged by where it ends up. If
    // the mirror root does not exist, everything is refused.
    if (root.isEmpty() || !IsInside(resolved, root)) {
        Log(QStringLiteral("path \"%1\" leaves the mirror").arg(panelPath));
        return {};
    }
    return resolved;
}

bool CNimLinkFileServer::ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length, QByteArray& block)
{
    if (FileNamePart(panelPath).compare(kRecipeMemoryName, Qt::CaseInsensitive) == 0) {
        CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
        // offset is 64 bits wide, so the sum cannot wrap for the 32-bit values Serve passes:
        // 0xFFFFFFFF + 2 becomes 0x100000001 and fails against the size.
        if (!storage || storage->GetBlockSize() < offset + length)
            return false;
        block.resize(static_cast<qsizetype>(length));
        return length == 0 || storage->ReadRaw(static_cast<uint32_t>(offset), block.data(), length) > 0;
    }
    const QString local = MirrorPath(panelPath);
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const uint64_t size = static_cast<uint64_t>(file.size());
    // The block may touch the end but not pass it: in a file of 100 bytes, offset 90 takes length
    // 10 but not 11.
    if (size == 0 || size < offset + length || !file.seek(static_cast<qint64>(offset)))
        return false;
    block = file.read(length);
    return block.size() == static_cast<qsizetype>(length);
}

QByteArray CNimLinkFileServer::FolderList()
{
    // The list has 13 places in a fixed order: nine folders, the recipe-file folder, then three
    // more. Entries carry no type, so only their position tells them apart.
    std::vector<QString> folders;
    for (int type : {PATH_IMAGE, PATH_FONT, PATH_BACKUPFILE, PATH_SOUND, PATH_ALARM, PATH_LOGGING, PATH_RECIPE,
                     PATH_SCRIMG, PATH_MEMO})
        folders.push_back(CProductInfo::PathText(type));
    // The recipe-file folder lies on the storage the recipes chose.
    QString recipeFiles;
    if (CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance()) {
        int root = -1;
        switch (mediator->GetFileRcpPath()) {
        case 2: root = PATH_CFCARD; break;
        case 3: root = PATH_USB; break;
        case 4: root = PATH_SDCARD; break;
        default: break;
        }
        if (root >= 0)
            recipeFiles = CProductInfo::PathText(root) + QStringLiteral("Nim_Recipe\\");
    }
    // Pushed even when empty, so the last three folders keep their positions.
    folders.push_back(recipeFiles);
    for (int type : {PATH_MOVIE, PATH_RCPBIN, PATH_ULOG})
        folders.push_back(CProductInfo::PathText(type));

    platform::ByteWriter writer;
    writer.WriteU8(static_cast<uint8_t>(folders.size()));
    for (const QString& folder : folders) {
        // An entry's length is one byte and the list fits its buffer: a
        // folder that does not fit goes as an empty entry, never cut.
        const qsizetype bytes = folder.size() * 2;
        const qsizetype left = kFolderListBuffer - static_cast<qsizetype>(writer.Size()) - 1;
        // Lengths count bytes, two per character: 127 characters make 254 and fit, 128 make 256
        // and do not.
        const bool fits = bytes <= 0xFF && bytes <= left - 1;
        writer.WriteU8(fits ? static_cast<uint8_t>(bytes) : 0);
        if (fits)
            writer.WriteUtf16(folder);
    }
    return writer.Data();
}

QByteArray CNimLinkFileServer::FileList(const QString& panelFolder)
{
    std::vector<std::pair<QString, QFileInfo>> files;
    const QString local = MirrorPath(panelFolder);
    // A refused path, or one that is not a folder, leaves the list empty and is answered with a
    // count of 0, not with an error.
    if (!local.isEmpty() && QFileInfo(local).isDir())
        Walk(local, QString(), files);
    // Filtered before the count is written, because the count has to match the records after it.
    // The 16-bit byte length allows names up to 32767 characters.
    std::vector<std::pair<QString, QFileInfo>> listed;
    for (auto& file : files) {
        // Names and sizes the record cannot hold are left out.
        if (file.first.size() * 2 <= 0xFFFF && file.second.size() <= 0xFFFFFFFFll)
            listed.push_back(std::move(file));
    }
    // The count has 16 bits, so files past 65535 are dropped here; otherwise it would wrap to a
    // small number.
    if (listed.size() > 0xFFFF)
        listed.resize(0xFFFF);
    platform::ByteWriter writer;
    writer.WriteU16(static_cast<uint16_t>(listed.size()));
    for (const auto& [name, info] : listed) {
        // Each record takes 10 bytes plus the name: a folder with only a.bin gives 2 + 10 + 10 =
        // 22 bytes in all.
        writer.WriteU16(static_cast<uint16_t>(name.size() * 2));
        writer.WriteU32(LINK_FILE_ATTRIBUTE_ARCHIVE);
        writer.WriteU32(static_cast<uint32_t>(info.size()));
        writer.WriteUtf16(name);
    }
    return writer.Data();
}

QByteArray CNimLinkFileServer::DeviceRecord()
{
    // The size at the front is a constant, not measured. The fields besides the alias add up to 72
    // bytes, so 172 holds only while kAliasChars is 50; adding or widening a field means changing
    // kDeviceRecordSize too.
    platform::ByteWriter writer;
    writer.WriteU16(kDeviceRecordSize);
    writer.WriteU16(kLinkVersion);
    writer.WriteU16(22);
    writer.WriteU16(0);
    writer.WriteU16(CCommManager::GetInstance()->GetEngineState());
    writer.WriteU16(0);
    // The first word of the shared version record.
    uint32_t version = 0;
    // version stays 0 when the resource cannot be occupied or fewer than 4 bytes are read.
    if (CCommUtility* util = CCommUtility::Instance()) {
        uint32_t error = 0;
        const std::array<uint8_t, 1> ids{32};
        std::array<_tagHMIResource*, 1> held{};
        if (util->OccupyResource(error, 1000, ids, 0, held)) {
            QByteArray bytes;
            uint32_t read = 0;
            if (util->ReadFileData(error, held[0], bytes, 0, 48, read) && bytes.size() >= 4)
                version = qFromLittleEndian<uint32_t>(bytes.constData());
            // Runs after a failed read as well, since an occupied resource has to be given back.
            util->ReleaseResource(error, held);
        }
    }
    writer.WriteU32(version);
    writer.WriteU32(static_cast<uint32_t>(CEngineEnvSettings::GetOSVersion()));
    uint32_t model = 0;
    QString modelName;
    CEngineEnvSettings::GetModelNameInfo(model, modelName);
    writer.WriteU32(model);
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    // Cut to kAliasChars here and padded with zero units below, so the fields after it keep their
    // offsets.
    const QString alias = settings.GetHMIAlias().left(static_cast<qsizetype>(CEngineEnvSettings::kAliasChars));
    writer.WriteUtf16(alias);
    for (qsizetype i = alias.size(); i < static_cast<qsizetype>(CEngineEnvSettings::kAliasChars); ++i)
        writer.WriteU16(0);
    writer.WriteU32(1);
    uint32_t ignored = 0;
    _tagHMIMemInfo memory;
    CStorageManager::GetMemInfo(ignored, memory);
    writer.WriteU32(memory.flashTotal);
    writer.WriteU32(memory.flashUsed);
    // Three words for each medium: present, total, used. A total of 0 marks the medium as absent.
    for (const auto& [total, used] : {std::pair{memory.cfTotal, memory.cfUsed}, std::pair{memory.usbTotal, memory.usbUsed},
                                      std::pair{memory.sdTotal, memory.sdUsed}}) {
        writer.WriteU32(total != 0 ? 1 : 0);
        writer.WriteU32(total);
        writer.WriteU32(used);
    }
    return writer.Data();
}

void CNimLinkFileServer::PrepareSpecial(CAbstractNimLAPPSvr::Params& in, Reply& reply)
{
    const uint32_t kind = in.U32(0);
    if (!in.Ok()) {
        reply.result = kNotRead;
        return;
    }
    QByteArray data;
    // Stays false for the screen image, so that kind ends in kNotRead even after its job was
    // queued.
    bool read = false;
    switch (kind) {
    case LINK_SPECIAL_SCREEN_IMAGE:
        // The capture is written for the panel's tools to fetch; which file the
        // answer itself should carry is not settled, so nothing is read.
        if (CSafeBackupManager* backups = CSafeBackupManager::GetInstance()) {
            auto* job = new CDocBuilderScrBK;
            job->SetFilePath(CProductInfo::PathText(PATH_DOWNLOADTEMP));
            job->SetFileName(QStringLiteral("CurrentScreen.bmp"));
            int ignored = 0;
            // Once handed over the job is the backup queue's, built or not.
            backups->DelegateBackup(BAK_TYPE_2, job, ignored, 0);
        }
        break;
    case LINK_SPECIAL_TEXT_LIBRARY:
        read = ReadWhole(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("text.dat"), data);
        break;
    case LINK_SPECIAL_REMOTE_USER: {
        // Deciphered in memory: the record's password never lies on the disk in clear.
        QByteArray sealed;
        // The order matters: decryption runs only on a record that was read, and data counts only
        // if it returned 0 and left something.
        read = ReadWhole(CProductInfo::PathText(PATH_CONFIG) + QStringLiteral("Ruserinfo.dat"), sealed) &&
               CEncryption::DecryptBuffer(sealed, CEncryption::RemoteUserKey(), data) == 0 && !data.isEmpty();
        break;
    }
    default:
        reply.result = kUnknownKind;
        return;
    }
    if (!read) {
        reply.result = kNotRead;
        return;
    }
    reply.BlockAndLength(data);
}

void CNimLinkFileServer::Write(CAbstractNimLAPPSvr::Params& in, Reply& reply)
{
    // The path length and text are parameters 4 and 5. Everything is read before a single Ok test,
    // as one failed read keeps Ok false.
    const int32_t flag = static_cast<int32_t>(in.U32(0));
    const std::span<const uint8_t> header = in.Bytes(1, 6);
    const uint32_t dataLength = in.U32(2);
    const std::span<const uint8_t> data = in.Bytes(3, dataLength);
    const QString path = in.Text(4);
    if (!in.Ok()) {
        reply.result = kNotCreated;
        return;
    }
    // A flag of 0 or below writes nothing and leaves the result at 0; 0xFFFFFFFF arrives here as
    // -1.
    if (flag <= 0)
        return;
    // The words used lie at bytes 2 and 4, hence the minimum of 6. A header of 00 00 01 00 01 00
    // asks for a new, read-only file.
    const bool createNew = (qFromLittleEndian<uint16_t>(header.data() + 2) & 1) != 0;
    const uint16_t attributes = qFromLittleEndian<uint16_t>(header.data() + 4);
    const QString local = MirrorPath(path);
    if (local.isEmpty() || !QFileInfo(QFileInfo(local).path()).isDir()) {
        reply.result = kNotCreated;
        return;
    }
    if (createNew && QFileInfo::exists(local)) {
        reply.result = kExists;
        return;
    }
    // Written through a temporary: a failed write leaves the old file.
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly)) {
        reply.result = kNotCreated;
        return;
    }
    // data may be longer than dataLength; only the first dataLength bytes are written. Leaving
    // before commit discards the temporary.
    if (file.write(reinterpret_cast<const char*>(data.data()), dataLength) != static_cast<qint64>(dataLength) ||
        !file.commit()) {
        reply.result = kNotWritten;
        return;
    }
    // Of the attributes only read-only has a meaning here.
    if (attributes != 0) {
        // Starts from the current permissions: 0x01 takes the write bits away, while 0x20 sets the
        // same ones again.
        QFile::Permissions permissions = QFile::permissions(local);
        if (attributes & 0x01)
            permissions &= ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther);
        // The content is already in place here, so this result means written, but without the
        // attributes.
        if (!QFile::setPermissions(local, permissions))
            reply.result = kAttributesNotSet;
    }
}

bool CNimLinkFileServer::Serve(const CNimLMethod& request, CNimLMethod& response)
{
    Params in(request);
    Reply reply;
    switch (request.GetMethodID()) {
    case LINK_FILE_PREPARE_SPECIAL:
        PrepareSpecial(in, reply);
        break;
    case LINK_FILE_READ_BLOCK: {
        const QString path = in.Text(0);
        // The path took parameters 0 and 1, so the numbers begin at 2.
        const uint32_t offset = in.U32(2);
        const uint32_t length = in.U32(3);
        QByteArray block;
        if (!in.Ok() || !ReadBlock(path, offset, length, block))
            reply.result = kNotRead;
        else
            reply.BlockAndLength(block);
        break;
    }
    case LINK_FILE_LIST_FOLDERS:
        reply.BytesAndLength(FolderList());
        break;
    case LINK_FILE_LIST_FILES: {
        const QString folder = in.Text(0);
        if (!in.Ok())
            reply.result = kNotRead;
        else
            reply.BytesAndLength(FileList(folder));
        break;
    }
    case LINK_FILE_WRITE:
        Write(in, reply);
        break;
    case LINK_FILE_DEVICE_INFO: {
        const QByteArray record = DeviceRecord();
        // Here the length goes before the data, the reverse of BytesAndLength.
        reply.U32(static_cast<uint32_t>(record.size()));
        reply.Bytes(record);
        break;
    }
    default:
        return false;
    }
    Fill(response, reply);
    return true;
}
