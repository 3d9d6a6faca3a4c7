#include "farview/tests/DocumentProject.h"
#include "farview/tests/ShownBox.h"
#include "farview/documents/ProjectFile.h"
#include "farview/documents/ProjectRecord.h"
#include "farview/shell/ResManager.h"
#include "kadkit/ZipHelpers.h"
#include "kernit/storage/StorageManager.h"
#include "testsupport/SeedDump.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include "testsupport/DebugLines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <tuple>
#include <unistd.h>

namespace {

// A project file whose file dialogs the test answers.
class TestProjectFile : public CProjectFile {
public:
    std::deque<QString> answers;
    std::vector<QString> dialogFolders;

protected:
    QString RunFileDialog(int, const QString&, const QString&, const QString& initialFolder) override
    {
        dialogFolders.push_back(initialFolder);
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

using Files = std::map<QString, QByteArray>;

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder by relative path, with its bytes.
Files FilesBelow(const QString& folder)
{
    Files files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = ReadFile(path);
    }
    return files;
}

// The framework's counted UTF-16 string as a document holds it.
QByteArray CountedString(const QString& text)
{
    platform::ByteWriter w;
    w.WriteU8(0xFF);
    w.WriteU16(0xFFFE);
    if (text.size() < 255) {
        w.WriteU8(static_cast<uint8_t>(text.size()));
    } else {
        w.WriteU8(0xFF);
        w.WriteU16(static_cast<uint16_t>(text.size()));
    }
    w.WriteUtf16(text);
    return w.Data();
}

class ProjectFileTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        SetMessageBoxHookForTesting(Answers());
        source.mirrorRoot = dir.filePath(QStringLiteral("mirrorA"));
        mirror = {
            {QStringLiteral("property.dat"), QByteArray("\x01\x02\x03\x00\xFF", 5)},
            {QStringLiteral("Data/screen_0001.dat"), QByteArray(70000, 'S')},
            {QStringLiteral("Data/Ünïcode name.txt"), QByteArray("text")},
            {QStringLiteral("Empty/zero.bin"), QByteArray()},
        };
        for (const auto& [name, bytes] : mirror)
            WriteFile(source.mirrorRoot + QStringLiteral("/FlashDisk/") + name, bytes);
        source.SetName(QStringLiteral("OP-10 [192.168.10.5]"));
        source.SetDescription(QString(300, QChar(0x263A)));
        source.modelID = 0x0107;
        source.panelAddress = 0xC0A80A05;
        source.stamp = 0x12345678;

        target.mirrorRoot = dir.filePath(QStringLiteral("mirrorB"));
        QDir().mkpath(target.mirrorRoot);
        docPath = dir.filePath(QStringLiteral("docs/project.xrt"));
        QDir().mkpath(QFileInfo(docPath).absolutePath());
    }

    // The test's answers to the boxes: each is kept in boxes and answered
    // with answer.
    MessageBoxHook Answers()
    {
        return [this](const QString& text, QMessageBox::Icon icon) {
            boxes.push_back({text, icon});
            return answer;
        };
    }

    static void SetUpFile(TestProjectFile& file, COnlineProject* project)
    {
        file.SetUp(project, QString::fromLatin1(CProjectFile::kFilterFormat),
                   QString::fromLatin1(CProjectFile::kExtension), CProjectDocument::kSignature,
                   CProjectDocument::kVersion);
    }

    // Saves the source project as docPath; the document's bytes.
    QByteArray SaveSource(int backups = 0)
    {
        TestProjectFile file;
        SetUpFile(file, &source);
        file.answers.push_back(docPath);
        EXPECT_EQ(file.Save(false, backups), docPath);
        return ReadFile(docPath);
    }

    QString OpenIntoTarget(const QString& path)
    {
        TestProjectFile file;
        SetUpFile(file, &target);
        return file.Open(path);
    }

    QString Text(uint32_t id)
    {
        CResManager res;
        return CResManager::LoadString(id);
    }

    void ExpectTargetUntouched()
    {
        EXPECT_EQ(target.modelID, 0);
        EXPECT_EQ(target.panelAddress, 0u);
        EXPECT_EQ(target.stamp, 0u);
        EXPECT_EQ(target.GetName(), QString());
        EXPECT_EQ(target.GetDescription(), QString());
    }

    int answer = QMessageBox::Ok;
    DocumentProject source;
    DocumentProject target;
    Files mirror;
    QString docPath;
};

TEST_F(ProjectFileTest, SaveThenOpenRestoresMirrorAddressStampAndItemHead)
{
    const QByteArray doc = SaveSource();
    ASSERT_TRUE(boxes.empty());
    testsupport::DumpSeed("project_document", reinterpret_cast<const uint8_t*>(doc.constData()),
                          static_cast<size_t>(doc.size()));

    // Fixed head: signature, container version, item type and state, the two
    // strings (the description of 300 units takes the 0xFF form), then the
    // record: version 2100, model, address low byte first, stamp, zip length.
    platform::ByteWriter head;
    head.WriteBytes(CProjectDocument::kSignature.data(), CProjectDocument::kSignature.size());
    head.WriteBytes("\x00\x00\x01\x00", 4);
    head.WriteU32(3);
    head.WriteU64(source.GetStateWord());
    QByteArray expected = head.Data() + CountedString(source.GetName()) + CountedString(source.GetDescription());
    EXPECT_EQ(CountedString(source.GetDescription()).left(6), QByteArray("\xFF\xFE\xFF\xFF\x2C\x01", 6));
    expected += QByteArray("\x34\x08\x00\x00" "\x07\x01" "\x05\x0A\xA8\xC0" "\x78\x56\x34\x12", 14);
    ASSERT_GT(doc.size(), expected.size() + 8);
    EXPECT_EQ(doc.left(expected.size()).toHex(' '), expected.toHex(' '));
    platform::ByteReader lengthReader(doc.constData() + expected.size(), 8);
    EXPECT_EQ(lengthReader.ReadU64(), static_cast<uint64_t>(doc.size() - expected.size() - 8));
    EXPECT_EQ(doc.mid(expected.size() + 8, 2), QByteArray("PK"));
    EXPECT_FALSE(QFile::exists(source.mirrorRoot + QStringLiteral("/FlashDisk.zip")));

    target.SetModifiedFlag(1);
    EXPECT_EQ(OpenIntoTarget(docPath), docPath);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(FilesBelow(target.mirrorRoot + QStringLiteral("/FlashDisk")), mirror);
    EXPECT_TRUE(QDir(target.mirrorRoot + QStringLiteral("/FlashDisk/Empty")).exists());
    EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/FlashDisk.zip")));
    EXPECT_EQ(target.modelID, 0x0107);
    EXPECT_EQ(target.panelAddress, 0xC0A80A05u);
    EXPECT_EQ(target.stamp, 0x12345678u);
    EXPECT_EQ(target.GetName(), source.GetName());
    EXPECT_EQ(target.GetDescription(), source.GetDescription());
    EXPECT_EQ(target.IsModified(), 0);
}

TEST_F(ProjectFileTest, EmptyFlashDiskRoundTrips)
{
    QDir(source.mirrorRoot + QStringLiteral("/FlashDisk")).removeRecursively();
    QDir().mkpath(source.mirrorRoot + QStringLiteral("/FlashDisk"));
    SaveSource();
    EXPECT_EQ(OpenIntoTarget(docPath), docPath);
    EXPECT_TRUE(QDir(target.mirrorRoot + QStringLiteral("/FlashDisk")).exists());
    EXPECT_TRUE(FilesBelow(target.mirrorRoot + QStringLiteral("/FlashDisk")).empty());
    EXPECT_EQ(target.stamp, 0x12345678u);
}

TEST_F(ProjectFileTest, SaveAgainUsesTheSamePathAndKeepsNumberedBackups)
{
    TestProjectFile file;
    SetUpFile(file, &source);
    file.answers.push_back(docPath);
    std::vector<QByteArray> saved;
    for (uint32_t stamp = 1; stamp <= 4; ++stamp) {
        source.stamp = stamp;
        ASSERT_EQ(file.Save(false, 3), docPath);
        saved.push_back(ReadFile(docPath));
    }
    // Only the first save asked for a path.
    EXPECT_EQ(file.dialogFolders.size(), 1u);
    const QString base = dir.filePath(QStringLiteral("docs/project.bk"));
    EXPECT_EQ(ReadFile(base + QLatin1Char('0')), saved[2]);
    EXPECT_EQ(ReadFile(base + QLatin1Char('1')), saved[1]);
    EXPECT_EQ(ReadFile(base + QLatin1Char('2')), saved[0]);
    EXPECT_FALSE(QFile::exists(base + QLatin1Char('3')));

    // The program's own saves keep no backups; Save As always asks.
    const QString other = dir.filePath(QStringLiteral("docs/other.xrt"));
    file.answers.push_back(other);
    EXPECT_EQ(file.Save(true, 0), other);
    EXPECT_EQ(file.dialogFolders.size(), 2u);
    EXPECT_EQ(file.dialogFolders.back(), QFileInfo(docPath).absolutePath());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("docs/other.bk0"))));
    EXPECT_EQ(CAppProfile::GetString(profile::kLastestOpenPath), QFileInfo(docPath).absolutePath() + QLatin1Char('/'));
}

TEST_F(ProjectFileTest, FailedSaveLeavesThePreviousDocumentWhole)
{
    const QByteArray before = SaveSource();
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        QString path;
    };
    const Case cases[] = {
        {"mirror gone", [this] { QDir(source.mirrorRoot).removeRecursively(); }, docPath},
        {"folder missing", [] {}, dir.filePath(QStringLiteral("missing/x.xrt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        c.breakIt();
        TestProjectFile file;
        SetUpFile(file, &source);
        file.answers.push_back(c.path);
        EXPECT_EQ(file.Save(false, 0), QString());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Text(106));
        EXPECT_EQ(ReadFile(docPath), before);
        EXPECT_EQ(QDir(QFileInfo(docPath).absolutePath()).entryList(QDir::Files),
                  QStringList{QStringLiteral("project.xrt")});
    }
}

TEST_F(ProjectFileTest, HostileOrDamagedDocumentsFailCleanly)
{
    const QByteArray good = SaveSource();
    const qsizetype recordAt = good.indexOf(QByteArray("\x34\x08\x00\x00\x07\x01", 6));
    ASSERT_GT(recordAt, 0);
    const qsizetype lengthAt = recordAt + 14;
    const qsizetype zipAt = lengthAt + 8;
    auto patched = [&good](qsizetype at, const QByteArray& bytes) { return QByteArray(good).replace(at, bytes.size(), bytes); };

    // A zip whose entry climbs out of the mirror, same length as a real name.
    WriteFile(source.mirrorRoot + QStringLiteral("/FlashDisk/zz_evil.txt"), "boom");
    QByteArray hostile = SaveSource();
    hostile.replace(QByteArray("zz_evil.txt"), QByteArray("../evil.txt"));
    ASSERT_TRUE(hostile.contains("../evil.txt"));

    // The zip's check sum of one entry, in its local and its central header,
    // no longer matches its data.
    QByteArray badCrc = good;
    ASSERT_EQ(PatchEntryHeaders(badCrc, "Data\\screen_0001.dat", 14, 16, QByteArray("\xEF\xBE\xAD\xDE", 4)), 2);

    const QString tooShort = QStringLiteral("\nThe document is too short: it ends after %1 bytes");
    struct Case {
        const char* name;
        QByteArray bytes;
        uint32_t message;
        QString reason;  // what follows the message and the path
    };
    const Case cases[] = {
        {"wrong signature", patched(0, "\x7D"), 108, QStringLiteral("\nThe file is not a Farview project document.")},
        {"a text file", QByteArray("hello"), 108, QStringLiteral("\nThe file is not a Farview project document.")},
        {"empty", QByteArray(), 105, tooShort.arg(0)},
        {"shorter than the signature", good.left(10), 105, tooShort.arg(10)},
        {"container version 0x10001", patched(16, QByteArray("\x01\x00\x01\x00", 4)), 107, QString()},
        {"record version 2101", patched(recordAt, QByteArray("\x35\x08", 2)), 107, QString()},
        {"no container version", good.left(18), 105, tooShort.arg(18)},
        {"cut inside the name", good.left(40), 105, tooShort.arg(40)},
        {"cut inside the record", good.left(lengthAt + 3), 105, tooShort.arg(lengthAt + 3)},
        {"cut inside the zip", good.left(zipAt + 100), 105, tooShort.arg(zipAt + 100)},
        {"zip length past the end", patched(lengthAt, QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)), 105,
         tooShort.arg(good.size())},
        {"zip length 2^32 + real", patched(lengthAt + 4, QByteArray("\x01", 1)), 105, tooShort.arg(good.size())},
        {"zip's first entry garbled", patched(zipAt, QByteArray(64, '\x5A')), 105,
         QStringLiteral("\nThe project it holds is damaged: the entry \"property.dat\" cannot be read back whole.")},
        {"zip's end record garbled", patched(good.size() - 22, QByteArray(22, '\x5A')), 105,
         QStringLiteral("\nThe project it holds is damaged: its zip archive cannot be read.")},
        {"an entry's check sum does not match", badCrc, 105,
         QStringLiteral("\nThe project it holds is damaged: the entry \"Data\\screen_0001.dat\" cannot be read back "
                        "whole.")},
        {"zip entry leaves the mirror", hostile, 105,
         QStringLiteral("\nThe project it holds is damaged: the entry \"../evil.txt\" would be written outside the "
                        "project's folder, and was refused.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DumpSeed("project_document", reinterpret_cast<const uint8_t*>(c.bytes.constData()),
                              static_cast<size_t>(c.bytes.size()));
        boxes.clear();
        const QString path = dir.filePath(QStringLiteral("bad.xrt"));
        WriteFile(path, c.bytes);
        EXPECT_EQ(OpenIntoTarget(path), QString());
        ASSERT_EQ(boxes.size(), 1u);
        // The message names the document, so the user knows which one, and
        // what is wrong with it.
        const QString head = Text(c.message) + QStringLiteral("(") + path + QStringLiteral(")");
        if (c.reason.startsWith(tooShort.left(30)))
            EXPECT_TRUE(boxes[0].text.startsWith(head + c.reason + QStringLiteral(", before")))
                << boxes[0].text.toStdString();
        else
            EXPECT_EQ(boxes[0].text, head + c.reason) << boxes[0].text.toStdString();
        ExpectTargetUntouched();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
        EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/evil.txt")));
        EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/FlashDisk.zip")));
    }

    // Every shorter prefix of a good document fails the same clean way.
    for (qsizetype n = 0; n < good.size(); n += (n < zipAt ? 1 : 997)) {
        boxes.clear();
        const QString path = dir.filePath(QStringLiteral("cut.xrt"));
        WriteFile(path, good.left(n));
        ASSERT_EQ(OpenIntoTarget(path), QString()) << n;
        ASSERT_EQ(boxes.size(), 1u) << n;
    }
    ExpectTargetUntouched();
}

// A document as an earlier build saved it, with a flash disk larger than any
// panel's (this build refuses to save one): its zip declares the size.
TEST_F(ProjectFileTest, AMirrorLargerThanAnyFlashDiskIsRefused)
{
    WriteFile(source.mirrorRoot + QStringLiteral("/FlashDisk/zeros.bin"),
              QByteArray(1 << 20, '\0'));
    QByteArray document = SaveSource();
    ASSERT_LT(document.size(), 4 << 20);
    // The uncompressed size, in the local and in the central header.
    const uint32_t declared = qToLittleEndian(uint32_t(CStorageManager::kLargestFlashBytes) + 1);
    const QByteArray size(reinterpret_cast<const char*>(&declared), sizeof declared);
    ASSERT_EQ(PatchEntryHeaders(document, "zeros.bin", 22, 24, size), 2);
    WriteFile(docPath, document);

    testsupport::DebugLines lines;
    EXPECT_EQ(OpenIntoTarget(docPath), QString());
    ASSERT_EQ(boxes.size(), 1u);
    // The message says why, with the cap.
    EXPECT_TRUE(boxes[0].text.startsWith(Text(105) + QStringLiteral("(") + docPath + QStringLiteral(")\n")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("more than 128 MiB")) << boxes[0].text.toStdString();
    // Refused on the sizes the zip declares, before anything was written.
    const QString log = lines.Lines().join("\n");
    EXPECT_TRUE(log.contains("bytes unpacked, more than")) << log.toStdString();
    EXPECT_FALSE(log.contains("past the room")) << log.toStdString();
    ExpectTargetUntouched();
    EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/FlashDisk/zeros.bin")));
    EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/FlashDisk.zip")));
}

// A zip whose headers understate what an entry unpacks to passes the check
// of the declared sizes; the entry is stopped at what it declares, not after
// the room of a whole flash disk was written, and the message says so.
TEST_F(ProjectFileTest, AnEntryThatUnpacksPastWhatItDeclaresIsStoppedThere)
{
    WriteFile(source.mirrorRoot + QStringLiteral("/FlashDisk/zeros.bin"), QByteArray(1 << 20, '\0'));
    QByteArray document = SaveSource();
    // Both size fields, in the local and in the central header, say 5 bytes.
    ASSERT_EQ(PatchEntryHeaders(document, "zeros.bin", 22, 24, QByteArray("\x05\x00\x00\x00", 4)), 2);
    WriteFile(docPath, document);
    testsupport::DumpSeed("project_document", reinterpret_cast<const uint8_t*>(document.constData()),
                          static_cast<size_t>(document.size()));

    testsupport::DebugLines lines;
    EXPECT_EQ(OpenIntoTarget(docPath), QString());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(105) + QStringLiteral("(") + docPath +
                                 QStringLiteral(")\nThe project it holds is too large: the entry \"zeros.bin\" "
                                                "unpacks to more than the 5 bytes the document gives it; nothing of "
                                                "it was unpacked."));
    const QString log = lines.Lines().join("\n");
    EXPECT_TRUE(log.contains("\"zeros.bin\" unpacks to more than the 5 bytes it declares")) << log.toStdString();
    EXPECT_FALSE(log.contains("past the room")) << log.toStdString();
    ExpectTargetUntouched();
    EXPECT_TRUE(FilesBelow(target.mirrorRoot + QStringLiteral("/FlashDisk")).empty());
    EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/FlashDisk.zip")));
}

// Where the record's flash-disk zip ends in a document.
qsizetype FlashZipEnd(const QByteArray& document)
{
    const qsizetype recordAt = document.indexOf(QByteArray("\x34\x08\x00\x00\x07\x01", 6));
    if (recordAt < 0)
        return -1;
    platform::ByteReader length(document.constData() + recordAt + 14, 8);
    return recordAt + 22 + static_cast<qsizetype>(length.ReadU64());
}

// What a session wrote beside the flash disk (a recipe file saved on the
// storage card, a backup on a USB stick, an empty storage) is kept by the
// document after the flash disk's zip and is back in its place after an
// open. The document up to the end of that zip is what earlier builds write
// and read: it opens as it always did, with the flash disk alone.
TEST_F(ProjectFileTest, TheStoragesBesideTheFlashDiskAreKeptAfterItsZipAndComeBack)
{
    const Files storages = {
        {QStringLiteral("Storage Card/Nim_Recipe/Fvr00001.CSV"), QByteArray("1,25,25,35\r\n")},
        {QStringLiteral("Storage Card/Nim_UserImage/Green lamp.bmp"), QByteArray(3000, 'G')},
        {QStringLiteral("USB Storage/Logging/line1/day.csv"), QByteArray("time,value\r\n")},
    };
    for (const auto& [name, bytes] : storages)
        WriteFile(source.mirrorRoot + QLatin1Char('/') + name, bytes);
    QDir().mkpath(source.mirrorRoot + QStringLiteral("/SD Storage"));
    const QByteArray doc = SaveSource();
    testsupport::DumpSeed("project_document", reinterpret_cast<const uint8_t*>(doc.constData()),
                          static_cast<size_t>(doc.size()));
    const qsizetype flashEnd = FlashZipEnd(doc);
    ASSERT_GT(flashEnd, 0);
    EXPECT_FALSE(doc.left(flashEnd).contains("Nim_Recipe"))
        << "the flash disk's zip holds the flash disk only";
    EXPECT_EQ(doc.mid(flashEnd, 16), QByteArray("Farview storages"));
    platform::ByteReader length(doc.constData() + flashEnd + 16, 8);
    EXPECT_EQ(length.ReadU64(), static_cast<uint64_t>(doc.size() - flashEnd - 24));
    EXPECT_EQ(
        QDir(source.mirrorRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("FlashDisk"), QStringLiteral("SD Storage"),
                     QStringLiteral("Storage Card"), QStringLiteral("USB Storage")}))
        << "no zip left beside the mirror";

    EXPECT_EQ(OpenIntoTarget(docPath), docPath);
    EXPECT_TRUE(boxes.empty());
    Files expected = storages;
    for (const auto& [name, bytes] : mirror)
        expected[QStringLiteral("FlashDisk/") + name] = bytes;
    EXPECT_EQ(FilesBelow(target.mirrorRoot), expected);
    EXPECT_EQ(
        QDir(target.mirrorRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("FlashDisk"), QStringLiteral("SD Storage"),
                     QStringLiteral("Storage Card"), QStringLiteral("USB Storage")}));
    EXPECT_EQ(target.stamp, 0x12345678u);

    // Saved again from the opened mirror and opened once more, they are
    // still there; and the earlier form of the document (the same without
    // what follows the flash disk's zip) opens with the flash disk alone.
    const QString again = dir.filePath(QStringLiteral("docs/again.xrt"));
    TestProjectFile saver;
    SetUpFile(saver, &target);
    saver.answers.push_back(again);
    ASSERT_EQ(saver.Save(false, 0), again);
    const QString earlier = dir.filePath(QStringLiteral("docs/earlier.xrt"));
    WriteFile(earlier, doc.left(flashEnd));
    Files flashOnly;
    for (const auto& [name, bytes] : mirror)
        flashOnly[QStringLiteral("FlashDisk/") + name] = bytes;
    for (const auto& [path, files] : {std::pair{again, expected}, std::pair{earlier, flashOnly}}) {
        SCOPED_TRACE(path.toStdString());
        DocumentProject reopened;
        reopened.mirrorRoot = dir.filePath(QStringLiteral("mirror-") + QFileInfo(path).baseName());
        QDir().mkpath(reopened.mirrorRoot);
        TestProjectFile opener;
        SetUpFile(opener, &reopened);
        EXPECT_EQ(opener.Open(path), path);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(FilesBelow(reopened.mirrorRoot), files);
        EXPECT_EQ(reopened.stamp, 0x12345678u);
    }
}

// After the flash disk's zip: a tail that is not the storages' (left by a
// writer that does not shorten the file) is ignored; a "FlashDisk" or a
// plain file among the storages is left out, so the flash disk is the one
// its own zip holds. A storages' part that is cut short, damaged, leads out
// of the mirror or unpacks past what a document keeps of the storages (as
// an earlier build could write) costs the storages alone: the project opens
// with its flash disk and identity, and the message names the storages and
// says why.
TEST_F(ProjectFileTest, WhatFollowsTheFlashDisksZipIsReadOnlyWhenItIsTheStorages)
{
    const QByteArray flashOnly = SaveSource();
    ASSERT_EQ(FlashZipEnd(flashOnly), flashOnly.size());
    // A storages' zip made by hand, entries relative to the mirror's root.
    const QString made = dir.filePath(QStringLiteral("made"));
    WriteFile(made + QStringLiteral("/FlashDisk/property.dat"), "not the flash disk's");
    WriteFile(made + QStringLiteral("/Storage Card/Nim_Recipe/Fvr00001.CSV"), "1,25,25,35\r\n");
    WriteFile(made + QStringLiteral("/Storage Card/zz_evil.txt"), "boom");
    WriteFile(made + QStringLiteral("/USB Storage/Logging/day.csv"), "time,value\r\n");
    const QString zipPath = dir.filePath(QStringLiteral("storages.zip"));
    ASSERT_EQ(_ZipFolders(zipPath, made,
                          {QStringLiteral("FlashDisk"), QStringLiteral("Storage Card"),
                           QStringLiteral("USB Storage")}),
              zipPath);
    const QByteArray zip = ReadFile(zipPath);
    auto withStorages = [&flashOnly](const QByteArray& zipBytes) {
        platform::ByteWriter w;
        w.WriteU64(static_cast<uint64_t>(zipBytes.size()));
        return flashOnly + QByteArray("Farview storages") + w.Data() + zipBytes;
    };
    QByteArray hostileZip = zip;
    hostileZip.replace(QByteArray("zz_evil.txt"), QByteArray("../evil.txt"));
    QByteArray plainFile = zip;
    plainFile.replace(QByteArray("Storage Card\\zz_evil.txt"),
                      QByteArray("Storage Card.zz_evil.txt"));
    QByteArray badCrc = zip;
    ASSERT_EQ(PatchEntryHeaders(badCrc, "Storage Card\\Nim_Recipe\\Fvr00001.CSV", 14, 16,
                                QByteArray("\xEF\xBE\xAD\xDE", 4)),
              2);
    // What an earlier build wrote of storages past the bound: the zip
    // declares more than a document keeps of them.
    QByteArray pastTheBound = zip;
    platform::ByteWriter past;
    past.WriteU32(static_cast<uint32_t>(CProjectRecord::kStorageBytes + 1));
    ASSERT_EQ(PatchEntryHeaders(pastTheBound, "USB Storage\\Logging\\day.csv", 22, 24, past.Data()),
              2);

    // What follows "Opened <path>, but without ".
    const QString both = QStringLiteral(
        "the storages kept beside its flash disk: \"Storage Card\", \"USB Storage\".\nThe "
        "storages' part of the document ");
    const QString unnamed = QStringLiteral(
        "the storages kept beside its flash disk.\nThe storages' part of the document ");
    const QString cutShort = QStringLiteral(
        "is cut short: the document may have been cut off while it was copied or "
        "saved.");
    const QString staysAsItIs =
        QStringLiteral("\nSave asks for a new name, so that this document stays as it is.");
    const QStringList allStorages{QStringLiteral("Storage Card/Nim_Recipe/Fvr00001.CSV"),
                                  QStringLiteral("Storage Card/zz_evil.txt"),
                                  QStringLiteral("USB Storage/Logging/day.csv")};
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;        // what follows "Opened <path>, but without "; empty: no message
        QStringList storages;  // the files beside the flash disk after the open
    };
    const Case cases[] = {
        {"a tail of a few bytes", flashOnly + QByteArray("\0\1\2", 3), QString(), {}},
        {"a tail of an older, longer document", flashOnly + QByteArray(4000, 'T'), QString(), {}},
        {"the storages", withStorages(zip), QString(), allStorages},
        {"a plain file among them",
         withStorages(plainFile),
         QString(),
         {QStringLiteral("Storage Card/Nim_Recipe/Fvr00001.CSV"),
          QStringLiteral("USB Storage/Logging/day.csv")}},
        {"cut inside their length",
         flashOnly + QByteArray("Farview storages\x10\x00", 18),
         unnamed + cutShort + staysAsItIs,
         {}},
        {"cut inside their zip",
         withStorages(zip).chopped(10),
         unnamed + cutShort + staysAsItIs,
         {}},
        {"their zip garbled",
         withStorages(QByteArray(zip.size(), '\x5A')),
         unnamed + QStringLiteral("is damaged: its zip archive cannot be read.") + staysAsItIs,
         {}},
        // A damaged file costs only itself: the rest of the storages opens.
        {"an entry's check sum does not match",
         withStorages(badCrc),
         QStringLiteral("these files of the storages kept beside its flash disk: their entries "
                        "in the document are damaged and cannot be read back whole. The rest of "
                        "the storages opened.\n\n\"Storage Card\\Nim_Recipe\\Fvr00001.CSV\"\n") +
             staysAsItIs,
         {QStringLiteral("Storage Card/zz_evil.txt"),
          QStringLiteral("USB Storage/Logging/day.csv")}},
        {"an entry leaves the mirror",
         withStorages(hostileZip),
         both +
             QStringLiteral(
                 "is damaged: the entry \"Storage Card\\../evil.txt\" would be written outside the "
                 "project's folder, and was refused.") +
             staysAsItIs,
         {}},
        {"they declare more than a document keeps",
         withStorages(pastTheBound),
         both +
             QStringLiteral(
                 "would unpack to more than 128 MiB, more than a document keeps of the storages; "
                 "nothing of it was unpacked.") +
             staysAsItIs,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DumpSeed("project_document",
                              reinterpret_cast<const uint8_t*>(c.bytes.constData()),
                              static_cast<size_t>(c.bytes.size()));
        boxes.clear();
        DocumentProject opened;
        opened.mirrorRoot = dir.filePath(QStringLiteral("open-%1").arg(&c - cases));
        QDir().mkpath(opened.mirrorRoot);
        const QString path = dir.filePath(QStringLiteral("tail.xrt"));
        WriteFile(path, c.bytes);
        TestProjectFile file;
        SetUpFile(file, &opened);
        // The project opens whatever became of the storages.
        EXPECT_EQ(file.Open(path), path);
        EXPECT_EQ(opened.stamp, 0x12345678u);
        EXPECT_EQ(FilesBelow(opened.mirrorRoot + QStringLiteral("/FlashDisk")), mirror);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      QStringLiteral("Opened %1, but without ").arg(path) + c.reason);
            EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        }
        // What opened without part of it is saved under a new name.
        EXPECT_EQ(file.IsMustSaveAs(), !c.reason.isEmpty());
        Files besides = FilesBelow(opened.mirrorRoot);
        std::erase_if(besides, [](const auto& entry) {
            return entry.first.startsWith(QStringLiteral("FlashDisk/"));
        });
        QStringList names;
        for (const auto& entry : besides)
            names << entry.first;
        EXPECT_EQ(names, c.storages);
        if (c.storages.isEmpty())
            EXPECT_EQ(QDir(opened.mirrorRoot)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("FlashDisk")})
                << "nothing of the storages, no working files";
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
        EXPECT_FALSE(QFile::exists(opened.mirrorRoot + QStringLiteral("/evil.txt")));
    }
}

// A file system with the room a test gives it, while it lives.
class GivenFreeSpace {
public:
    explicit GivenFreeSpace(int64_t bytes) { kadkit::SetFreeSpaceForTesting(bytes); }
    ~GivenFreeSpace() { kadkit::SetFreeSpaceForTesting(-1); }
    GivenFreeSpace(const GivenFreeSpace&) = delete;
    GivenFreeSpace& operator=(const GivenFreeSpace&) = delete;
};

// A document that opened without part of its storages is never saved over
// with less unasked. Two ways in: a damaged log file among the storages
// (the recipe file beside it opens all the same), and storages that do not
// fit the room the mirror's disk has. Save asks for a name; a cancel saves
// nothing; the document's own name asks first, saying what it would lose,
// and No leaves it as it was; a new name takes the session, and Save goes
// on there without asking. Yes to the question saves over it.
TEST_F(ProjectFileTest, ADocumentOpenedWithoutPartOfItsStoragesIsNeverSavedOverWithLessUnasked)
{
    const QByteArray recipe("1,25,25,35\r\n");
    WriteFile(source.mirrorRoot + QStringLiteral("/Storage Card/Nim_Recipe/Fvr00001.CSV"), recipe);
    // More than the small disk below has room for, unpacked.
    WriteFile(source.mirrorRoot + QStringLiteral("/USB Storage/Logging/day 1.csv"),
              QByteArray(2 << 20, 'L'));
    const QByteArray whole = SaveSource();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    QByteArray damaged = whole;
    ASSERT_EQ(PatchEntryHeaders(damaged, "USB Storage\\Logging\\day 1.csv", 14, 16,
                                QByteArray("\xEF\xBE\xAD\xDE", 4)),
              2);

    const QString keep =
        QStringLiteral("\nSave asks for a new name, so that this document stays as it is.");
    struct Case {
        const char* name;
        QByteArray bytes;
        int64_t freeSpace;  // negative: the disk's own
        QString said;       // after "Opened <path>, but without "; %1: the mirror's root
        QString lost;       // what the question before saving over it names
        bool recipeOpens;
    };
    const Case cases[] = {
        {"a damaged log file", damaged, -1,
         QStringLiteral("these files of the storages kept beside its flash disk: their entries "
                        "in the document are damaged and cannot be read back whole. The rest of "
                        "the storages opened.\n\n\"USB Storage\\Logging\\day 1.csv\"\n") +
             keep,
         QStringLiteral("a damaged file of its storages"), true},
        {"storages larger than the disk's room", whole,
         // The disk keeps a margin of 16 MiB free: 1 MiB is left for the mirror.
         (16 << 20) + (1 << 20),
         QStringLiteral("the storages kept beside its flash disk: \"Storage Card\", \"USB "
                        "Storage\".\nThe storages' part of the document would unpack to more "
                        "than the 1 MiB the disk of the folder %1 has room for; nothing of it was "
                        "unpacked.") +
             keep,
         QStringLiteral("the storages kept beside its flash disk: \"Storage Card\", \"USB "
                        "Storage\""),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(&c - cases);
        const QString path = dir.filePath(QStringLiteral("docs/opened-%1.xrt").arg(n));
        WriteFile(path, c.bytes);
        DocumentProject opened;
        opened.mirrorRoot = dir.filePath(QStringLiteral("opened-%1").arg(n));
        QDir().mkpath(opened.mirrorRoot);
        TestProjectFile file;
        SetUpFile(file, &opened);
        boxes.clear();
        {
            const GivenFreeSpace disk(c.freeSpace);
            ASSERT_EQ(file.Open(path), path);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Opened %1, but without ").arg(path) +
                                     c.said.arg(opened.mirrorRoot));
        EXPECT_EQ(
            ReadFile(opened.mirrorRoot + QStringLiteral("/Storage Card/Nim_Recipe/Fvr00001.CSV")),
            c.recipeOpens ? recipe : QByteArray());
        EXPECT_FALSE(
            QFile::exists(opened.mirrorRoot + QStringLiteral("/USB Storage/Logging/day 1.csv")));

        // Save asks for a name; cancelled, nothing is saved.
        boxes.clear();
        EXPECT_EQ(file.Save(false, 0), QString());
        EXPECT_EQ(file.dialogFolders.size(), 1u);
        EXPECT_TRUE(boxes.empty());
        // The document's own name: the question says what it would lose.
        answer = QMessageBox::No;
        file.answers.push_back(path);
        EXPECT_EQ(file.Save(false, 0), QString());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        EXPECT_EQ(boxes[0].text,
                  QStringLiteral("Save over %1?\nIt opened without %2. Saved over, the document "
                                 "loses for good what it opened without; saved under a new name, "
                                 "it stays as it is.")
                      .arg(path, c.lost));
        EXPECT_EQ(ReadFile(path), c.bytes);

        // A new name takes the session; the document stays as it was, and
        // Save goes on under the new name without asking.
        const QString other = dir.filePath(QStringLiteral("docs/other-%1.xrt").arg(n));
        file.answers.push_back(other);
        boxes.clear();
        EXPECT_EQ(file.Save(false, 0), other);
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        EXPECT_FALSE(file.IsMustSaveAs());
        EXPECT_EQ(file.Save(false, 0), other);
        EXPECT_EQ(file.dialogFolders.size(), 3u);
        EXPECT_EQ(ReadFile(path), c.bytes);

        // Yes to the question saves over it, with what the session holds.
        TestProjectFile again;
        SetUpFile(again, &opened);
        {
            const GivenFreeSpace disk(c.freeSpace);
            ASSERT_EQ(again.Open(path), path);
        }
        answer = QMessageBox::Yes;
        again.answers.push_back(path);
        boxes.clear();
        EXPECT_EQ(again.Save(false, 0), path);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        EXPECT_NE(ReadFile(path), c.bytes);
        EXPECT_FALSE(again.IsMustSaveAs());
    }
}

void WriteSparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.resize(size));
}

// One bound for the storages at both ends: a save keeps the files of the
// storages that fit into what a document keeps of them, in the zip's order,
// and leaves out each file that would not fit, naming it with its size in
// the save's message and in the log; what it kept fills the bound to the
// byte and opens again, whole.
TEST_F(ProjectFileTest, AStorageFileThatWouldPassTheBoundIsLeftOutAtSaveAndTheRestOpensAgain)
{
    const qint64 bound = qint64(CProjectRecord::kStorageBytes);
    const QByteArray recipe("1,25,25,35\r\n");
    WriteFile(source.mirrorRoot + QStringLiteral("/Storage Card/Nim_Recipe/Fvr00001.CSV"), recipe);
    // Sparse files of zeros: no room on disk, and what is left out is never read.
    const QString images = source.mirrorRoot + QStringLiteral("/Storage Card/Nim_UserImage/");
    WriteSparse(images + QStringLiteral("a line.bmp"), bound - recipe.size() - 100);
    WriteSparse(images + QStringLiteral("b line.bmp"), 101);
    WriteSparse(images + QStringLiteral("c line.bmp"), 100);
    WriteSparse(source.mirrorRoot + QStringLiteral("/USB Storage/backup.bin"), 1);
    WriteFile(source.mirrorRoot + QStringLiteral("/USB Storage/empty.txt"), QByteArray());
    // More files left out than the message lists.
    QStringList logs;
    for (int day = 1; day <= 11; ++day) {
        logs
            << QStringLiteral("USB Storage\\Logging\\day %1.csv").arg(day, 2, 10, QLatin1Char('0'));
        WriteFile(source.mirrorRoot + QLatin1Char('/') + QString(logs.back()).replace(u'\\', u'/'),
                  "time,value\r\n");
    }

    testsupport::DebugLines lines;
    // The box as the user reads it: the first ten files in its text, and
    // every one behind Show Details.
    QByteArray doc;
    const ShownBox shown = ReadBoxOf([&] { doc = SaveSource(); }, Answers());
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    QStringList every{QStringLiteral("Storage Card\\Nim_UserImage\\b line.bmp (101 bytes)"),
                      QStringLiteral("USB Storage\\backup.bin (1 byte)")};
    for (const QString& log : logs)
        every << log + QStringLiteral(" (12 bytes)");
    EXPECT_EQ(shown.text,
              QStringLiteral(
                  "Saved %1, but these files of the storages beside the flash disk were left out "
                  "of it: a document keeps no more than 128 MiB of the storages, and they would "
                  "not fit.\n\n")
                      .arg(docPath) +
                  every.mid(0, 10).join(u'\n') +
                  QStringLiteral("\nand 3 more: Show Details lists every one."));
    EXPECT_EQ(shown.details, every.join(u'\n'));
    const QString log = lines.Lines().join("\n");
    for (const QString& name :
         QStringList{QStringLiteral("Storage Card\\Nim_UserImage\\b line.bmp"),
                     QStringLiteral("USB Storage\\backup.bin")} +
             logs)
        EXPECT_TRUE(log.contains("\"" + name + "\" (")) << name.toStdString();
    EXPECT_LT(doc.size(), 4 << 20) << "zeros pack small";

    boxes.clear();
    EXPECT_EQ(OpenIntoTarget(docPath), docPath);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(ReadFile(target.mirrorRoot + QStringLiteral("/Storage Card/Nim_Recipe/Fvr00001.CSV")),
              recipe);
    const QString opened = target.mirrorRoot + QStringLiteral("/Storage Card/Nim_UserImage/");
    EXPECT_EQ(QFileInfo(opened + QStringLiteral("a line.bmp")).size(), bound - recipe.size() - 100);
    EXPECT_EQ(QFileInfo(opened + QStringLiteral("c line.bmp")).size(), 100);
    EXPECT_FALSE(QFile::exists(opened + QStringLiteral("b line.bmp")));
    EXPECT_FALSE(QFile::exists(target.mirrorRoot + QStringLiteral("/USB Storage/backup.bin")));
    EXPECT_TRUE(QFileInfo(target.mirrorRoot + QStringLiteral("/USB Storage/empty.txt")).isFile());
    EXPECT_EQ(target.stamp, 0x12345678u);
}

// The flash disk has one bound at both ends too: a flash disk that fills
// what a document's flash disk may unpack to, to the byte, saves and opens
// again; one byte more, and the save is refused, naming the file past the
// bound, and the document saved before stays as it was. No file of the
// project is ever left out of a saved document.
TEST_F(ProjectFileTest, AFlashDiskLargerThanADocumentOpensIsNotSavedAndTheEarlierDocumentStays)
{
    qint64 taken = 0;
    for (const auto& [name, bytes] : mirror)
        taken += bytes.size();
    const QString logging = source.mirrorRoot + QStringLiteral("/FlashDisk/Logging/");
    WriteSparse(logging + QStringLiteral("day 1.csv"),
                qint64(CStorageManager::kLargestFlashBytes) - taken);
    const QByteArray saved = SaveSource();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(OpenIntoTarget(docPath), docPath);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(QFileInfo(target.mirrorRoot + QStringLiteral("/FlashDisk/Logging/day 1.csv")).size(),
              qint64(CStorageManager::kLargestFlashBytes) - taken);

    WriteFile(logging + QStringLiteral("day 2.csv"), "t\r\n");
    testsupport::DebugLines lines;
    TestProjectFile file;
    SetUpFile(file, &source);
    file.answers.push_back(docPath);
    EXPECT_EQ(file.Save(false, 0), QString());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral(
                  "%1 was not saved: this session's copy of the panel's flash disk holds more "
                  "than 128 MiB, more than any panel's flash disk holds, and a document that "
                  "large would not open again. The document on disk, if there is one, is as it "
                  "was. These files of the flash disk would not fit:\n\n"
                  "FlashDisk\\Logging\\day 2.csv (3 bytes)")
                  .arg(docPath));
    EXPECT_TRUE(lines.Lines().join("\n").contains("\"Logging\\day 2.csv\" (3 bytes)"));
    EXPECT_EQ(ReadFile(docPath), saved);
}

// The record's own working files (the flash disk's zip, the storages' zip,
// the storages being unpacked) never meet a storage, whatever its name, as
// an earlier build's once did: storages named like those of this build or
// an earlier one are saved, opened, and saved and opened again.
TEST_F(ProjectFileTest, StoragesNamedLikeTheRecordsWorkingFilesSaveAndOpenAgain)
{
    const QStringList names{QStringLiteral(".document storages"),
                            QStringLiteral(".document storages.zip"),
                            QStringLiteral(".document-AbC123"),
                            QStringLiteral("FlashDisk.zip"), QStringLiteral("storages"),
                            QStringLiteral("storages.zip")};
    Files storages;
    for (const QString& name : names)
        storages[name + QStringLiteral("/Nim_Recipe/Fvr00001.CSV")] = name.toUtf8();
    for (const auto& [name, bytes] : storages)
        WriteFile(source.mirrorRoot + QLatin1Char('/') + name, bytes);
    Files expected = storages;
    for (const auto& [name, bytes] : mirror)
        expected[QStringLiteral("FlashDisk/") + name] = bytes;

    SaveSource();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(FilesBelow(source.mirrorRoot), expected) << "the save took nothing away";
    EXPECT_EQ(OpenIntoTarget(docPath), docPath);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(FilesBelow(target.mirrorRoot), expected);

    // The opened session saves again, and that document opens whole.
    const QString again = dir.filePath(QStringLiteral("docs/again.xrt"));
    TestProjectFile saver;
    SetUpFile(saver, &target);
    saver.answers.push_back(again);
    EXPECT_EQ(saver.Save(false, 0), again);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    DocumentProject reopened;
    reopened.mirrorRoot = dir.filePath(QStringLiteral("mirrorC"));
    QDir().mkpath(reopened.mirrorRoot);
    TestProjectFile opener;
    SetUpFile(opener, &reopened);
    EXPECT_EQ(opener.Open(again), again);
    EXPECT_EQ(FilesBelow(reopened.mirrorRoot), expected);
}

TEST_F(ProjectFileTest, MissingOrUnreadableFiles)
{
    const QString missing = dir.filePath(QStringLiteral("none.xrt"));
    EXPECT_EQ(OpenIntoTarget(missing), QString());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(101) + QStringLiteral("(") + missing + QStringLiteral(")"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);

    // Cancelling the open dialog shows nothing.
    boxes.clear();
    TestProjectFile file;
    SetUpFile(file, &target);
    EXPECT_EQ(file.Open(QString()), QString());
    EXPECT_TRUE(boxes.empty());

    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the super-user";
    SaveSource();
    QFile::setPermissions(docPath, QFile::ReadOwner);
    boxes.clear();
    answer = QMessageBox::No;
    EXPECT_EQ(OpenIntoTarget(docPath), QString());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(102));
    ExpectTargetUntouched();

    answer = QMessageBox::Yes;
    TestProjectFile readOnly;
    SetUpFile(readOnly, &target);
    EXPECT_EQ(readOnly.Open(docPath), docPath);
    EXPECT_TRUE(readOnly.IsMustSaveAs());
    EXPECT_EQ(target.stamp, 0x12345678u);
    // The next save asks for a new name.
    const QString copy = dir.filePath(QStringLiteral("docs/copy.xrt"));
    readOnly.answers.push_back(copy);
    EXPECT_EQ(readOnly.Save(false, 0), copy);
    EXPECT_EQ(readOnly.dialogFolders.size(), 1u);
    EXPECT_FALSE(readOnly.IsMustSaveAs());
}

}  // namespace
