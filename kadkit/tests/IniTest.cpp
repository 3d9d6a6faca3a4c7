/*
 * Checks CIni against a real ini file, both through its own getters and by comparing the file's
 * raw bytes. Most tests place exact bytes with Put, call m_ini, and then read values back or fetch
 * the file with Bytes, so the stored text form is pinned as well as the round trip. The later
 * tests cover the forms that fill a caller's buffer with zero-terminated strings; ListOf decodes
 * those through ParseDNTString, which has a test of its own.
 */
#include "kadkit/Ini.h"

#include "kadkit/tests/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Put changes the file behind m_ini's back, also between two calls in one test, so these tests
// rely on CIni seeing the file's present content. m_tmp must stay declared before m_ini, whose
// initialiser calls Path().
class IniFile : public ::testing::Test {
protected:
    QString Path() const { return m_tmp.path() + "/test.ini"; }
    void Put(const QByteArray& bytes) const
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Bytes() const
    {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_tmp;
    CIni m_ini{Path()};
};

TEST_F(IniFile, TypedValuesRoundTripInTheirTextForms)
{
    // Bases 2 and 16 write the 32-bit pattern, so -1 becomes eight F digits or 32 ones, while base
    // 10 keeps the sign. Base 7 is not supported and falls back to decimal: 42 is stored as 42,
    // not as 60.
    struct IntCase {
        int value;
        int base;
        const char* text;
    };
    for (const IntCase& c : std::vector<IntCase>{{5, 2, "101"}, {0, 2, "0"}, {-1, 16, "FFFFFFFF"}, {-7, 10, "-7"},
                                                 {8, 8, "10"}, {255, 16, "FF"}, {-1, 2, "11111111111111111111111111111111"},
                                                 {42, 7, "42"}}) {
        ASSERT_EQ(m_ini.WriteInt("N", "k", c.value, c.base), 1);
        EXPECT_EQ(m_ini.GetString("N", "k"), c.text) << c.value << " base " << c.base;
        EXPECT_EQ(m_ini.GetInt("N", "k", 99, c.base), c.value) << c.text;
    }
    m_ini.WriteUInt("N", "u", 4000000000u);
    EXPECT_EQ(m_ini.GetUInt("N", "u", 0), 4000000000u);
    m_ini.WriteUInt("N", "u", 0xBEEFu, 16);
    EXPECT_EQ(m_ini.IncreaseUInt("N", "u", 1, 16), 1);
    EXPECT_EQ(m_ini.GetString("N", "u"), "BEF0");
    // A missing key counts from 0, so adding -3 creates it with -3.
    EXPECT_EQ(m_ini.IncreaseInt("N", "fresh", -3), 1);
    EXPECT_EQ(m_ini.GetInt("N", "fresh", 0), -3);

    m_ini.WriteDouble("D", "pi", 3.14159, 2);
    EXPECT_EQ(m_ini.GetString("D", "pi"), "3.14");
    m_ini.WriteDouble("D", "half", 0.5);
    EXPECT_EQ(m_ini.GetString("D", "half"), "0.500000");
    EXPECT_DOUBLE_EQ(m_ini.GetDouble("D", "half", 9.0), 0.5);
    m_ini.IncreaseDouble("D", "half", 1.25, 3);
    EXPECT_EQ(m_ini.GetString("D", "half"), "1.750");
    // 1e100 has 101 digits before the point; with the six default decimals that makes 108
    // characters. The write is refused whole and leaves no cut number behind.
    EXPECT_EQ(m_ini.WriteDouble("D", "huge", 1e100), 0);  // longer than 64 characters
    EXPECT_FALSE(m_ini.IsKeyExist("D", "huge"));

    m_ini.WriteChar("C", "c", QChar(u'\u00e9'));
    EXPECT_EQ(m_ini.GetChar("C", "c", 'x'), QChar(u'\u00e9'));

    const unsigned char block[] = {0x01, 0xAB, 0x00, 0xFF};
    m_ini.WriteDataBlock("B", "blk", block, 2);
    EXPECT_EQ(m_ini.GetString("B", "blk"), "01AB");
    m_ini.AppendDataBlock("B", "blk", block + 2, 2);
    EXPECT_EQ(m_ini.GetString("B", "blk"), "01AB00FF");
    unsigned char out[8] = {};
    EXPECT_EQ(m_ini.GetDataBlock("B", "blk", out, sizeof out), 4);
    EXPECT_EQ(std::memcmp(out, block, 4), 0);
    // Without a buffer the call returns how many bytes lie past the offset: 4 - 1 = 3. With room
    // for 2 it copies AB 00 and returns 2, and an offset at the end gives 0.
    EXPECT_EQ(m_ini.GetDataBlock("B", "blk", nullptr, 0, 1), 3);
    EXPECT_EQ(m_ini.GetDataBlock("B", "blk", out, 2, 1), 2);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(m_ini.GetDataBlock("B", "blk", out, 8, 4), 0);

    // Each coordinate is four bytes, lowest first, in hex: -5 is FFFFFFFB and becomes FBFFFFFF;
    // 70000 is 0x00011170 and becomes 70110100.
    m_ini.WritePoint("G", "pt", QPoint(-5, 70000));
    EXPECT_EQ(m_ini.GetString("G", "pt"), "FBFFFFFF70110100");
    EXPECT_EQ(m_ini.GetPoint("G", "pt", QPoint()), QPoint(-5, 70000));
    // The stored right and bottom are exclusive edges, 10 + 300 and 20 + 40. QRect::right() would
    // give 309, so using it on either side alone would change the width by one.
    const QRect rect(QPoint(10, 20), QSize(300, 40));
    m_ini.WriteRect("G", "rc", rect);
    EXPECT_EQ(m_ini.GetString("G", "rc"), "0A00000014000000360100003C000000");  // right 310, bottom 60
    EXPECT_EQ(m_ini.GetRect("G", "rc", QRect()), rect);

    const QStringList three = {"a", "b c", "d"};
    m_ini.WriteArray("A", "all", three);
    EXPECT_EQ(m_ini.GetString("A", "all"), "a,b c,d");
    m_ini.WriteArray("A", "two", three, 2);
    EXPECT_EQ(m_ini.GetString("A", "two"), "a,b c");
    m_ini.WriteArray("A", "semi", three, -1, ";");
    QStringList back;
    EXPECT_EQ(m_ini.GetArray("A", "semi", back, ";"), 3);
    EXPECT_EQ(back, three);
    // Elements that are blank after trimming are dropped, which leaves a and b out of five.
    m_ini.WriteString("A", "loose", "a, ,b,\t,");
    EXPECT_EQ(m_ini.GetArray("A", "loose", back), 2);
    EXPECT_EQ(back, QStringList({"a", "b"}));
    EXPECT_EQ(m_ini.GetArray("A", "loose", back, ""), 1);
    EXPECT_EQ(back, QStringList({"a, ,b,\t,"}));
}

TEST_F(IniFile, MissingKeysAndUnreadableValuesGiveDefaults)
{
    Put("[S]\r\nempty=\r\npoint=0102030405060708090A0B0C\r\nshort=010203040506\r\nodd=0G\r\nword=On\r\n");
    EXPECT_EQ(m_ini.GetString("S", "none", "dflt"), "dflt");
    EXPECT_EQ(m_ini.GetString("Nowhere", "empty", "dflt"), "dflt");
    // A key with nothing after its equals sign exists, so GetString returns the empty text,
    // whereas the numeric, boolean and character getters below fall back to the default.
    EXPECT_EQ(m_ini.GetString("S", "empty", "dflt"), "");
    EXPECT_EQ(m_ini.GetInt("S", "empty", 7), 7);
    EXPECT_EQ(m_ini.GetInt("S", "none", 7), 7);
    EXPECT_EQ(m_ini.GetUInt("S", "none", 8u), 8u);
    EXPECT_TRUE(m_ini.GetBool("S", "empty", true));
    EXPECT_DOUBLE_EQ(m_ini.GetDouble("S", "none", 2.5), 2.5);
    EXPECT_EQ(m_ini.GetChar("S", "empty", 'z'), QChar('z'));
    EXPECT_EQ(m_ini.GetPoint("S", "short", QPoint(1, 2)), QPoint(1, 2));
    // The value holds 12 bytes. A point takes the first 8, lowest byte first, and ignores the
    // rest; a rectangle needs 16 and so gets its default.
    EXPECT_EQ(m_ini.GetPoint("S", "point", QPoint(1, 2)), QPoint(0x04030201, 0x08070605));
    EXPECT_EQ(m_ini.GetRect("S", "point", QRect(1, 2, 3, 4)), QRect(1, 2, 3, 4));
    EXPECT_EQ(m_ini.GetDataBlock("S", "odd", nullptr, 0), 0);
    // The old element shows that the list is cleared even when the key is missing.
    QStringList list = {"stale"};
    EXPECT_EQ(m_ini.GetArray("S", "none", list), 0);
    EXPECT_TRUE(list.isEmpty());

    // No path, a null section or key, a file that does not exist.
    CIni none;
    EXPECT_EQ(none.GetInt("S", "k", 5), 5);
    EXPECT_EQ(none.WriteString("S", "k", "v"), 0);
    EXPECT_EQ(m_ini.WriteString(QString(), "k", "v"), 0);
    EXPECT_EQ(m_ini.GetString("S", QString(), "d"), "d");
    CIni missing(m_tmp.path() + "/none.ini");
    EXPECT_EQ(missing.GetString("S", "k", "d"), "d");
    EXPECT_EQ(missing.IsSectionExist("S"), 0);
    // A write into a folder that does not exist reports 0.
    CIni unwritable(m_tmp.path() + "/no/such/folder.ini");
    EXPECT_EQ(unwritable.WriteString("S", "k", "v"), 0);
}

TEST_F(IniFile, NumbersAndBooleansReadAsTheProfileFunctionsRead)
{
    Put("[V]\nb1=On\nb2=YES\nb3=2\nb4=true\nb5=0\nb6=-1\n"
        "h1=0x1F\nh2=-1\nd1=  42abc\nd2=+17\nd3=99999999999\nq1=\"quoted value\"\nq2='x'\n"
        "f1= 2.5e3xyz\nf2=-0.125\nf3=abc\n");
    struct BoolCase {
        const char* key;
        bool expected;
    };
    // The default passed is the opposite of the expected value, so a getter that merely returned
    // its default would fail. Numbers other than 0 count as true, negative ones too; On is not a
    // known word and reads as false.
    for (const BoolCase& c : std::vector<BoolCase>{
             {"b1", false}, {"b2", true}, {"b3", true}, {"b4", true}, {"b5", false}, {"b6", true}}) {
        EXPECT_EQ(m_ini.GetBool("V", c.key, !c.expected), c.expected) << c.key;
    }
    EXPECT_EQ(m_ini.GetInt("V", "h1", 0, 16), 0x1F);
    EXPECT_EQ(m_ini.GetInt("V", "h2", 0, 16), -1);
    // Reading passes over leading blanks and stops at the first character that is no digit.
    EXPECT_EQ(m_ini.GetInt("V", "d1", 0), 42);
    EXPECT_EQ(m_ini.GetInt("V", "d2", 0), 17);
    // 99999999999 is past the 32-bit limit of 4294967295 and stays at that limit instead of
    // wrapping.
    EXPECT_EQ(m_ini.GetUInt("V", "d3", 0), 0xFFFFFFFFu);  // saturates
    // One matching pair of double or single quotes round the value is taken off.
    EXPECT_EQ(m_ini.GetString("V", "q1"), "quoted value");
    EXPECT_EQ(m_ini.GetString("V", "q2"), "x");
    EXPECT_DOUBLE_EQ(m_ini.GetDouble("V", "f1", 0), 2500.0);
    EXPECT_DOUBLE_EQ(m_ini.GetDouble("V", "f2", 0), -0.125);
    // Text without a number reads as 0, not as the default 9.
    EXPECT_DOUBLE_EQ(m_ini.GetDouble("V", "f3", 9), 0.0);

    EXPECT_EQ(m_ini.InvertBool("V", "b5"), 1);
    EXPECT_EQ(m_ini.GetString("V", "b5"), "1");
    EXPECT_TRUE(CIni::StringToBool("Yes", false));
    EXPECT_TRUE(CIni::StringToBool("", true));
    EXPECT_FALSE(CIni::StringToBool("no", true));
}

TEST_F(IniFile, SectionsAndKeysAreFoundWithoutRegardToCaseAndEditedInPlace)
{
    Put("; header comment\r\n[First]\r\nAlpha = 1\r\n;note=x\r\nBeta=2\r\n\r\n[Second]\r\nGamma=3\r\n=orphan\r\nloose line\r\n");
    EXPECT_EQ(m_ini.GetString("first", "ALPHA"), "1");
    EXPECT_EQ(m_ini.IsKeyExist("First", "note"), 0);  // a comment is no key

    // The existing line is rewritten where it stands, with the caller's spelling of the key and
    // without the blanks round the equals sign. A new key goes after the section's last entry but
    // before the blank line that parts it from the next section; a new section goes to the end.
    m_ini.WriteString("FIRST", "alpha", "one");
    m_ini.WriteString("First", "Delta", "4");
    m_ini.WriteString("Third", "Eps", "5");
    EXPECT_EQ(Bytes(), QByteArray("; header comment\r\n[First]\r\nalpha=one\r\n;note=x\r\nBeta=2\r\nDelta=4\r\n\r\n"
                                  "[Second]\r\nGamma=3\r\n=orphan\r\nloose line\r\n[Third]\r\nEps=5\r\n"));

    QStringList list;
    EXPECT_EQ(m_ini.GetSectionNames(list), 3);
    EXPECT_EQ(list, QStringList({"First", "Second", "Third"}));
    // A line without an equals sign counts as a key, while one with nothing before the sign has no
    // name and shows up only among the key lines.
    m_ini.GetKeyNames("second", list);
    EXPECT_EQ(list, QStringList({"Gamma", "loose line"}));
    m_ini.GetKeyLines("Second", list);
    EXPECT_EQ(list, QStringList({"Gamma=3", "=orphan", "loose line"}));

    EXPECT_EQ(m_ini.IsSectionExist("THIRD"), 1);
    m_ini.WriteString("Third", "Empty", "");
    EXPECT_EQ(m_ini.IsKeyExist("Third", "empty"), 1);
    EXPECT_EQ(m_ini.AppendString("Third", "Empty", "tail"), 1);
    // Appending a null string is refused and leaves the value alone.
    EXPECT_EQ(m_ini.AppendString("Third", "Empty", QString()), 0);
    EXPECT_EQ(m_ini.GetString("Third", "Empty"), "tail");

    EXPECT_EQ(m_ini.DeleteKey("First", "beta"), 1);
    EXPECT_EQ(m_ini.IsKeyExist("First", "Beta"), 0);
    EXPECT_EQ(m_ini.DeleteSection("second"), 1);
    EXPECT_EQ(m_ini.IsSectionExist("Second"), 0);
    EXPECT_EQ(m_ini.GetString("Third", "Eps"), "5");
}

TEST_F(IniFile, CopyAndMoveSectionsAndKeys)
{
    Put("[Src]\nA=1\nB=two\n[Dst]\nOld=x\n");
    EXPECT_EQ(m_ini.CopySection("Src", "src", 0), 0);  // onto itself
    EXPECT_EQ(m_ini.CopySection("Missing", "New", 0), 0);
    // A last argument of 1 refuses to touch a target that exists. With 0 the target section is
    // replaced rather than merged, which is why Old is gone afterwards. CopyKey takes the flag the
    // same way.
    EXPECT_EQ(m_ini.CopySection("Src", "Dst", 1), 0);
    EXPECT_EQ(m_ini.GetString("Dst", "Old"), "x");
    EXPECT_EQ(m_ini.CopySection("Src", "Dst", 0), 1);
    EXPECT_EQ(m_ini.IsKeyExist("Dst", "Old"), 0);
    EXPECT_EQ(m_ini.GetString("Dst", "B"), "two");
    EXPECT_EQ(m_ini.MoveSection("Src", "Moved", 0), 1);
    EXPECT_EQ(m_ini.IsSectionExist("Src"), 0);
    EXPECT_EQ(m_ini.GetString("Moved", "A"), "1");

    EXPECT_EQ(m_ini.CopyKey("Moved", "A", "moved", "a", 0), 0);  // the same key
    EXPECT_EQ(m_ini.CopyKey("Moved", "none", "Dst", "X", 0), 0);
    EXPECT_EQ(m_ini.CopyKey("Moved", "A", "Dst", "B", 1), 0);
    EXPECT_EQ(m_ini.GetString("Dst", "B"), "two");
    EXPECT_EQ(m_ini.CopyKey("Moved", "A", "Dst", "B", 0), 1);
    EXPECT_EQ(m_ini.GetString("Dst", "B"), "1");
    // The target section New does not exist yet; moving the key creates it.
    EXPECT_EQ(m_ini.MoveKey("Moved", "B", "New", "K", 0), 1);
    EXPECT_EQ(m_ini.IsKeyExist("Moved", "B"), 0);
    EXPECT_EQ(m_ini.GetString("New", "K"), "two");
}

TEST_F(IniFile, WritesThatWouldBreakTheLinesAreRefused)
{
    Put("[S]\nk=v\n");
    const QByteArray before = Bytes();
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each of these would read back as something else: a line break starts new lines, an equals
    // sign ends the key early, a closing bracket ends the section name, a leading semicolon makes
    // a comment and a leading bracket a section header. The byte comparison afterwards shows that
    // a refused write leaves the file untouched.
    for (const Case& c : std::vector<Case>{{"S", "k", "v\r\n[Evil]\r\nx=1"}, {"S", "a=b", "v"}, {"S\n", "k", "v"},
                                           {"S]x", "k", "v"}, {"S", ";k", "v"}, {"S", "[k", "v"}, {"S", " ", "v"}}) {
        EXPECT_EQ(m_ini.WriteString(c.section, c.key, c.value), 0) << c.section << "/" << c.key;
    }
    EXPECT_EQ(Bytes(), before);
}

TEST_F(IniFile, TextEncodingAndLineBreaksOfTheFileAreKept)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray afterWrite;
    };
    // The new line must follow the file's own encoding and line ending. The single byte E9 is the
    // accented letter in the code page, C3 A9 is the same letter in UTF-8, and FF FE marks UTF-16.
    // The UTF-16 samples give their lengths, 10 and 22, because a plain C string would end at the
    // first zero byte.
    const std::vector<Case> cases = {
        {"ansi", "[S]\nname=caf\xe9\n", "[S]\nname=caf\xe9\nk=\xe9t\xe9\n"},
        {"utf-8", "[S]\r\nname=caf\xc3\xa9\r\n", "[S]\r\nname=caf\xc3\xa9\r\nk=\xc3\xa9t\xc3\xa9\r\n"},
        {"utf-16", QByteArray("\xff\xfe[\0S\0]\0\n\0", 10), QByteArray("\xff\xfe[\0S\0]\0\n\0k\0=\0\xe9\0t\0\xe9\0\n\0", 22)},
    };
    for (const Case& c : cases) {
        Put(c.bytes);
        if (c.bytes.contains("name")) {
            EXPECT_EQ(m_ini.GetString("S", "name"), QString::fromUtf16(u"caf\u00e9")) << c.name;
        }
        ASSERT_EQ(m_ini.WriteString("S", "k", QString::fromUtf16(u"\u00e9t\u00e9")), 1) << c.name;
        EXPECT_EQ(Bytes(), c.afterWrite) << c.name;
    }
    // An ANSI file that must take a character outside its code page becomes marked UTF-8.
    Put("[S]\nname=caf\xe9\n");
    // The whole file is converted, not just the new line: the old E9 becomes C3 A9 behind the mark
    // EF BB BF.
    m_ini.WriteString("S", "k", QString::fromUtf16(u"\u4e2d"));
    EXPECT_EQ(Bytes(), QByteArray("\xef\xbb\xbf[S]\nname=caf\xc3\xa9\nk=\xe4\xb8\xad\n"));
}

// The strings of a zero-terminated list, read no further than its closing zero.
QStringList ListOf(const std::vector<QChar>& buffer)
{
    QStringList strings;
    // The result is not looked at, so strings handed on before a faulty end are still returned.
    // Returning 1 from the callback asks for the next string.
    CIni::ParseDNTString(
        buffer.data(), static_cast<int>(buffer.size()),
        [](const QChar* s, void* user) {
            static_cast<QStringList*>(user)->append(QString(s));
            return 1;
        },
        &strings);
    return strings;
}

TEST_F(IniFile, BufferFormsReportTheSizeNeededInsteadOfOverflowing)
{
    Put("[One]\nk=value\narr= a , ,b\nbare\n=x\n[Two]\n");
    // A string: a fitting copy returns its length; a short buffer gets a cut,
    // closed copy and the size needed.
    std::vector<QChar> text(8, QChar('#'));
    EXPECT_EQ(m_ini.GetString("One", "k", text.data(), 8), 5);
    EXPECT_EQ(QString(text.data()), "value");
    // A result not below the size passed in means the copy was cut: value needs 5 characters and a
    // zero, so 6 comes back for a buffer of 3.
    EXPECT_EQ(m_ini.GetString("One", "k", text.data(), 3), 6);
    EXPECT_EQ(QString(text.data()), "va");
    EXPECT_EQ(m_ini.GetString("One", "none", text.data(), 8, "dflt"), 4);
    EXPECT_EQ(m_ini.GetPathName(text.data(), 4), Path().size() + 1);
    EXPECT_EQ(text[3], QChar(0));

    // All the list forms share one contract, so each is wrapped to the same signature and put
    // through the same checks. Unlike the string form, they return the full size needed, zeros
    // included, even when everything fits.
    struct Case {
        const char* name;
        std::function<int(QChar*, int)> read;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"sections", [&](QChar* b, int n) { return m_ini.GetSectionNames(b, n); }, {"One", "Two"}},
        {"key lines", [&](QChar* b, int n) { return m_ini.GetKeyLines("One", b, n); },
         {"k=value", "arr= a , ,b", "bare", "=x"}},
        {"key names", [&](QChar* b, int n) { return m_ini.GetKeyNames("One", b, n); }, {"k", "arr", "bare"}},
        {"array trimmed", [&](QChar* b, int n) { return m_ini.GetArray("One", "arr", b, n); }, {"a", "b"}},
        {"array as stored", [&](QChar* b, int n) { return m_ini.GetArray("One", "arr", b, n, ",", false); },
         {"a ", " ", "b"}},
    };
    for (const Case& c : cases) {
        // Each string takes its length plus a zero, and one more zero closes the list: One and Two
        // need 4 + 4 + 1 = 9.
        int needed = 1;
        for (const QString& s : c.expected)
            needed += s.size() + 1;
        EXPECT_EQ(c.read(nullptr, 0), needed) << c.name;
        std::vector<QChar> whole(needed, QChar('#'));
        EXPECT_EQ(c.read(whole.data(), needed), needed) << c.name;
        EXPECT_EQ(ListOf(whole), c.expected) << c.name;
        // One character short: only whole strings, closed, inside the buffer.
        std::vector<QChar> guarded(needed + 1, QChar('#'));
        EXPECT_EQ(c.read(guarded.data(), needed - 1), needed) << c.name;
        // guarded has two elements more than the size passed in, and this is the first of them; it
        // must keep its filler. With 8 told for One and Two, the second string would fit but not
        // the closing zero, so it is left out whole.
        EXPECT_EQ(guarded[needed - 1], QChar('#')) << c.name;
        EXPECT_EQ(ListOf(guarded), c.expected.mid(0, c.expected.size() - 1)) << c.name;
    }
    EXPECT_EQ(m_ini.GetArray("One", "none", text.data(), 8), 0);
}

TEST_F(IniFile, ParseDNTStringStopsAtTheCallbackAndAtTheGivenSize)
{
    const std::vector<QChar> list = {QChar('a'), QChar(0), QChar('b'), QChar('c'), QChar(0), QChar(0)};
    EXPECT_EQ(ListOf(list), QStringList({"a", "bc"}));

    int calls = 0;
    const auto stopAtFirst = [](const QChar*, void* user) {
        ++*static_cast<int*>(user);
        return 0;
    };
    // The list is sound, yet a callback that returns 0 makes the result 0, so that result does not
    // tell an early stop from a faulty list.
    EXPECT_EQ(CIni::ParseDNTString(list.data(), 6, stopAtFirst, &calls), 0);
    EXPECT_EQ(calls, 1);

    const auto count = [](const QChar*, void* user) {
        ++*static_cast<int*>(user);
        return 1;
    };
    calls = 0;
    EXPECT_EQ(CIni::ParseDNTString(list.data(), 6, count, &calls), 1);
    EXPECT_EQ(calls, 2);
    // A list cut before its closing zero, or inside a string: the cut string
    // is never handed on.
    calls = 0;
    // With 5 elements both strings are complete but the closing zero is missing: both are handed
    // on and the result is still 0. With 4, bc has no zero within the size, so the callback runs
    // once.
    EXPECT_EQ(CIni::ParseDNTString(list.data(), 5, count, &calls), 0);
    EXPECT_EQ(calls, 2);
    calls = 0;
    EXPECT_EQ(CIni::ParseDNTString(list.data(), 4, count, &calls), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(CIni::ParseDNTString(nullptr, 6, count, &calls), 0);
    EXPECT_EQ(CIni::ParseDNTString(list.data(), 6, nullptr, nullptr), 0);
}

}  // namespace
