/*
 * Checks how recipe values are saved to and read back from CSV files, in UTF-16 with tabs and in
 * ANSI with commas. The tests put a file into the mirror or save one, let CreateByFile choose the
 * class from the file's head, and compare the exact bytes or the values that come back. Save and
 * Read work on one default file, so what a test leaves there decides the format and head of its
 * next save. One test also measures the reader's peak heap use, which needs a build with the
 * address sanitizer. The last test covers building the file name and touches no files.
 */
#include "formulon/csv/AbstractCSVRecipe.h"
#include "formulon/csv/CSVRecipeMultiByte.h"
#include "formulon/csv/CSVRecipeUnicode.h"
#include "formulon/csv/RecipeFileName.h"
#include "formulon/tests/RecipeFixture.h"
#include "kernit/resources/AbstractNumProp.h"
#include "platform/ByteWriter.h"
#include "testsupport/RecipeCsvWriter.h"
#include "testsupport/SeedDump.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The
// __has_feature test is nested because a compiler without it could not parse both conditions on
// one line.
#define FARVIEW_HEAP_COUNTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FARVIEW_HEAP_COUNTED)
#define FARVIEW_HEAP_COUNTED 1
#endif
#ifdef FARVIEW_HEAP_COUNTED
#include <sanitizer/allocator_interface.h>
#endif

namespace {

#ifdef FARVIEW_HEAP_COUNTED
// The heap bytes this thread took while counting, less those it gave back,
// and the most it held at once: every allocation, Qt's included, passes the
// sanitizer's allocator and its hooks.
thread_local bool t_counting = false;
// Can drop below zero when a block taken before counting is freed during it; t_peak starts at 0
// and is raised only by allocations.
thread_local long long t_held = 0;
thread_local long long t_peak = 0;

// The hook is called for allocations of all threads; the thread-local flag keeps other threads out
// of the sum. It must not allocate, or it would call itself again.
void CountMalloc(const volatile void*, size_t size)
{
    if (!t_counting)
        return;
    t_held += static_cast<long long>(size);
    t_peak = std::max(t_peak, t_held);
}

void CountFree(const volatile void* block)
{
    // A free passes only the pointer, so the size is asked from the sanitizer's allocator.
    if (t_counting && block)
        t_held -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
}

// The most heap this thread held at once while running f.
template <typename F>
long long PeakHeapBytes(F f)
{
    // The static installs the hooks once per process. Each install adds another pair, and with two
    // pairs an allocation would be counted twice.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountMalloc, &CountFree) != 0;
    EXPECT_TRUE(installed);
    t_held = 0;
    t_peak = 0;
    // Counting starts only after the check and the resets, so f alone is measured.
    t_counting = true;
    f();
    t_counting = false;
    return t_peak;
}
#endif

CAbstractNumProp* Signed16()
{
    CAbstractNumProp* prop = nullptr;
    // EXPECT, not ASSERT, because ASSERT works only in functions that return void. Save below uses
    // EXPECT with a return of its own for the same reason.
    EXPECT_TRUE(CAbstractNumProp::CreateNumericProp(0x11, NUMPROP_FORMAT_SIGNED, 10, 0, false, &prop));
    return prop;
}

}  // namespace

class CsvRecipeTest : public RecipeTest {
protected:
    void SetUp() override
    {
        RecipeTest::SetUp();
        MakeFolder(QStringLiteral("/Storage Card/Nim_Recipe"));
    }
    QString File(const QString& name = QStringLiteral("Fvr00001.CSV")) const
    {
        // The panel's spelling of the path, which the engine takes. FileRest gives the same file
        // as a path within the mirror for the test's own file access, so the two must change
        // together.
        return Panel(QStringLiteral("\\Storage Card\\Nim_Recipe\\") + name);
    }
    QString FileRest(const QString& name = QStringLiteral("Fvr00001.CSV")) const
    {
        return QStringLiteral("/Storage Card/Nim_Recipe/") + name;
    }
    // Saves values through the object CreateByFile picks; the title only for a new file.
    int Save(const std::vector<uint8_t>& values, uint16_t count, const QString& title = QString())
    {
        // An existing file decides the class, so saving over an ANSI file stays ANSI; with no file
        // yet the UTF-16 class is made.
        std::unique_ptr<CAbstractCSVRecipe> csv(CAbstractCSVRecipe::CreateByFile(File(), Signed16()));
        EXPECT_NE(csv, nullptr);
        if (!csv)
            return -1;
        // A null title means none was given; an empty but non-null string would still be set.
        if (!title.isNull())
            csv->SetTitle(title);
        EXPECT_EQ(csv->SetValues(0x11, count, values), 0);
        return csv->Save(File());
    }
    // Reads up to count values of the file; the read result and the values.
    std::pair<int, std::vector<int16_t>> Read(uint32_t count)
    {
        std::unique_ptr<CAbstractCSVRecipe> csv(CAbstractCSVRecipe::CreateByFile(File(), Signed16()));
        // A result of -1 with no values stands for a file that no class takes or that does not
        // open, apart from the codes ReadValues returns.
        if (!csv || csv->Open(File(), 0) != 0)
            return {-1, {}};
        std::vector<uint8_t> buffer(count * 2);
        int read = 0;
        const int result = csv->ReadValues(0x11, count, buffer, &read);
        // Sized by what was read, not by count, so a short file gives a short vector: asking 5 of
        // a file with 3 values returns 3.
        std::vector<int16_t> values(static_cast<size_t>(read));
        if (read > 0)
            std::memcpy(values.data(), buffer.data(), size_t(read) * 2);
        csv->Close();
        return {result, values};
    }
};

TEST_F(CsvRecipeTest, ANewFileIsUtf16WithTheHeadTheValuesAndAFinalZero)
{
    // An afternoon hour shows the 12-hour form: 14:34:05 must be written as 02/34/05 PM.
    clock.SetWallTime(1704119645);  // 2024-01-01 14:34:05 UTC
    ASSERT_EQ(Save(Words({10, -5}), 2, QStringLiteral("Mix A")), 0);
    const QByteArray expected = Utf16(QChar(0xFEFF) + QStringLiteral("Date\t01/01/2024 02/34/05 PM\r\n"
                                                                      "Title\tMix A\r\nItem count\t2\r\n"
                                                                      "10\r\n-5\r\n") +
                                      QChar(0));
    EXPECT_EQ(ReadBytes(FileRest()), expected);
    EXPECT_EQ(Read(2), (std::pair<int, std::vector<int16_t>>{0, {10, -5}}));
}

TEST_F(CsvRecipeTest, SavingOverAFileKeepsItsHeadAndCutsItToTheNewLength)
{
    testsupport::RecipeCsv old;
    old.date = QStringLiteral("12/31/1999 11/59/59 PM");
    old.title = QStringLiteral("edited by hand");
    old.values = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
    MakeFile(FileRest(), old.Unicode());
    ASSERT_EQ(Save(Words({7, 8}), 2), 0);
    // The kept head includes its item count, which stays 4 although two values follow.
    const QString head = QStringLiteral("Date\t12/31/1999 11/59/59 PM\r\nTitle\tedited by hand\r\nItem count\t4\r\n");
    EXPECT_EQ(ReadBytes(FileRest()), Utf16(QChar(0xFEFF) + head + QStringLiteral("7\r\n8\r\n") + QChar(0)));
}

TEST_F(CsvRecipeTest, AnAnsiFileIsReadAndRewrittenAnsiEndingIn0xFF)
{
    testsupport::RecipeCsv old;
    old.values = {QStringLiteral("11"), QStringLiteral("-12")};
    MakeFile(FileRest(), old.Ansi());
    std::unique_ptr<CAbstractCSVRecipe> csv(CAbstractCSVRecipe::CreateByFile(File(), Signed16()));
    // The cast gives null for another class, so this proves the ANSI class was picked from the
    // head.
    ASSERT_NE(dynamic_cast<CCSVRecipeMultiByte*>(csv.get()), nullptr);
    EXPECT_EQ(Read(2), (std::pair<int, std::vector<int16_t>>{0, {11, -12}}));

    ASSERT_EQ(Save(Words({300, -1}), 2), 0);
    // The date and title come from the old file, not from the clock or from Save; only the value
    // lines and the end byte are new.
    QByteArray expected("Date,01/02/2023 03/04/05 PM\r\nTitle,Recipe\r\nItem count,2\r\n300\r\n-1\r\n");
    expected.append(char(0xFF));
    EXPECT_EQ(ReadBytes(FileRest()), expected);
    EXPECT_EQ(Read(2), (std::pair<int, std::vector<int16_t>>{0, {300, -1}}));
}

TEST_F(CsvRecipeTest, ReadingFindsTheValuesWhateverTheHeadLooksLike)
{
    struct Case {
        const char* name;
        testsupport::RecipeCsv csv;
        bool ansi;
        // How many values are asked for, which may differ from the lines in the file. result is
        // what ReadValues returns: running out of lines is still 0, while a rejected value gives
        // NUMPROP_INVALID and keeps the values before it.
        uint32_t count;
        int result;
        std::vector<int16_t> values;
    };
    // Each case starts from the values 4, -3, 2 and changes one thing, so a failure points to that
    // change.
    auto csv = [](std::function<void(testsupport::RecipeCsv&)> change) {
        testsupport::RecipeCsv c;
        c.values = {QStringLiteral("4"), QStringLiteral("-3"), QStringLiteral("2")};
        change(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"plain", csv([](auto&) {}), false, 3, 0, {4, -3, 2}},
        {"an empty title shifts the values by one token",
         csv([](auto& c) { c.title.clear(); }), false, 3, 0, {4, -3, 2}},
        {"fewer value lines than entries", csv([](auto&) {}), false, 5, 0, {4, -3, 2}},
        {"more value lines than asked for", csv([](auto&) {}), false, 2, 0, {4, -3}},
        {"letter case of the keys", csv([](auto& c) {
             c.titleKey = QStringLiteral("TITLE");
             c.countKey = QStringLiteral("item COUNT");
         }),
         false, 3, 0, {4, -3, 2}},
        {"no end mark", csv([](auto& c) { c.endMark = false; }), false, 3, 0, {4, -3, 2}},
        {"a value the formatter rejects stops there", csv([](auto& c) { c.values[1] = QStringLiteral("x1"); }),
         false, 3, NUMPROP_INVALID, {4}},
        {"a wrong title key reads nothing", csv([](auto& c) { c.titleKey = QStringLiteral("Name"); }), false, 3,
         0, {}},
        {"ANSI with an empty title", csv([](auto& c) { c.title.clear(); }), true, 3, 0, {4, -3, 2}},
        {"a title with a comma", csv([](auto& c) { c.title = QStringLiteral("Mix, batch 2"); }), false, 3, 0,
         {4, -3, 2}},
        {"a title with a tab", csv([](auto& c) { c.title = QStringLiteral("Mix\tbatch 2"); }), false, 3, 0,
         {4, -3, 2}},
        {"ANSI with a title of commas", csv([](auto& c) { c.title = QStringLiteral("a,b,c"); }), true, 3, 0,
         {4, -3, 2}},
        {"the head's keys followed by spaces", csv([](auto& c) { c.countKey = QStringLiteral("Item count "); }),
         false, 3, 0, {4, -3, 2}},
        {"the text ends at a zero character", csv([](auto& c) { c.values[1] += QChar(0) + QStringLiteral("7"); }),
         false, 3, 0, {4, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.ansi ? c.csv.Ansi() : c.csv.Unicode();
        // Hands the case's bytes to the seed dump under the name the fuzz replay uses for the CSV
        // reader.
        testsupport::DumpSeed("recipe_csv", reinterpret_cast<const uint8_t*>(bytes.constData()),
                              size_t(bytes.size()));
        MakeFile(FileRest(), bytes);
        EXPECT_EQ(Read(c.count), (std::pair<int, std::vector<int16_t>>{c.result, c.values}));
    }
}

// A recipe of a few values in a large file: the reader holds a read buffer
// and the line at hand, never the file. The file is written in pieces, so the
// test itself never holds it either.
TEST_F(CsvRecipeTest, ReadingAFewValuesOfALargeFileHoldsALineNotTheFile)
{
#ifndef FARVIEW_HEAP_COUNTED
    GTEST_SKIP() << "the heap is counted through the address sanitizer's allocator hooks";
#else
    constexpr qint64 kFileBytes = 100ll << 20;
    struct Case {
        const char* name;
        bool ansi;
        // With (1 << 18) - 8 = 262136 spaces, a one-digit value and its line break make 262139
        // characters, or 524278 bytes in UTF-16, just under half a megabyte.
        qsizetype padding;  // spaces after each value on its line
        uint32_t values;    // the recipe's entries
    };
    const Case cases[] = {
        {"UTF-16, short lines", false, 0, 64},
        {"ANSI, short lines", true, 0, 64},
        {"UTF-16, lines of half a megabyte", false, (1 << 18) - 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto encode = [&c](const QString& text) {
            return c.ansi ? text.toLatin1() : Utf16(text);
        };
        qint64 lineChars = 0;
        {
            // The inner scope closes the file, so buffered bytes are on disk before its size is
            // checked and it is read.
            QFile file(Local(FileRest()));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            testsupport::RecipeCsv head;
            // The end mark has to follow the filler lines, so it is left out here and written by
            // hand at the end.
            head.endMark = false;
            QByteArray start = encode(head.Text(c.ansi ? QChar(',') : QChar('\t')));
            if (!c.ansi)
                start.prepend("\xFF\xFE", 2);
            file.write(start);
            qint64 written = start.size();
            auto line = [&](int value) {
                return encode(QString::number(value) + QString(c.padding, QChar(' ')) + QStringLiteral("\r\n"));
            };
            for (uint32_t n = 0; n < c.values; ++n) {
                const QByteArray bytes = line(int(n));
                // Counted in characters, so UTF-16 bytes are halved. Only the recipe's own lines
                // count, because the bound below is built on them.
                lineChars = std::max<qint64>(lineChars, c.ansi ? bytes.size() : bytes.size() / 2);
                written += file.write(bytes);
            }
            // The rest: more values than any recipe holds, a megabyte at a time.
            QByteArray block;
            // Whole lines are added until a megabyte is reached, so a block can run over: two long
            // UTF-16 lines of 524286 bytes fall 4 bytes short, and a third makes 1572858.
            while (block.size() < (1 << 20))
                block += line(12345);
            for (; written < kFileBytes; written += block.size())
                ASSERT_EQ(file.write(block), block.size());
            file.write(c.ansi ? QByteArray(1, char(0xFF)) : QByteArray(2, '\0'));
        }
        ASSERT_GE(QFileInfo(Local(FileRest())).size(), kFileBytes);

        std::pair<int, std::vector<int16_t>> result;
        // The read has to run on this thread, since the counters are per thread. The vector it
        // returns is part of the peak.
        const long long peak = PeakHeapBytes([&] { result = Read(c.values); });
        std::vector<int16_t> expected(c.values);
        for (uint32_t n = 0; n < c.values; ++n)
            expected[n] = int16_t(n);
        EXPECT_EQ(result, (std::pair<int, std::vector<int16_t>>{0, expected}));
        // A few times the longest line as text (two bytes a character),
        // beside a read buffer and the reader's small change.
        const long long bound = 4 * 2 * lineChars + 64 * 1024;
        EXPECT_LT(peak, bound) << "lines of " << lineChars << " characters";
        // Removed at once, so no more than one file of this size takes up disk space.
        QFile::remove(Local(FileRest()));
    }
#endif
}

TEST_F(CsvRecipeTest, ATitleWithACommaOrALineBreakSavesAndReadsBack)
{
    ASSERT_EQ(Save(Words({10, -5}), 2, QStringLiteral("Mix, batch 2")), 0);
    // The file is separated by tabs, so the comma is plain title text and is written unchanged.
    EXPECT_TRUE(ReadUtf16(FileRest()).contains(QStringLiteral("\r\nTitle\tMix, batch 2\r\n")));
    EXPECT_EQ(Read(2), (std::pair<int, std::vector<int16_t>>{0, {10, -5}}));
    ASSERT_EQ(Save(Words({7, 8}), 2), 0) << "a later save keeps that head";
    EXPECT_EQ(Read(2), (std::pair<int, std::vector<int16_t>>{0, {7, 8}}));

    // A save over an existing file keeps its old head, so the next title needs a new file.
    QFile::remove(Local(FileRest()));
    ASSERT_EQ(Save(Words({1, 2}), 2, QStringLiteral("two\r\nlines")), 0);
    // The carriage return and the line feed each become a space, hence two between the words. The
    // title thus stays on one line and the item count remains the third line of the head.
    EXPECT_TRUE(ReadUtf16(FileRest()).contains(QStringLiteral("\r\nTitle\ttwo  lines\r\nItem count\t2\r\n")));
    EXPECT_EQ(Read(2), (std::pair<int, std::vector<int16_t>>{0, {1, 2}}));
}

TEST_F(CsvRecipeTest, CreateByFilePicksTheObjectByTheFilesHead)
{
    struct Case {
        const char* name;
        // nullopt means no file at all, which differs from an empty file: the first gives the
        // UTF-16 class, the second no object.
        std::optional<QByteArray> bytes;
        const char* kind;  // "unicode", "ansi" or nullptr for none
    };
    testsupport::RecipeCsv lower;
    // The signature is compared with letter case, unlike the title and item count keys, which the
    // reading test accepts in other cases.
    lower.dateKey = QStringLiteral("date");
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, "unicode"},
        {"UTF-16 head", testsupport::RecipeCsv().Unicode(), "unicode"},
        {"ANSI head", testsupport::RecipeCsv().Ansi(), "ansi"},
        {"the signature needs Date in this case", lower.Unicode(), nullptr},
        {"not a recipe file", QByteArray("Name,x\r\n"), nullptr},
        {"empty file", QByteArray(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case must go, or the missing-file case would find it.
        QFile::remove(Local(FileRest()));
        if (c.bytes)
            MakeFile(FileRest(), *c.bytes);
        std::unique_ptr<CAbstractCSVRecipe> csv(CAbstractCSVRecipe::CreateByFile(File(), Signed16()));
        if (!c.kind) {
            EXPECT_EQ(csv, nullptr);
        } else if (QLatin1String(c.kind) == QLatin1String("unicode")) {
            EXPECT_NE(dynamic_cast<CCSVRecipeUnicode*>(csv.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<CCSVRecipeMultiByte*>(csv.get()), nullptr);
        }
    }
}

TEST_F(CsvRecipeTest, ASaveThatCannotWriteReportsItAndLeavesTheFile)
{
    // A folder that does not exist cannot take the file.
    const QString missing = Panel(QStringLiteral("\\Storage Card\\Gone\\Fvr00001.CSV"));
    // The class is made directly, so the test reaches Save without CreateByFile having to accept
    // the path.
    CCSVRecipeUnicode unicode(Signed16());
    ASSERT_EQ(unicode.SetValues(0x11, 1, Words({1})), 0);
    EXPECT_NE(unicode.Save(missing), 0);

    // A file that starts with the head but has fewer than three lines is left alone.
    const QByteArray broken = Utf16(QChar(0xFEFF) + QStringLiteral("Date\tx\r\nTitle\ty"));
    MakeFile(FileRest(), broken);
    CCSVRecipeUnicode over(Signed16());
    ASSERT_EQ(over.SetValues(0x11, 1, Words({1})), 0);
    EXPECT_NE(over.Save(File()), 0);
    // Comparing the bytes shows that the failed save neither cut the file nor wrote part of it.
    EXPECT_EQ(ReadBytes(FileRest()), broken);
}

TEST(RecipeFileName, DescriptiveNamesStayInTheRecipeFolder)
{
    // Paths are only built as text here, so a plain TEST without the mirror is enough.
    const QString folder = QStringLiteral("\\Storage Card\\Nim_Recipe\\");
    struct Case {
        QString descriptive;
        QString name;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Fvr00012.CSV")},
        {QStringLiteral("Paint"), QStringLiteral("Fvr00012_Paint.CSV")},
        {QStringLiteral("..\\..\\evil"), QStringLiteral("Fvr00012.CSV")},
        {QStringLiteral("a/b"), QStringLiteral("Fvr00012.CSV")},
        {QStringLiteral("C:x"), QStringLiteral("Fvr00012.CSV")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptive.toStdString());
        // The number is padded to five digits, 12 to 00012. A description with a backslash, slash
        // or colon is dropped whole rather than cleaned up, so the name falls back to the number
        // alone.
        EXPECT_EQ(RecipeCsvPath(folder, 12, c.descriptive), folder + c.name);
    }
}
