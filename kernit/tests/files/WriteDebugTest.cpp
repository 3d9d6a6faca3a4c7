/*
 * Checks where a debug message goes, and in what form, under different mode bits. Messages pass
 * through CWriteDebug or the free WriteDebug function and can end up in debug.txt, the named
 * shared buffer or the debugger output. The fixture watches all three: File reads a text file,
 * Shared decodes the buffer, and a replaced sink collects output lines in m_output. Files and
 * buffer outlast a single write, so a check that needs a clean start has to remove them first.
 */
#include "kernit/files/WriteDebug.h"
#include "kernit/tests/MirrorFixture.h"

#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/NamedSharedMemory.h"

#include <QCoreApplication>

#include <cstring>

namespace {

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

// The debug files live in the program's state folder (XDG_STATE_HOME of the fixture).
class WriteDebugTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        m_state = m_tmp.path() + QStringLiteral("/state/farview");
        // The process id keeps test processes that run at the same time from sharing one buffer.
        // Ids can come round again, so a leftover of that name is removed before use.
        m_shared = QStringLiteral("farview-debug-test-%1").arg(QCoreApplication::applicationPid());
        platform::NamedSharedMemory::Remove(m_shared);
        m_oldSink = platform::SetDebugSink([this](const QString& line) { m_output.append(line); });
    }

    void TearDown() override
    {
        // The test's sink captures this, so the old one must be back before the fixture is
        // destroyed; otherwise a later message would append to a dead m_output.
        platform::SetDebugSink(m_oldSink);
        platform::NamedSharedMemory::Remove(m_shared);
        MirrorTest::TearDown();
    }

    QByteArray File(const QString& name) const
    {
        QFile file(m_state + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void Put(const QString& name, const QByteArray& bytes) const
    {
        // The ASSERT macros return from the function they stand in, which therefore must return
        // void. A failure ends Put, not the test that called it.
        ASSERT_TRUE(QDir().mkpath(m_state));
        QFile file(m_state + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The shared buffer's header words and its text.
    std::tuple<uint32_t, uint32_t, QString> Shared() const
    {
        platform::NamedSharedMemory view;
        if (!view.Open(m_shared, CWriteDebug::kSharedBytes))
            return {};
        platform::ByteReader reader(view.Data(), view.Size());
        const uint32_t first = reader.ReadU32();
        const uint32_t offset = reader.ReadU32();
        // The offset counts bytes from the start of the buffer, including the 8 header bytes,
        // which are four units: 26 / 2 - 4 gives 9 characters. The min keeps the length within the
        // view when the header holds a larger offset.
        return {first, offset, reader.ReadUtf16(std::min<size_t>(offset, view.Size()) / 2 - 4)};
    }

    QString m_state;
    QString m_shared;
    QStringList m_output;
    platform::DebugSink m_oldSink;
};

TEST_F(WriteDebugTest, WithoutTheEnableBitNothingIsWritten)
{
    for (unsigned mode : {0u, DBG_FILE | DBG_SHARED | DBG_SHARED_INIT | DBG_TIMESTAMP}) {
        WriteDebug(mode, L"CreateDirectory[%d] : %s\r\n", 1, QStringLiteral("x"));
        CWriteDebug copy(m_shared);
        copy.Write(mode, L"text");
    }
    EXPECT_FALSE(QFileInfo::exists(m_state + QStringLiteral("/debug.txt")));
    // Remove answers false when there was no buffer to remove, which shows that no write created
    // one.
    EXPECT_FALSE(platform::NamedSharedMemory::Remove(m_shared));
    EXPECT_TRUE(m_output.isEmpty());
}

TEST_F(WriteDebugTest, FileLinesInEachForm)
{
    platform::FakeClock clock(1710495687);  // 2024-03-15 09:41:27 UTC
    platform::ScopedClock scoped(clock);
    struct Case {
        unsigned mode;
        QByteArray expected;
    };
    const Case cases[] = {
        {DBG_ENABLED | DBG_FILE, Utf16(QStringLiteral("Cannot Delete File : C:\\a.txt || Error Code : 5\r\n"))},
        {DBG_ENABLED | DBG_FILE | DBG_TIMESTAMP,
         Utf16(QStringLiteral("2024/03/15_09:41:27\tCannot Delete File : C:\\a.txt || Error Code : 5\r\n"))},
        {DBG_ENABLED | DBG_FILE | DBG_ANSI, QByteArray("Cannot Delete File : C:\\a.txt || Error Code : 5\r\n")},
    };
    for (const Case& c : cases) {
        // Writes append, so without this each row would also see the text of the rows before it.
        QFile::remove(m_state + QStringLiteral("/debug.txt"));
        m_output.clear();
        CWriteDebug copy(m_shared);
        copy.Write(c.mode, L"Cannot Delete File : %s || Error Code : %d\r\n", L"C:\\a.txt", 5);
        EXPECT_EQ(File(QStringLiteral("debug.txt")), c.expected) << c.mode;
        // Without the shared-buffer bit the message also goes to the debugger output, unstamped.
        EXPECT_EQ(m_output, QStringList{"Cannot Delete File : C:\\a.txt || Error Code : 5\r\n"}) << c.mode;
    }

    // Appends; QString and narrow arguments; numbers in the "C" locale whatever the program's.
    QFile::remove(m_state + QStringLiteral("/debug.txt"));
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The next setlocale call may overwrite the storage this name points to, so it is copied
    // before the locale changes.
    const std::string saved = old ? old : "C";
    // A German numeric locale would make the C library print 1.5 as 1,50, while the expected text
    // has 1.50.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    WriteDebug(DBG_ENABLED | DBG_FILE, L"%s|", QStringLiteral("wide \u00e9"));
    WriteDebug(DBG_ENABLED | DBG_FILE, L"%hs|%.2f|%5s|%%|%c", "narrow", 1.5, L"ab", L'z');
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Both writes stand in one file with no break between them, since line ends come only from the
    // format.
    EXPECT_EQ(File(QStringLiteral("debug.txt")), Utf16(QStringLiteral("wide \u00e9|narrow|1.50|   ab|%|z")));
}

TEST_F(WriteDebugTest, LargeFileRollsToTheNextFreeNumber)
{
    Put(QStringLiteral("debug.txt"), QByteArray(512000, 'a'));
    Put(QStringLiteral("debug-000.txt"), "older");
    CWriteDebug copy(m_shared);

    // At exactly the limit the file is kept.
    copy.Write(DBG_ENABLED | DBG_FILE, L"x");
    // The size is tested before the write: 512000 is not past the limit, so the two bytes of "x"
    // still go in and make 512002.
    EXPECT_EQ(File(QStringLiteral("debug.txt")).size(), 512002);
    EXPECT_FALSE(QFileInfo::exists(m_state + QStringLiteral("/debug-001.txt")));

    // Past it the file moves to the first free name, then the line starts a new one.
    copy.Write(DBG_ENABLED | DBG_FILE, L"y");
    EXPECT_EQ(File(QStringLiteral("debug-000.txt")), QByteArray("older"));
    EXPECT_EQ(File(QStringLiteral("debug-001.txt")).size(), 512002);
    EXPECT_EQ(File(QStringLiteral("debug.txt")), Utf16(QStringLiteral("y")));

    // The counter goes on from where it stopped.
    Put(QStringLiteral("debug.txt"), QByteArray(512001, 'b'));
    copy.Write(DBG_ENABLED | DBG_FILE, L"z");
    EXPECT_EQ(File(QStringLiteral("debug-002.txt")).size(), 512001);
    EXPECT_EQ(File(QStringLiteral("debug.txt")), Utf16(QStringLiteral("z")));
}

TEST_F(WriteDebugTest, OverlongFormatsAndMessagesWriteNothing)
{
    CWriteDebug copy(m_shared);
    const std::wstring longFormat(513, L'f');
    // A format of 513 characters is dropped without a word, unlike the overlong result below,
    // which is reported to the debugger output.
    copy.Write(DBG_ENABLED | DBG_FILE, longFormat.c_str());
    EXPECT_TRUE(m_output.isEmpty());

    const std::wstring longArgument(600, L'm');
    copy.Write(DBG_ENABLED | DBG_FILE, L"%s", longArgument.c_str());
    EXPECT_EQ(m_output, QStringList{"==================== WriteDebug buffer overrun ======================="});
    EXPECT_FALSE(QFileInfo::exists(m_state + QStringLiteral("/debug.txt")));

    // 511 characters still fit the 512-character buffer.
    m_output.clear();
    // The terminator takes the one place left in the buffer. With neither file nor shared bit set,
    // the debugger output is the only target.
    copy.Write(DBG_ENABLED, L"%s", std::wstring(511, L'k').c_str());
    ASSERT_EQ(m_output.size(), 1);
    EXPECT_EQ(m_output.front().size(), 511);
}

TEST_F(WriteDebugTest, SharedBufferAppendsWithinItsMegabyte)
{
    CWriteDebug copy(m_shared);
    copy.Write(DBG_ENABLED | DBG_SHARED | DBG_SHARED_INIT, L"one;");
    copy.Write(DBG_ENABLED | DBG_SHARED, L"two%d;", 2);
    // Nine characters of two bytes each add 18 to the starting offset of 8.
    EXPECT_EQ(Shared(), std::make_tuple(8u, 8u + 18u, QStringLiteral("one;two2;")));
    EXPECT_TRUE(m_output.isEmpty());  // the shared buffer replaces the debugger output

    // A header that points outside the buffer starts again after the header;
    // a text that would pass the end is dropped.
    {
        platform::NamedSharedMemory view;
        ASSERT_TRUE(view.Open(m_shared, CWriteDebug::kSharedBytes));
        const uint32_t words[2] = {77, 0xFFFFFFF0u};
        std::memcpy(view.Data(), words, sizeof words);
    }
    copy.Write(DBG_ENABLED | DBG_SHARED, L"re");
    // Only the offset is set right: the first word stays 77, and "re" fills bytes 8 to 11, so the
    // new offset is 12.
    EXPECT_EQ(Shared(), std::make_tuple(77u, 12u, QStringLiteral("re")));
    {
        platform::NamedSharedMemory view;
        ASSERT_TRUE(view.Open(m_shared, CWriteDebug::kSharedBytes));
        const uint32_t words[2] = {8, uint32_t(CWriteDebug::kSharedBytes - 2)};
        std::memcpy(view.Data(), words, sizeof words);
    }
    copy.Write(DBG_ENABLED | DBG_SHARED, L"xy");
    // "xy" needs four bytes where two are left, so the offset does not move. The "z" below needs
    // exactly two and brings it to the end.
    EXPECT_EQ(std::get<1>(Shared()), uint32_t(CWriteDebug::kSharedBytes - 2));
    copy.Write(DBG_ENABLED | DBG_SHARED, L"z");
    EXPECT_EQ(std::get<1>(Shared()), uint32_t(CWriteDebug::kSharedBytes));
}
