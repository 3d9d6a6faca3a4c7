/*
 * Checks CEncryption's file, buffer and text-conversion functions. The fixture maps panel paths to
 * local files in a mirror directory and diverts debug output into m_log, so a test can compare
 * return code, remaining files and logged lines after a call. Most tests write a source file, run
 * EncryptFileW or DecryptFileW and read the target back; the buffer test repeats the known vectors
 * without touching the disk. Sealed data is a body of whole 8-byte blocks followed by one ASCII
 * digit giving the number of padding bytes.
 */
#include "kernit/security/Encryption.h"

#include "kernit/storage/PanelPath.h"
#include "kernit/tests/MirrorFixture.h"

#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Plays two parts: the key behind the known sealed bytes, and the value RemoteUserKey() must
// return while no setting exists. Changing it invalidates both hex tables.
const QString kRemoteUserKey = QStringLiteral("QORVUMBEDKAYWFHJZTCQIN");

class EncryptionTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        // The sink captures this fixture, so it must be replaced again before m_log is destroyed;
        // TearDown does that first.
        m_oldSink = platform::SetDebugSink([this](const QString& line) { m_log << line; });
    }
    void TearDown() override
    {
        platform::SetDebugSink(m_oldSink);
        MirrorTest::TearDown();
    }

    // The panel path text of a file in the mirror, as callers pass them.
    QString Path(const char* name) const { return Panel(QStringLiteral("\\") + QLatin1String(name)); }

    // WriteOnly truncates, so writing a name again replaces its old content. A failed ASSERT
    // leaves only this helper: the calling test runs on with the failure recorded.
    void Write(const QString& panelPath, const QByteArray& bytes) const
    {
        QFile file(CPanelPath::ToLocal(panelPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The marker text keeps a file that cannot be opened distinct from an empty one, which is a
    // valid result here.
    static QByteArray Read(const QString& panelPath)
    {
        QFile file(CPanelPath::ToLocal(panelPath));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Nothing but the named files is left in the mirror (no temporaries).
    QStringList Files() const { return QDir(m_root).entryList(QDir::Files, QDir::Name); }

    // Grows for the whole test unless cleared; a test that counts the lines of one call has to
    // clear it first.
    QStringList m_log;
    platform::DebugSink m_oldSink;
};

}  // namespace

TEST_F(EncryptionTest, PadsToWholeBlocksWithATrailerAndRoundTrips)
{
    // Padding fills the last 8-byte block and the trailer adds one byte. Length 13 takes 3 padding
    // bytes: 16 + 1 = 17, trailer '3'. Length 16 is already whole, so no extra block is added, and
    // length 0 leaves the trailer alone.
    const struct {
        int length;
        int encryptedLength;
        char trailer;
    } cases[] = {{16, 17, '0'}, {13, 17, '3'}, {0, 1, '0'}, {1, 9, '7'}, {8, 9, '0'}, {100, 105, '4'}};
    for (const auto& c : cases) {
        QByteArray plain;
        // The values wrap at 256 (i = 7 gives 270, stored as 14), so the data is not limited to
        // printable text.
        for (int i = 0; i < c.length; ++i)
            plain.append(char(i * 37 + 11));
        Write(Path("plain"), plain);
        // From the second case on both outputs already exist, so the calls must also replace
        // longer content: the third case puts 1 byte where 17 were.
        ASSERT_EQ(CEncryption::EncryptFileW(Path("plain"), Path("sealed"), QStringLiteral("doc-key")), 0u);
        const QByteArray sealed = Read(Path("sealed"));
        EXPECT_EQ(sealed.size(), c.encryptedLength) << c.length;
        EXPECT_EQ(sealed.back(), c.trailer) << c.length;
        ASSERT_EQ(CEncryption::DecryptFileW(Path("sealed"), Path("opened"), QStringLiteral("doc-key")), 0u);
        EXPECT_EQ(Read(Path("opened")), plain) << c.length;
    }
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("opened"), QStringLiteral("plain"), QStringLiteral("sealed")}));
}

// The bytes a panel writes and reads (zero padding bytes), computed from the
// cipher's definition by an independent implementation.
TEST_F(EncryptionTest, KnownEncryptedFiles)
{
    // The last hex pair is the trailer as ASCII: 30 is '0' for the 16-byte text, 33 is '3' for the
    // 13-byte one.
    const struct {
        const char* plain;
        const char* sealedHex;
    } cases[] = {
        {"0123456789ABCDEF", "d6e9c3d67be98a98b7831680e8e5de2030"},
        {"Hello, panel!", "8008f23497c88fa6349ee0416c64544433"},
    };
    for (const auto& c : cases) {
        Write(Path("plain"), QByteArray(c.plain));
        ASSERT_EQ(CEncryption::EncryptFileW(Path("plain"), Path("sealed"), kRemoteUserKey), 0u);
        EXPECT_EQ(Read(Path("sealed")).toHex(), QByteArray(c.sealedHex)) << c.plain;
        // Decryption starts from the table's bytes, not from what EncryptFileW just wrote, so
        // matching errors in both directions cannot cancel out.
        Write(Path("sealed"), QByteArray::fromHex(c.sealedHex));
        ASSERT_EQ(CEncryption::DecryptFileW(Path("sealed"), Path("opened"), kRemoteUserKey), 0u);
        EXPECT_EQ(Read(Path("opened")), QByteArray(c.plain));
    }
}

TEST_F(EncryptionTest, KeysTheCipherCannotTakeAreRefusedBeforeAnythingIsTouched)
{
    Write(Path("plain"), QByteArray("some plain text"));
    Write(Path("sealed"), QByteArray(17, 'x'));
    // One key is too short at 3 characters, one too long at 57, and one has four letters outside
    // Latin-1.
    const QString refused[] = {QStringLiteral("abc"), QString(57, QLatin1Char('k')),
                               QString::fromUtf8("\u043a\u043b\u044e\u0447")};
    for (const QString& key : refused) {
        // Written anew for each key, so damage done under one key is not blamed on the next.
        Write(Path("target"), QByteArray("earlier target"));
        EXPECT_NE(CEncryption::EncryptFileW(Path("plain"), Path("target"), key), 0u) << key.size();
        EXPECT_NE(CEncryption::DecryptFileW(Path("sealed"), Path("target"), key), 0u) << key.size();
        EXPECT_EQ(Read(Path("target")), QByteArray("earlier target"));
        for (const QString& line : std::as_const(m_log))
            EXPECT_FALSE(line.contains(key)) << "a key reached the log";
    }
    // The empty key stays out of the loop because QString::contains() finds an empty text in any
    // line, which would fail the log check. Encryption has its own code for it.
    EXPECT_EQ(CEncryption::EncryptFileW(Path("plain"), Path("target"), QString()), CEncryption::kEmptyKey);
    EXPECT_NE(CEncryption::DecryptFileW(Path("sealed"), Path("target"), QString()), 0u);
    EXPECT_EQ(Read(Path("target")), QByteArray("earlier target"));
    EXPECT_EQ(Files().size(), 3);
}

TEST_F(EncryptionTest, MalformedEncryptedFilesFailWithoutWriting)
{
    QByteArray twoBlocks(16, '\x5A');
    // Each entry sits just past a limit: '8' and '/' are the ASCII neighbours of '0' to '7', and 7
    // and 9 bytes lie either side of one block. A lone "3" claims padding that no body holds,
    // whereas a lone "0" would be a sealed empty file.
    const struct {
        const char* what;
        QByteArray file;
        uint32_t code;
    } cases[] = {
        {"empty file", QByteArray(), CEncryption::kNoErrorCode},
        {"trailer above '7'", twoBlocks + '8', ERROR_INVALID_DATA},
        {"trailer below '0'", twoBlocks + '/', ERROR_INVALID_DATA},
        {"body of 7 bytes", QByteArray(7, 'a') + '0', ERROR_INVALID_DATA},
        {"body of 9 bytes", QByteArray(9, 'a') + '0', ERROR_INVALID_DATA},
        {"padding without a body", QByteArray("3"), ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        Write(Path("sealed"), c.file);
        Write(Path("target"), QByteArray("earlier target"));
        m_log.clear();
        EXPECT_EQ(CEncryption::DecryptFileW(Path("sealed"), Path("target"), kRemoteUserKey), c.code) << c.what;
        EXPECT_EQ(Read(Path("target")), QByteArray("earlier target")) << c.what;
        // A failure logs two lines, the cause and then the code, as spelled out in
        // FileErrorsReturnTheSystemCode.
        EXPECT_EQ(m_log.size(), 2) << c.what;
        EXPECT_TRUE(m_log.back().startsWith(QLatin1String("--------------DecryptFile:Error Code - "))) << c.what;
    }
    EXPECT_EQ(Files().size(), 2);
}

TEST_F(EncryptionTest, FileErrorsReturnTheSystemCode)
{
    EXPECT_EQ(CEncryption::EncryptFileW(Path("absent"), Path("target"), kRemoteUserKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CEncryption::DecryptFileW(Path("absent"), Path("target"), kRemoteUserKey), ERROR_FILE_NOT_FOUND);
    // The whole log is compared, which also shows that the failed EncryptFileW before it logged
    // nothing.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("DecryptFile:CreateFile source Failed"),
                                  QStringLiteral("--------------DecryptFile:Error Code - 2")}));

    Write(Path("plain"), QByteArray("text"));
    EXPECT_NE(CEncryption::EncryptFileW(Path("plain"), Path("no-folder\\target"), kRemoteUserKey), 0u);
    // A target that would leave the mirror is refused as a name.
    EXPECT_EQ(CEncryption::EncryptFileW(Path("plain"), Path("..\\target"), kRemoteUserKey), ERROR_INVALID_NAME);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("plain")});

    Write(Path("locked"), QByteArray("kept"));
    // A read-only target has to be refused with its content intact, neither truncated nor
    // replaced.
    ASSERT_TRUE(QFile::setPermissions(CPanelPath::ToLocal(Path("locked")), QFile::ReadOwner));
    EXPECT_EQ(CEncryption::EncryptFileW(Path("plain"), Path("locked"), kRemoteUserKey), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Path("locked")), QByteArray("kept"));
}

TEST_F(EncryptionTest, RemoteUserKeyIsASettingWithThePanelsDefault)
{
    // Sends user-scope INI files to the test's own directory, so real settings are neither read
    // nor changed. It affects only QSettings objects constructed afterwards.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_tmp.path());
    EXPECT_EQ(CEncryption::RemoteUserKey(), kRemoteUserKey);
    {
        // The inner scope destroys the object, which flushes the value before RemoteUserKey() is
        // asked again. The second answer differs, so the key must not be cached from the first
        // call.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                           QStringLiteral("Farview 2.10"));
        settings.setValue(QStringLiteral("Security/RemoteUserKey"), QStringLiteral("SiteSpecificKey"));
    }
    EXPECT_EQ(CEncryption::RemoteUserKey(), QStringLiteral("SiteSpecificKey"));
}

TEST(EncryptionText, SingleByteConversions)
{
    unsigned char bytes[6];
    // The accented letter becomes the single byte E9, and the rest of the buffer is filled with
    // zeros up to the given size.
    ASSERT_TRUE(CEncryption::UnicodeToChar(QString::fromUtf8("Key\u00e9"), bytes, 6));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), 6), QByteArray("Key\xe9\0\0", 6));
    EXPECT_FALSE(CEncryption::UnicodeToChar(QStringLiteral("Key"), bytes, 0));
    EXPECT_FALSE(CEncryption::UnicodeToChar(QString::fromUtf8("\u20ac"), bytes, 1));

    QString text = QStringLiteral("stale");
    const unsigned char source[] = "abcdef";
    // The size counts the terminator, so 4 yields three characters. With 100 the conversion must
    // stop at the source's own terminator, and 0 fails but still clears the old text.
    ASSERT_TRUE(CEncryption::CharToUnicode(source, text, 4));
    EXPECT_EQ(text, QStringLiteral("abc"));
    ASSERT_TRUE(CEncryption::CharToUnicode(source, text, 100));
    EXPECT_EQ(text, QStringLiteral("abcdef"));
    EXPECT_FALSE(CEncryption::CharToUnicode(source, text, 0));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(EncryptionTest, InMemoryFormsMatchTheFileForms)
{
    const struct {
        const char* plain;
        const char* sealedHex;
    } known[] = {
        {"0123456789ABCDEF", "d6e9c3d67be98a98b7831680e8e5de2030"},
        {"Hello, panel!", "8008f23497c88fa6349ee0416c64544433"},
    };
    for (const auto& c : known) {
        QByteArray sealed;
        ASSERT_EQ(CEncryption::EncryptBuffer(QByteArray(c.plain), kRemoteUserKey, sealed), 0u);
        EXPECT_EQ(sealed.toHex(), QByteArray(c.sealedHex));
        QByteArray plain;
        ASSERT_EQ(CEncryption::DecryptBuffer(QByteArray::fromHex(c.sealedHex), kRemoteUserKey, plain), 0u);
        EXPECT_EQ(plain, QByteArray(c.plain));
    }
    QByteArray sealed;
    ASSERT_EQ(CEncryption::EncryptBuffer(QByteArray(), kRemoteUserKey, sealed), 0u);
    // Empty input is not an error: it has no blocks and no padding, so only the trailer remains.
    EXPECT_EQ(sealed, QByteArray("0"));

    // Refusals as the file forms give them, with an empty output.
    QByteArray out("stale");
    EXPECT_EQ(CEncryption::EncryptBuffer(QByteArray("x"), QString(), out), CEncryption::kEmptyKey);
    EXPECT_TRUE(out.isEmpty());
    out = "stale";
    EXPECT_EQ(CEncryption::DecryptBuffer(QByteArray(16, 'a') + '9', kRemoteUserKey, out), ERROR_INVALID_DATA);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(CEncryption::DecryptBuffer(QByteArray(), kRemoteUserKey, out), CEncryption::kNoErrorCode);
    // The last byte 'a' is no valid trailer either, so this code shows that the key is checked
    // before the data.
    EXPECT_EQ(CEncryption::DecryptBuffer(QByteArray(9, 'a'), QStringLiteral("abc"), out), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(Files().isEmpty());
}
