/*
 * Checks how CIniEx reads, changes and writes back an INI document, using real files in the
 * mirrored panel folder. Write puts UTF-16 text on disk, a CIniEx opens it through the panel path
 * from Doc, and Bytes reads the raw result back for comparison. A change stays in memory until
 * WriteFile, the destructor or a further Open stores it, so scopes and the order of the checks
 * matter in these tests.
 */
#include "kernit/files/IniEx.h"
#include "kernit/tests/MirrorFixture.h"

#include <QFileInfo>

namespace {

// The panel's INI text: UTF-16LE without a byte-order mark.
QByteArray Utf16(const QString& text)
{
    // The length is given in bytes, two for each UTF-16 unit, so embedded NULs are kept and no
    // terminator is added. The bytes come out in the host's order, which matches the panel's on a
    // little-endian machine.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

class IniTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/FlashDisk/cfg"));
    }

    QString Doc() const { return Panel(QStringLiteral("\\FlashDisk\\cfg\\PLCDrvs.inf")); }
    void Write(const QString& text) const { MakeFile(QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf"), Utf16(text)); }
    QByteArray Bytes(const QString& rest = QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf")) const
    {
        // A file that cannot be opened yields "<missing>", so a comparison fails with a clear text
        // instead of taking it for an empty file.
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(IniTest, LookupsFollowTheDocumentRules)
{
    // The last line has no line end, so the Tail case also shows that text running up to the end
    // of the file still counts as a line.
    Write(QStringLiteral("top = 1\r\n"
                         "; a comment line\r\n"
                         "\r\n"
                         "[Drivers]\r\n"
                         "a = b ; note\r\n"
                         "list=x;y;z\r\n"
                         "k=1\r\n"
                         "k=2\r\n"
                         "bare\r\n"
                         "[abc\r\n"
                         "[Drivers]\r\n"
                         "k=second section\r\n"
                         "only=second\r\n"
                         "[Empty]\r\n"
                         "[Tail]\r\n"
                         "  spaced  =  value  "));
    CIniEx ini;
    ASSERT_EQ(ini.Open(Doc()), 1);

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // For "a = b ; note" the cut leaves " b ", and trimming gives "b". In "x;y;z" the last ';' is
    // the one before z, so only z is lost.
    const Case cases[] = {
        {"", "top", "1"},                  // before the first header: the implicit section
        {"Drivers", "a", "b"},             // cut at the last ';', trimmed
        {"Drivers", "list", "x;y"},
        {"Drivers", "k", "2"},             // the last of duplicate keys wins
        {"drivers", "K", "2"},             // names ignore case
        {"Drivers", "bare", ""},           // a line without '=' is a key with no value
        {"Drivers", "[abc", ""},           // an unclosed header is such a key
        {"Drivers", "only", "<default>"},  // of two sections with one name the first is used
        {"Tail", "spaced", "value"},
        {"Empty", "x", "<default>"},       // a section without lines has no name
        {"Nope", "top", "<default>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.GetValue(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini.GetValue(QStringLiteral("top")), QStringLiteral("1"));

    QStringList keys;
    ini.GetKeysInSection(QStringLiteral("Drivers"), keys);
    // The key list keeps file order and shows both k lines, although GetValue answers with the
    // last one. The second Drivers section adds nothing here.
    EXPECT_EQ(keys, (QStringList{"a", "list", "k", "k", "bare", "[abc"}));
    QStringList sections;
    ini.GetSections(sections);
    // The first empty name is the implicit section that holds top; the second is Empty, which had
    // no lines.
    EXPECT_EQ(sections, (QStringList{"", "Drivers", "Drivers", "", "Tail"}));
    EXPECT_FALSE(ini.IsChanged());
}

TEST_F(IniTest, WriteBackIsUtf16WithoutMarkAndChangesOnlyTheLastDuplicate)
{
    Write(QStringLiteral("top=1\r\n; dropped\r\n[S]\r\nk=1\r\nk=2 ; old\r\nbare\r\n[T]\r\nx=y\r\n"));
    {
        CIniEx ini;
        ASSERT_EQ(ini.Open(Doc()), 1);
        // "s" and "K" match S and k, and the last k line takes the new value, losing its "; old"
        // note. New does not exist yet, so the next call adds it as a section at the end.
        ini.SetValue(QStringLiteral("s"), QStringLiteral("K"), QStringLiteral("3"));
        ini.SetValue(QStringLiteral("New"), QStringLiteral("n"), QStringLiteral("v"));
        EXPECT_TRUE(ini.IsChanged());
    }  // written back by the destructor
    // Writing also normalises the text: CR LF becomes LF, the comment line is gone and bare gains
    // a '='.
    EXPECT_EQ(Bytes(), Utf16(QStringLiteral("top=1\n[S]\nk=1\nk=3\nbare=\n[T]\nx=y\n[New]\nn=v\n")));

    // A shorter document replaces the file whole: no stale tail, no temporary left.
    {
        CIniEx ini;
        ASSERT_EQ(ini.Open(Doc()), 1);
        ASSERT_EQ(ini.RemoveSection(QStringLiteral("S")), 1);
        ASSERT_EQ(ini.RemoveKey(QStringLiteral("T"), QStringLiteral("x")), 1);
        EXPECT_EQ(ini.RemoveKey(QStringLiteral("T"), QStringLiteral("x")), 0);
        EXPECT_EQ(ini.RemoveSection(QStringLiteral("Nope")), 0);
        // An empty result only means that no backup name came back. A failed write returns the
        // same, so the bytes are compared below.
        EXPECT_EQ(ini.WriteFile(0), QString());
        // The sections after the removed one keep their own lines.
        EXPECT_EQ(ini.GetValue(QStringLiteral("New"), QStringLiteral("n"), QString()), QStringLiteral("v"));
    }
    EXPECT_EQ(Bytes(), Utf16(QStringLiteral("top=1\n[T]\n[New]\nn=v\n")));
    EXPECT_EQ(QDir(Local("/FlashDisk/cfg")).entryList(QDir::Files), QStringList{"PLCDrvs.inf"});
}

TEST_F(IniTest, EqualValuesWriteNothing)
{
    const QString text = QStringLiteral("; kept because nothing is written\r\n[S]\r\nName=Value\r\nk=v\r\n");
    Write(text);
    CIniEx ini;
    ASSERT_EQ(ini.Open(Doc()), 1);
    // Under the default options values are compared without case, so "VALUE" equals the stored
    // "Value" and the document stays unchanged.
    ini.SetValue(QStringLiteral("S"), QStringLiteral("name"), QStringLiteral("VALUE"));
    ini.SetValue(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_FALSE(ini.IsChanged());
    // A backup is asked for, but an unchanged document produces neither a new file nor a backup.
    EXPECT_EQ(ini.WriteFile(1), QString());
    EXPECT_EQ(Bytes(), Utf16(text));
    EXPECT_EQ(QDir(Local("/FlashDisk/cfg")).entryList(QDir::Files), QStringList{"PLCDrvs.inf"});

    // Case-sensitive names see a different value and a different key.
    CIniEx exact;
    ASSERT_EQ(exact.Open(Doc(), 0, 1, 0, 0), 1);
    exact.SetValue(QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("VALUE"));
    EXPECT_TRUE(exact.IsChanged());
    EXPECT_EQ(exact.GetValue(QStringLiteral("s"), QStringLiteral("Name"), QStringLiteral("-")), QStringLiteral("-"));
}

TEST_F(IniTest, BackupsAreNumberedBesideTheDocument)
{
    Write(QStringLiteral("[S]\r\nk=1\r\n"));
    CIniEx ini;
    ASSERT_EQ(ini.Open(Doc(), 0, 1, 1, 1), 1);
    ini.SetValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    const QString first = ini.WriteFile(1);
    EXPECT_EQ(first, Doc() + QStringLiteral(".001"));
    // The backup holds the original CR LF bytes, so it must be a copy of the old file and not a
    // fresh print of the document.
    EXPECT_EQ(Bytes(QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf.001")), Utf16(QStringLiteral("[S]\r\nk=1\r\n")));

    // A known backup name is reused; a fresh search finds the next number.
    ini.SetValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("3"));
    EXPECT_EQ(ini.WriteFile(1), first);
    EXPECT_EQ(Bytes(QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf.001")), Utf16(QStringLiteral("[S]\nk=2\n")));
    MakeFile(QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf.007"), "x");
    // With .001 and .007 present the search gives .008, one past the highest number, and not the
    // gap at .002.
    EXPECT_EQ(ini.FindBackupFile(), Doc() + QStringLiteral(".008"));
}

TEST_F(IniTest, UnreadableInputGivesAnEmptyDocument)
{
    const std::pair<const char*, QByteArray> inputs[] = {
        {"empty file", QByteArray()},
        {"one odd byte", QByteArray("k")},
    };
    for (const auto& [what, bytes] : inputs) {
        MakeFile(QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf"), bytes);
        CIniEx ini;
        EXPECT_EQ(ini.Open(Doc()), 0) << what;
        // The lone byte is only half a UTF-16 unit, so it must not turn into a key named k.
        EXPECT_EQ(ini.GetValue(QStringLiteral("k")), QString()) << what;
        QStringList sections;
        ini.GetSections(sections);
        EXPECT_TRUE(sections.isEmpty()) << what;
    }
    CIniEx missing;
    EXPECT_EQ(missing.Open(Panel(QStringLiteral("\\FlashDisk\\cfg\\none.inf"))), 0);
    EXPECT_EQ(missing.GetValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));

    // A trailing odd byte and embedded NULs are read as what they are, never past the end.
    const QByteArray odd = Utf16(QString::fromUtf16(u"[S]\nk=v\0z", 9)) + QByteArray("x");
    // Nine units make 18 bytes and the added "x" makes 19; the half unit at the end must not reach
    // the value. The explicit length 9 is needed because the text holds a NUL.
    MakeFile(QStringLiteral("/FlashDisk/cfg/PLCDrvs.inf"), odd);
    CIniEx ini;
    ASSERT_EQ(ini.Open(Doc()), 1);
    EXPECT_EQ(ini.GetValue(QStringLiteral("S"), QStringLiteral("k"), QString()), QString::fromUtf16(u"v\0z", 3));
}

TEST_F(IniTest, FailedWriteLeavesFileAndDocument)
{
    Write(QStringLiteral("[S]\r\nk=1\r\n"));
    CIniEx ini;
    ASSERT_EQ(ini.Open(Doc(), 0, 1, 1, 0), 1);
    ini.SetValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    QFile::setPermissions(Local("/FlashDisk/cfg/PLCDrvs.inf"), QFile::ReadOwner);
    EXPECT_EQ(ini.WriteFile(0), QString());
    // The changed flag has to outlive a failed write, or the later Open would have nothing to
    // store.
    EXPECT_TRUE(ini.IsChanged());
    EXPECT_EQ(ini.GetValue(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("2"));
    EXPECT_EQ(Bytes(), Utf16(QStringLiteral("[S]\r\nk=1\r\n")));

    // Opening another document writes the open one back first (when it can).
    QFile::setPermissions(Local("/FlashDisk/cfg/PLCDrvs.inf"), QFile::ReadOwner | QFile::WriteOwner);
    MakeFile(QStringLiteral("/FlashDisk/cfg/other.inf"), Utf16(QStringLiteral("o=1\n")));
    // Open stores the pending k=2 before it loads other.inf, which needs the write permission
    // given back above.
    ASSERT_EQ(ini.Open(Panel(QStringLiteral("\\FlashDisk\\cfg\\other.inf"))), 1);
    EXPECT_EQ(Bytes(), Utf16(QStringLiteral("[S]\nk=2\n")));
    EXPECT_EQ(ini.GetValue(QStringLiteral("o")), QStringLiteral("1"));
}

TEST_F(IniTest, NewDocumentWithoutFile)
{
    CIniEx ini;
    // The form without a section name works on the implicit section, so GetSections lists "" ahead
    // of S.
    ini.SetValue(QStringLiteral("k"), QStringLiteral("v"));
    ini.SetValue(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(ini.GetValue(QStringLiteral("k")), QStringLiteral("v"));
    QStringList sections;
    ini.GetSections(sections);
    EXPECT_EQ(sections, (QStringList{"", "S"}));
    // No path: nothing to write to.
    EXPECT_EQ(ini.WriteFile(0), QString());
    ini.ResetContent();
    EXPECT_FALSE(ini.IsChanged());
    EXPECT_EQ(ini.GetValue(QStringLiteral("k")), QString());
}
