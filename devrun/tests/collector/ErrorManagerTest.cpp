/*
 * Exercises the collector's error records and its line trace. Requests that failed are stored in
 * the error manager under their code, cleared by a matching success, and then listed with texts
 * from the group of the collector's driver. The trace tests collect lines in memory and read the
 * written file back as raw bytes, so a wrong ending or a leftover shows up.
 */
#include "devrun/tests/CollectorFixture.h"

#include "devrun/collector/CommTraceBuffer.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST_F(CollectorTest, OneRecordPerCodeUntilItsRequestSucceeds)
{
    TestCollector c;
    c.SetCommID(5);
    CErrorManager& errors = c.GetErrorManager();
    const Bytes readA = {0x05, 0x30, 0x31, 0x32};
    const Bytes readB = {0x05, 0x40, 0x41};

    // The result 1 means a record was added. The next call returns 0 because code 0x12 is already
    // held, and its request is dropped, which is why readA can still clear this code further down.
    EXPECT_EQ(errors.ErrorOccur(0x12, 4, readA.data()), 1);
    EXPECT_EQ(errors.ErrorOccur(0x12, 3, readB.data()), 0);  // the first request stays
    EXPECT_EQ(errors.ErrorOccur(0x34, 3, readB.data()), 1);
    EXPECT_EQ(errors.GetErrorCount(), 2);

    // A request that matches no stored one clears nothing; an empty one neither.
    const Bytes other = {0x05, 0x30, 0x39};
    // The third byte decides: 0x39 here against 0x31 in the stored request.
    EXPECT_EQ(errors.ErrorClear(3, other.data()), 0);
    EXPECT_EQ(errors.ErrorClear(0, readA.data()), 0);
    // The stored request must hold at least the bytes compared.
    const Bytes longer = {0x05, 0x40, 0x41, 0x42};
    // The first three bytes equal readB, stored under 0x34, so only the missing fourth byte
    // prevents a match.
    EXPECT_EQ(errors.ErrorClear(4, longer.data()), 0);
    // A success whose request is the head of a stored one clears it.
    EXPECT_EQ(errors.ErrorClear(3, readA.data()), 1);
    EXPECT_EQ(errors.GetErrorCount(), 1);

    std::vector<CErrorData> out;
    errors.GetAllErrors(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].GetErrorNumber(), 0x34);
    EXPECT_EQ(out[0].GetCommID(), 5);
    EXPECT_EQ(out[0].GetSendFrameSize(), 0);  // copies come without requests

    EXPECT_EQ(errors.RemoveAllError(), 1);
    EXPECT_EQ(errors.GetErrorCount(), 0);
}

TEST_F(CollectorTest, ErrorListCarriesTextsOrStandsForATimeout)
{
    TestCollector c;
    c.SetCommID(2);
    c.SetDriverID(0x2A0001);
    // The group is found by the driver ID as eight hex digits and the text by the error code as
    // four, so 0x2A0001 needs "002A0001" and 0x12 needs "0012".
    auto group = std::make_unique<CMapPLCErrorStr>(QStringLiteral("002A0001"));
    group->SetAt(QStringLiteral("0012"), QStringLiteral("Range"));
    c.GetMemberContainer().ErrorGroups()->push_back(std::move(group));
    CErrorManager& errors = c.GetErrorManager();
    errors.ErrorOccur(0x12, 0, nullptr);
    errors.ErrorOccur(0x13, 0, nullptr);

    std::vector<CErrorData> out(1);  // what other connections already gave
    c.GetAllErrMsg(out);
    ASSERT_EQ(out.size(), 3u);
    // The entry already in the list keeps its place; the errors are appended behind it.
    EXPECT_EQ(out[0].GetCommID(), -1);
    EXPECT_EQ(out[1].GetErrorNumber(), 0x12);
    EXPECT_EQ(out[1].GetErrorString(), QStringLiteral("Range"));
    EXPECT_EQ(out[2].GetErrorNumber(), 0x13);
    // Code 0x13 has no text in the group, yet it is still listed, with an empty string.
    EXPECT_EQ(out[2].GetErrorString(), QString());

    // A reported time-out replaces the whole list by one entry numbered -1 that carries the
    // connection. The two stored errors are hidden, not removed, as the last check shows.
    c.SetTimeoutReported(1);
    out.clear();
    c.GetAllErrMsg(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].GetErrorNumber(), -1);
    EXPECT_EQ(out[0].GetCommID(), 2);
    EXPECT_TRUE(out[0].GetErrorString().isEmpty());
    EXPECT_EQ(errors.GetErrorCount(), 2);
}

TEST(ErrorDataTest, CopiesOwnTheirFrames)
{
    const Bytes frame = {1, 2, 3};
    CErrorData a(7, 3, frame.data(), 4);
    a.SetErrorString(QStringLiteral("text"));
    CErrorData b = a;
    CErrorData c;
    EXPECT_EQ(c.GetCommID(), -1);
    EXPECT_EQ(c.GetSendFrame(), nullptr);
    c = a;
    // Replacing the source after both copies were made shows that neither the copy constructor nor
    // the assignment shares its frame buffer.
    a = CErrorData();
    for (const CErrorData* d : {&b, &c}) {
        ASSERT_EQ(d->GetSendFrameSize(), 3);
        EXPECT_EQ(Bytes(d->GetSendFrame(), d->GetSendFrame() + 3), frame);
        EXPECT_EQ(d->GetErrorNumber(), 7);
        EXPECT_EQ(d->GetCommID(), 4);
        EXPECT_EQ(d->GetErrorString(), QStringLiteral("text"));
    }
    EXPECT_EQ(CErrorData(1, 0, frame.data(), 0).GetSendFrameSize(), 0);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // The marker text keeps a missing file distinguishable from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(CollectorTest, TraceKeepsTheFirstAndTheLastLinesInThePLCDriverFolder)
{
    const QString path = Local(QStringLiteral("PLC3.trc"));
    {
        CommTraceBuffer trace;
        trace.SetConnection(3);
        // The limit does not count the first line: of four lines "head" stays, "one" is dropped
        // and the last two remain.
        trace.SetLimit(2);
        for (const char* line : {"head", "one", "two", "thr\xe9"})
            trace.AddLine(QString::fromLatin1(line));
        ASSERT_TRUE(trace.Flush());
        // Five, four and five bytes make 14, with é as the single Latin-1 byte 0xE9; one zero byte
        // ends the file.
        EXPECT_EQ(ReadAll(path), QByteArray("head\ntwo\nthr\xe9\n", 14) + QByteArray(1, '\0'));
    }
    // Rewritten shorter: nothing of the longer text is left behind.
    {
        // Flush is not called here: the trace is written when the container goes out of scope, so
        // the file may only be read after the block.
        CMemberContainer members;
        members.Trace()->SetConnection(3);
        members.Trace()->AddLine(QStringLiteral("h"));
        members.Trace()->AddLine(QStringLiteral("x"));
    }
    EXPECT_EQ(ReadAll(path), QByteArray("h\nx\n", 4) + QByteArray(1, '\0'));

    // One line is no trace.
    CommTraceBuffer single;
    single.SetConnection(4);
    single.AddLine(QStringLiteral("only"));
    EXPECT_FALSE(single.Flush());
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("PLC4.trc"))));
}

TEST_F(CollectorTest, TraceWithoutItsFolderIsSkipped)
{
    // Two lines would be enough for a trace, so the missing folder is what makes Flush fail.
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/FlashDisk/PLCDrvs")).removeRecursively());
    CommTraceBuffer trace;
    trace.AddLine(QStringLiteral("a"));
    trace.AddLine(QStringLiteral("b"));
    EXPECT_FALSE(trace.Flush());
}

}  // namespace
