// The link client against the panel simulator, in-process on loopback. Each
// test runs its own panel on its own 127.0.0.x address at the panel port.

#include "farview/tests/TestApplication.h"
#include "farview/tests/LocalFiles.h"
#include "farview/session/NimLinkDataClient.h"
#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kadkit/MainWindow.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLPayloadFactory.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/Poster.h"
#include "testsupport/SeedDump.h"
#include "tools/panelsim/PanelSimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace {

using panelsim::PanelConfig;
using panelsim::PanelSimulator;
using panelsim::Reply;
using Bytes = std::vector<uint8_t>;

// Addresses here are plain 32-bit numbers with the first octet on top, so Loopback(151) is
// 0x7F000097, that is 127.0.0.151. Two tests that shared a last octet would bind the same panel
// address and port, so a new test needs a number no other one uses. Loopback(1) and Loopback(2)
// serve as client addresses.
constexpr uint32_t Loopback(uint8_t last) { return 0x7F000000u | last; }
constexpr uint32_t kProgramA = 0xC0A80A01;  // 192.168.10.1
// The two program addresses only travel inside the open-session request and come back as the
// authority holder's address. No socket is bound to them, so they need not exist on the machine.
constexpr uint32_t kProgramB = 0xC0A80A02;
constexpr platform::WindowId kMainWindow = 0x51;
// Upper bound for waits that normally end at once. It turns a hang into a failed assertion, and it
// is twice the 5000 ms time-out NewClient() sets, so a client that runs into its own time-out
// still finishes inside the bound.
constexpr uint32_t kBoundMs = 10000;

// The term i >> 12 makes blocks differ: i * 7 alone repeats every 256 bytes, so each 16 KiB block
// would look like the one before. With it, block 0 starts with seed and block 1 (i = 0x4000) with
// seed + 4, and two swapped blocks no longer compare equal.
QByteArray Pattern(uint32_t size, uint8_t seed)
{
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + seed + (i >> 12));
    return bytes;
}

// The answer's data parameter and its announced length, rewritten.
void SetData(Reply& reply, const QByteArray& data, uint32_t announced)
{
    // Being an ASSERT, this leaves only the helper when the answer has another shape; the caller's
    // hook goes on with the reply unchanged.
    ASSERT_EQ(reply.params.size(), 2u);
    reply.params[0].data = data;
    // The parameter's own size fields follow the bytes really sent, so the answer stays well
    // formed as a packet. Only the announced length in the second parameter may disagree with
    // them, which is the mismatch the callers want to produce.
    reply.params[0].unitSize = static_cast<uint32_t>(data.size());
    reply.params[0].count = 1;
    reply.params[1].data = QByteArray(reinterpret_cast<const char*>(&announced), 4);
}

// Every list answer of these tests is a seed of the list parsers' fuzzer:
// a selector byte (0 folders, 1 files) and the data.
void DumpListSeed(uint8_t selector, const QByteArray& data)
{
    // Selector and data go into one buffer because a seed is a single byte string. DumpLists
    // passes a bool as the selector: false gives 0 for folders and true gives 1 for files.
    const QByteArray seed = QByteArray(1, static_cast<char>(selector)) + data;
    testsupport::DumpSeed("panel_lists", reinterpret_cast<const uint8_t*>(seed.constData()),
                          static_cast<size_t>(seed.size()));
}

// A datagram the panel saw, parsed, when it is a file block read request
// (four parameters); else null.
std::unique_ptr<CNimLPayloadInfo> BlockReadRequestOf(const uint8_t* data, uint32_t size)
{
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* parsed = nullptr;
    if (!factory.CreateReceivePayloadInfomation(parsed, data, size, 0, 0))
        return nullptr;
    // Ownership is taken before the payload is read, so the early return below for other datagrams
    // frees the object too.
    std::unique_ptr<CNimLPayloadInfo> p(parsed);
    p->ReadPayload();
    const CNimLMethod* m = p->GetCIDInfo()->GetMethod(0);
    // Answers carry the response bit and are passed over, as is a payload without a method. The
    // check for four parameters lets callers index parameters 0 to 3 without testing again: byte
    // length of the path, path in UTF-16, offset, length.
    if ((p->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_RESPONSE) || !m ||
        m->GetMethodID() != LINK_FILE_READ_BLOCK || m->GetParameterCount() != 4)
        return nullptr;
    return p;
}

// Reads the files `names` of `sizes` bytes below the panel's
// \FlashDisk\data\ into `target` in one turn, expecting `results`: each
// read's, then the finish's.
void ReadTurn(CNimLinkDataClient::FileReads& reads, std::span<const QString> names,
              std::span<const uint32_t> sizes, const QDir& target, std::span<const int> results)
{
    // `results` must hold one entry more than `names`, the last being for Finish(). The loop uses
    // EXPECT and goes on after a failed read, so the reads that follow a failure are made too and
    // must report it as well.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(reads.Read(QStringLiteral("\\FlashDisk\\data\\") + names[i], sizes[i],
                             target.filePath(names[i])),
                  results[i])
            << names[i].toStdString();
    EXPECT_EQ(reads.Finish(), results[names.size()]);
}

// Fixture for one panel and any number of clients in this process. A test writes files below the
// project folder, calls Client() to start the panel and get a client pointed at it, and reads into
// m_local. Notices go to m_poster instead of a real window. Hooks and observers run on the panel's
// threads while the test body waits in a client call, so what they share with the body needs a
// lock or an atomic.
class PanelLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link manager and the client's port and instance counters are shared by the whole
        // process. Without these resets a test that expects instance 1 for its first client would
        // depend on which tests ran before it. The manager pointer is fetched after the reset.
        CNimLLinkManager::ResetForTesting();
        CNimLinkDataClient::ResetCountersForTesting();
        m_manager = CNimLLinkManager::Instance();
        m_manager->Init();
        // The time-out notice is expected to carry this window, see
        // SilentPanelTimesOutAfterEveryAttemptAndNotifiesOnce.
        kadkit::SetMainWindow(kMainWindow);
        ASSERT_TRUE(m_project.isValid());
        m_root = m_project.path();
    }

    void TearDown() override
    {
        // Order matters: clients and panel were both handed m_manager, so they go before the
        // manager is reset. The clients go first, while the panel is still there. m_panel is null
        // when a test ended before starting one or ran the simulator as a program.
        m_clients.clear();
        if (m_panel)
            m_panel->Stop();
        m_panel.reset();
        CNimLLinkManager::ResetForTesting();
        kadkit::SetMainWindow(0);
    }

    // Starts the panel on 127.0.0.<last>, serving the project folder.
    PanelSimulator& StartPanel(uint8_t last, PanelConfig config = {})
    {
        // Kept for NewClient(), which points each client at it. The address, port and project
        // folder below replace whatever the caller put into `config`; its other fields are used as
        // given.
        m_address = Loopback(last);
        config.address = m_address;
        config.port = LINK_PANEL_PORT;
        // The folder is taken here, once. A test that wants another root must change m_root before
        // it starts the panel, as PanelServesNothingOutsideItsProjectFolder does.
        config.projectFolder = m_root;
        m_panel = std::make_unique<PanelSimulator>(config);
        // Observer and hook are set before Start() so that the first datagram is seen too. A test
        // that sets its own takes the place of these, and then has to dump its seeds itself if it
        // wants them.
        m_panel->SetDatagramObserver(
            [](const uint8_t* data, uint32_t size) { testsupport::DumpSeed("link_payload", data, size); });
        m_panel->SetReplyHook(DumpLists);
        EXPECT_TRUE(m_panel->Start(m_manager));
        return *m_panel;
    }

    // The answer may have no parameters, for instance when the panel reports an error, and then
    // there is no list to dump. The function is static since it needs nothing of the fixture.
    static void DumpLists(uint16_t classId, uint16_t method, Reply& r)
    {
        if (classId == LINK_CLASS_FILE && (method == LINK_FILE_LIST_FOLDERS || method == LINK_FILE_LIST_FILES) &&
            !r.params.empty())
            DumpListSeed(method == LINK_FILE_LIST_FILES, r.params[0].data);
    }

    // Needs m_address, so StartPanel() must have run or the test must have set the address itself.
    // Retries are off: one lost or refused answer shows up as a failure instead of being hidden by
    // a second attempt.
    CNimLinkDataClient& NewClient()
    {
        auto client = std::make_unique<CNimLinkDataClient>();
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(client->Init(m_manager));
        client->SetPanelAddress(m_address);
        client->SetLocalAddress(Loopback(1));
        client->SetTimeout(5000);
        client->SetRetryCount(0);
        // The vector holds pointers, so a reference returned earlier stays valid when a later
        // client makes the vector grow.
        m_clients.push_back(std::move(client));
        return *m_clients.back();
    }

    CNimLinkDataClient& Client(uint8_t last, PanelConfig config = {})
    {
        StartPanel(last, std::move(config));
        return NewClient();
    }

    // Turns a path relative to the project folder into a local one: the panel's
    // \FlashDisk\data\a.bin is Local("FlashDisk/data/a.bin"). It reads m_root at the time of the
    // call.
    QString Local(const QString& rel) const { return m_root + QLatin1Char('/') + rel; }

    // Installs the fixture's fake clock for the rest of the test. It is the
    // fixture's: the link's and the panel's threads read the clock in force
    // until TearDown stops them, after the test's body.
    platform::FakeClock& UseFakeClock()
    {
        // Call this before StartPanel(), so that the panel's threads read the fake clock from
        // their first moment on.
        m_useFakeClock.emplace(m_fakeClock);
        return m_fakeClock;
    }

    platform::FakeClock m_fakeClock;
    // Declared after the clock it installs. Members are destroyed in reverse order, so the
    // installation ends before the clock itself goes.
    std::optional<platform::ScopedClock> m_useFakeClock;
    // What a test's panel logs. The fixture's, like the clock: the panel's
    // threads write it until TearDown stops them, after the test's body.
    std::mutex m_logLock;
    // Guarded by m_logLock; the test body must take the lock as well when it reads the lines.
    std::vector<QString> m_logged;
    CNimLLinkManager* m_manager = nullptr;
    // m_project is what the panel serves, m_local is where the clients put the files they read.
    // Keeping them apart means a file found in m_local can only have come through a read or been
    // put there by the test.
    QTemporaryDir m_project;
    QTemporaryDir m_local;
    QString m_root;
    uint32_t m_address = 0;
    // Null until StartPanel().
    std::unique_ptr<PanelSimulator> m_panel;
    std::vector<std::unique_ptr<CNimLinkDataClient>> m_clients;
    platform::RecordingPoster m_poster;
    // Built from m_poster, so it must stay below it: it is then installed after the recorder
    // exists and removed before the recorder goes.
    platform::ScopedPoster m_scopedPoster{m_poster};
};

TEST(PanelLinkBlocks, FilesSplitIntoBlocksOf16KiB)
{
    using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;
    // The cases sit on both sides of the 0x4000 border. An exact multiple must not get an empty
    // block at its end, and the last block carries the rest: 0x9234 - 0x8000 = 0x1234.
    const struct {
        uint32_t length;
        Blocks blocks;
    } cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {0x4000, {{0, 0x4000}}},
        {0x4001, {{0, 0x4000}, {0x4000, 1}}},
        {0x8000, {{0, 0x4000}, {0x4000, 0x4000}}},
        {0x9234, {{0, 0x4000}, {0x4000, 0x4000}, {0x8000, 0x1234}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNimLinkDataClient::SplitBlocks(c.length), c.blocks) << "length " << c.length;
    // The largest length: no offset wraps.
    const Blocks largest = CNimLinkDataClient::SplitBlocks(0xFFFFFFFFu);
    // 0xFFFFFFFF bytes need 0x40000 blocks, the last at 0x3FFFF * 0x4000 = 0xFFFFC000 with 0x3FFF
    // bytes. One step further would be 0x100000000, which is 0 in 32 bits, so a loop that compares
    // a 32-bit offset with the length might never end.
    ASSERT_EQ(largest.size(), 0x40000u);
    EXPECT_EQ(largest.back(), std::make_pair(0xFFFFC000u, 0x3FFFu));
}

TEST_F(PanelLinkTest, ReadFileCopiesEveryBlockByteForByte)
{
    CNimLinkDataClient& client = Client(151);
    const struct {
        uint32_t size;
        size_t blocks;
    } cases[] = {{1, 1}, {0x4000, 1}, {0x4001, 2}, {0xA123, 3}};
    // The panel's counter runs on from case to case, so the expected number is a running sum: 1,
    // 2, 4, then 7.
    size_t requests = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("File%1.bin").arg(c.size);
        const QByteArray content = Pattern(c.size, static_cast<uint8_t>(c.size));
        WriteLocal(Local(QStringLiteral("FlashDisk/data/") + name), content);
        const QString target = m_local.filePath(name);
        // The panel's file system ignores case.
        EXPECT_EQ(client.ReadFile(QStringLiteral("\\flashdisk\\DATA\\") + name.toLower(), c.size, target), 0);
        EXPECT_EQ(ReadLocal(target), content) << c.size;
        requests += c.blocks;
        EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK), requests) << c.size;
    }

    // Length 0: no request, no file.
    EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\File1.bin"), 0, m_local.filePath("zero")), 0);
    // File1.bin is there on the panel from the first case, so it is the length of 0 that keeps the
    // file from being made, not a missing source.
    EXPECT_FALSE(QFile::exists(m_local.filePath("zero")));
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK), requests);
    EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 0u);
}

// Names as long as the local file system allows (255 bytes in UTF-8): the
// temporary beside them must not be longer, and leaves nothing behind.
TEST_F(PanelLinkTest, ReadFileTakesNamesAsLongAsTheFileSystemAllows)
{
    CNimLinkDataClient& client = Client(171);
    // Lengths close to the limit and at it. For 255 the name is 127 two-byte characters (254
    // bytes) and the letter x. A temporary named by adding a suffix to such a name would pass the
    // limit and could not be created.
    for (int bytes : {248, 250, 255}) {
        // Two-byte characters in UTF-8, and one ASCII letter for an odd count.
        const QString name = QString(bytes / 2, QChar(0xE9)) + (bytes % 2 ? QStringLiteral("x") : QString());
        // Guards the test itself: with a local encoding other than UTF-8 the name would have
        // another byte length and the cases would miss the limit.
        ASSERT_EQ(QFile::encodeName(name).size(), bytes);
        const QByteArray content = Pattern(0x4001, static_cast<uint8_t>(bytes));
        WriteLocal(Local(QStringLiteral("FlashDisk/data/") + name), content);
        // A folder for each length, so the listing below shows what this one read left and nothing
        // from the case before.
        QDir target(m_local.filePath(QString::number(bytes)));
        ASSERT_TRUE(target.mkpath("."));
        EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\") + name, 0x4001, target.filePath(name)), 0)
            << bytes;
        EXPECT_EQ(ReadLocal(target.filePath(name)), content) << bytes;
        // Hidden entries are listed too, since a leftover temporary may have a name that starts
        // with a dot.
        EXPECT_EQ(target.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name})
            << bytes;
    }
}

// The temporary is made while the first block's request is out: a folder
// that cannot take it still fails the read, leaves nothing, and the answer
// that came meanwhile is not written anywhere.
TEST_F(PanelLinkTest, ReadFileIntoAMissingFolderFailsAndLeavesNothing)
{
    CNimLinkDataClient& client = Client(80);
    WriteLocal(Local("FlashDisk/data/two.bin"), Pattern(0x4001, 9));
    // The parent folder "gone" does not exist at this point, and the read must not create it
    // either.
    const QString target = m_local.filePath("gone/two.bin");
    EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\two.bin"), 0x4001, target,
                              CNimLinkDataClient::Durability::deferred),
              -1);
    EXPECT_FALSE(QFileInfo::exists(m_local.filePath("gone")));
    // The client goes on: the same file into a folder that exists.
    ASSERT_TRUE(QDir(m_local.path()).mkpath("gone"));
    // A success here shows that the answer which arrived during the failed read was not taken for
    // the answer to this one: the file is compared byte for byte below.
    EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\two.bin"), 0x4001, target,
                              CNimLinkDataClient::Durability::deferred),
              0);
    EXPECT_EQ(ReadLocal(target), Pattern(0x4001, 9));
    EXPECT_EQ(QDir(m_local.filePath("gone")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("two.bin")});
}

// Files read in turn: a file's last block is written, and the file put in
// place, while the next file's first block is asked for, so every file of
// the turn must land whole, in its own folder, and no temporary may stay.
TEST_F(PanelLinkTest, FilesReadInTurnAllLandWholeWithNoTemporaryLeft)
{
    CNimLinkDataClient& client = Client(38);
    // The table mixes one-block and two-block files, an exact multiple, a file of length 0 in the
    // middle and a change of target folder. The entry of length 0 names a source that exists, yet
    // must make no file.
    const struct {
        const char* panel;  // below \FlashDisk\data\ on the panel
        const char* local;  // below the local folder
        uint32_t size;
    } files[] = {
        {"one.bin", "a/one.bin", 1},        {"two.bin", "a/two.bin", 0x4001},
        {"one.bin", "a/none.bin", 0},       {"three.bin", "b/three.bin", 0x8000},
        {"four.bin", "a/four.bin", 0x4000},
    };
    ASSERT_TRUE(QDir(m_local.path()).mkpath("a"));
    ASSERT_TRUE(QDir(m_local.path()).mkpath("b"));
    // Sum of the blocks of all entries: 1 + 2 + 0 + 2 + 1 = 6. The check at the end shows that
    // reading in turn neither asks twice nor asks for the empty file.
    size_t blocks = 0;
    for (const auto& f : files) {
        if (f.size > 0)
            WriteLocal(Local(QStringLiteral("FlashDisk/data/") + f.panel),
                       Pattern(f.size, uint8_t(f.size)));
        blocks += CNimLinkDataClient::SplitBlocks(f.size).size();
    }
    CNimLinkDataClient::FileReads reads(client, CNimLinkDataClient::Durability::deferred);
    const auto panelPath = [](const char* name) {
        return QStringLiteral("\\FlashDisk\\data\\") + name;
    };
    // Each Read() may return before its own file is in place; only the next Read() or Finish()
    // settles it. That is why the loop looks at the file before the current one. With i = 2, the
    // empty file, it is two.bin that must be complete, so an empty read settles its predecessor
    // too.
    for (size_t i = 0; i < std::size(files); ++i) {
        ASSERT_EQ(
            reads.Read(panelPath(files[i].panel), files[i].size, m_local.filePath(files[i].local)),
            0)
            << i;
        // The one before is in place once this one was read.
        if (i > 0 && files[i - 1].size > 0) {
            EXPECT_EQ(ReadLocal(m_local.filePath(files[i - 1].local)),
                      Pattern(files[i - 1].size, uint8_t(files[i - 1].size)))
                << i - 1;
        }
    }
    // Settles the last file, which has no successor to do it. The full comparison has to come
    // after this call.
    ASSERT_EQ(reads.Finish(), 0);
    for (const auto& f : files) {
        if (f.size > 0)
            EXPECT_EQ(ReadLocal(m_local.filePath(f.local)), Pattern(f.size, uint8_t(f.size)))
                << f.local;
    }
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    // none.bin is missing from the expected names on purpose, and hidden entries count, so a
    // temporary would make the lists differ.
    EXPECT_EQ(QDir(m_local.filePath("a")).entryList(all, QDir::Name),
              (QStringList{"four.bin", "one.bin", "two.bin"}));
    EXPECT_EQ(QDir(m_local.filePath("b")).entryList(all), QStringList{"three.bin"});
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK), blocks);
}

// The first failure in a turn of files ends it. It names the file it
// concerns: a file whose place cannot be taken is found out while the next
// one is asked for, and named, not the next one. Files whose every block
// came before stay in place; nothing else is left, not even a temporary.
TEST_F(PanelLinkTest, AFailedFileInATurnIsNamedAndTheFilesBeforeItStay)
{
    CNimLinkDataClient& client = Client(39);
    const QString names[] = {"A.bin", "B.bin", "C.bin"};
    // Block requests are numbered from 0 across the whole turn, and `broken` below uses these
    // numbers. A change of a size here moves them.
    const uint32_t sizes[] = {0x4001, 5, 0x4000};  // block requests: A 0 and 1, B 2, C 3
    for (int i = 0; i < 3; ++i)
        WriteLocal(Local(QStringLiteral("FlashDisk/data/") + names[i]),
                   Pattern(sizes[i], uint8_t(i)));
    // In the first case B's Read() still returns 0, because its place is tried only while C's
    // block is asked for. C's Read() then returns -1, but Failed() names B, and C's request has
    // gone out already: 2 + 1 + 1 = 4. In the last case A fails at its second block, so B and C
    // return -1 without a request, which leaves 2.
    const struct {
        const char* what;
        int taken;       // the file whose local place is a folder
        int broken;      // the block request the panel answers with no data
        int results[4];  // of the three reads and the finish
        int failed;
        bool onDisk;
        int inPlace;  // how many files, from the first
        size_t requests;
    } cases[] = {
        {"a middle file's place is a folder", 1, -1, {0, 0, -1, -1}, 1, true, 1, 4},
        {"the last file's place is a folder", 2, -1, {0, 0, 0, -1}, 2, true, 2, 4},
        {"the panel breaks the last file's block", -1, 3, {0, 0, -1, -1}, 2, false, 2, 4},
        {"the panel breaks the first file's second block", -1, 1, {-1, -1, -1, -1}, 0, false, 0, 2},
    };
    int turn = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QDir target(m_local.filePath(QString::number(turn++)));
        ASSERT_TRUE(target.mkpath("."));
        // Writing a file below the target name makes that name a folder with something in it, so
        // no file can be moved into its place.
        if (c.taken >= 0) {
            WriteLocal(target.filePath(names[c.taken] + "/keep"), "kept");
        }
        // Counted on the panel's thread, hence the atomic. The method is tested first, so only
        // block reads advance the number, and a `broken` of -1 matches none of them.
        std::atomic<int> request{0};
        m_panel->SetReplyHook([&](uint16_t, uint16_t method, Reply& r) {
            if (method == LINK_FILE_READ_BLOCK && request++ == c.broken)
                SetData(r, QByteArray(1, 'x'), 0);
        });
        // The panel's count covers all cases so far; the difference to this value is what the
        // present turn sent.
        const size_t before = m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK);
        CNimLinkDataClient::FileReads reads(client, CNimLinkDataClient::Durability::deferred);
        ReadTurn(reads, names, sizes, target, c.results);
        EXPECT_EQ(reads.Failed().panelPath,
                  QStringLiteral("\\FlashDisk\\data\\") + names[c.failed]);
        EXPECT_EQ(reads.Failed().localPath, target.filePath(names[c.failed]));
        EXPECT_EQ(reads.FailedOnDisk(), c.onDisk);
        // No request after the failure.
        EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK) - before,
                  c.requests);
        // Expected content of the folder: the files that landed before the failure, plus the
        // folder the test put in the way. Any other name, a temporary included, fails the
        // comparison.
        QStringList left;
        for (int i = 0; i < c.inPlace; ++i) {
            EXPECT_EQ(ReadLocal(target.filePath(names[i])), Pattern(sizes[i], uint8_t(i))) << i;
            left << names[i];
        }
        if (c.taken >= 0)
            left << names[c.taken];
        left.sort();
        EXPECT_EQ(
            target.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            left);
        // The hook refers to `c` and `request`, which end with this pass of the loop, so it is
        // taken out before they go.
        m_panel->SetReplyHook({});
    }
}

// A turn that writes several write-back runs starts the disk's write-back on
// a helper thread while the transfer goes on. The files must land whole
// beside it, and a failure that ends the turn while it may still run must
// leave the files before it in place and no temporary.
TEST_F(PanelLinkTest, ATurnPastAWriteBackRunLandsWholeAndEndsCleanlyOnAFailure)
{
    CNimLinkDataClient& client = Client(142);
    const QString names[] = {"big.bin", "small.bin"};
    constexpr uint64_t kRun = 1u << 20;
    // Three full runs of 1 MiB and 0x4001 bytes more, so several runs are filled and the rest
    // still spans two blocks. In blocks that is 3 * 64 + 2 = 194.
    const uint32_t sizes[] = {3 * kRun + 0x4001, 0x10};
    for (int i = 0; i < 2; ++i)
        WriteLocal(Local(QStringLiteral("FlashDisk/data/") + names[i]), Pattern(sizes[i], uint8_t(i)));
    const size_t bigBlocks = CNimLinkDataClient::SplitBlocks(sizes[0]).size();
    // The second case breaks the turn right after the large file, the moment at which a write-back
    // started for it may still be busy. The large file had all its blocks and must stay.
    const struct {
        const char* what;
        bool breakSmall;  // the panel answers the small file's block with no data
        int results[3];   // of the two reads and the finish
        QStringList inPlace;
    } cases[] = {
        {"every block comes", false, {0, 0, 0}, {"big.bin", "small.bin"}},
        {"the panel breaks the file after the large one", true, {0, -1, -1}, {"big.bin"}},
    };
    int turn = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QDir target(m_local.filePath(QString::number(turn++)));
        ASSERT_TRUE(target.mkpath("."));
        std::atomic<size_t> request{0};
        // The large file's requests are numbers 0 to 193, so number 194 is the small file's only
        // block. The counter is advanced before breakSmall is tested, so both cases count alike.
        m_panel->SetReplyHook([&](uint16_t, uint16_t method, Reply& r) {
            if (method == LINK_FILE_READ_BLOCK && request++ == bigBlocks && c.breakSmall)
                SetData(r, QByteArray(1, 'x'), 0);
        });
        {
            // The third argument sets the run length for this turn. The extra scope destroys
            // `reads` before the folder is examined, so the checks below also cover what its
            // destructor leaves.
            CNimLinkDataClient::FileReads reads(client, CNimLinkDataClient::Durability::deferred, kRun);
            ReadTurn(reads, names, sizes, target, c.results);
            if (c.breakSmall)
                EXPECT_EQ(reads.Failed().localPath, target.filePath(names[1]));
        }
        for (int i = 0; i < 2; ++i) {
            if (c.inPlace.contains(names[i]))
                EXPECT_EQ(ReadLocal(target.filePath(names[i])), Pattern(sizes[i], uint8_t(i))) << i;
        }
        EXPECT_EQ(target.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  c.inPlace);
        // As in the test before, the hook must not outlive the locals it refers to.
        m_panel->SetReplyHook({});
    }
}

TEST_F(PanelLinkTest, EachBlockRequestOfAFileCarriesItsOwnRangeAndId)
{
    CNimLinkDataClient& client = Client(169);
    WriteLocal(Local("FlashDisk/data/three.bin"), Pattern(0x8123, 5));
    // Plain copies of the fields, since the parsed payload is freed when the observer returns.
    struct Seen {
        uint32_t id;
        bool wantsAnswer;
        uint32_t offset;
        uint32_t length;
    };
    // The observer runs on the panel's thread and the body reads `seen` afterwards; both go
    // through this lock.
    std::mutex lock;
    std::vector<Seen> seen;
    m_panel->SetDatagramObserver([&](const uint8_t* data, uint32_t size) {
        const std::unique_ptr<CNimLPayloadInfo> p = BlockReadRequestOf(data, size);
        if (!p)
            return;
        const CNimLHeaderInfo* h = p->GetHeaderInfo();
        const CNimLMethod* m = p->GetCIDInfo()->GetMethod(0);
        // Reads parameter i as a 32-bit number. BlockReadRequestOf has made sure that there are
        // four; 2 is the offset and 3 the length.
        const auto u32 = [&](int i) {
            platform::ByteReader r(m->GetParameter(i)->GetData(), m->GetParameter(i)->GetDataSize());
            return r.ReadU32();
        };
        std::lock_guard guard(lock);
        seen.push_back({h->GetPayloadID(), (h->GetProtocolOption() & LINK_OPT_RESPONSE_WANTED) != 0, u32(2),
                        u32(3)});
    });
    const QString target = m_local.filePath("three.bin");
    ASSERT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\three.bin"), 0x8123, target), 0);
    EXPECT_EQ(ReadLocal(target), Pattern(0x8123, 5));
    // Removes the observer while `lock` and `seen` still exist.
    m_panel->SetDatagramObserver({});

    // One request serves the whole file: every block still goes with its own
    // range, its own payload ID and the response-wanted bit.
    std::lock_guard guard(lock);
    ASSERT_EQ(seen.size(), 3u);
    // Compared by position, so the blocks must also be asked for in ascending order. The last
    // range is the rest: 0x8123 - 0x8000 = 0x123.
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, 0x4000}, {0x4000, 0x4000}, {0x8000, 0x123}};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].wantsAnswer);
        EXPECT_EQ(std::make_pair(seen[i].offset, seen[i].length), ranges[i]);
        if (i > 0) {
            EXPECT_NE(seen[i].id, seen[i - 1].id);
        }
    }
}

// Files read one after the other: each request names its own file and the
// byte length of that name, whatever the last file's was, and the client as
// it is at the time (its address once changed, its port and instance number
// after a new Init).
TEST_F(PanelLinkTest, EachFileReadNamesItsOwnPathAndTheClientAsItIsNow)
{
    CNimLinkDataClient& client = Client(251);
    // What a request says about its file and its sender. The observer copies it out of each block
    // read, so a two-block file gives two entries that must agree.
    struct Seen {
        QString path;
        uint32_t byteLength;
        uint64_t source;
        uint16_t port;
        uint8_t instance;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    m_panel->SetDatagramObserver([&](const uint8_t* data, uint32_t size) {
        const std::unique_ptr<CNimLPayloadInfo> p = BlockReadRequestOf(data, size);
        if (!p)
            return;
        const CNimLHeaderInfo* h = p->GetHeaderInfo();
        const CNimLMethod* m = p->GetCIDInfo()->GetMethod(0);
        // Parameter 0 holds the path's length in bytes and parameter 1 its UTF-16 text. The text
        // is decoded by the parameter's own size, so the announced length can be checked
        // separately.
        platform::ByteReader length(m->GetParameter(0)->GetData(), m->GetParameter(0)->GetDataSize());
        platform::ByteReader text(m->GetParameter(1)->GetData(), m->GetParameter(1)->GetDataSize());
        std::lock_guard guard(lock);
        seen.push_back({text.ReadUtf16(m->GetParameter(1)->GetDataSize() / 2), length.ReadU32(),
                        h->GetSourceAddr(), h->GetSourcePort(), h->GetSourceInstanceID()});
    });
    // The order of the cases is part of the test. A shorter path after a longer one would show
    // leftover characters, and one of equal length would show a path that was not replaced because
    // its length had not changed. The last two change the client between reads.
    const struct {
        const char* name;
        uint32_t size;
        std::function<void()> before;
    } cases[] = {
        {"a-name-longer-than-the-next-ones.bin", 0x4001, {}},
        {"b.bin", 10, {}},
        {"x.bin", 0x4001, {}},  // the same length as the last path
        {"sub\\c.bin", 0x20, [&] { client.SetLocalAddress(Loopback(2)); }},
        {"d.bin", 0x4000,
         [&] {
             client.Exit();
             ASSERT_TRUE(client.Init(m_manager));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        const QString panelPath = QStringLiteral("\\FlashDisk\\data\\") + QLatin1String(c.name);
        QString relative = QLatin1String(c.name);
        // Only the local path needs slashes; the request keeps the panel's backslashes.
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QByteArray content = Pattern(c.size, static_cast<uint8_t>(c.size));
        WriteLocal(Local(QStringLiteral("FlashDisk/data/") + relative), content);
        // The folder part is dropped, so sub\c.bin lands as c.bin and m_local needs no subfolder.
        const QString target = m_local.filePath(QFileInfo(relative).fileName());
        {
            // The scope ends before ReadFile(): the observer takes the same lock, and holding it
            // here would stall the panel until the client timed out.
            std::lock_guard guard(lock);
            seen.clear();
        }
        ASSERT_EQ(client.ReadFile(panelPath, c.size, target, CNimLinkDataClient::Durability::deferred), 0);
        EXPECT_EQ(ReadLocal(target), content);
        std::lock_guard guard(lock);
        // Rounds up to whole blocks: 0x4001 gives 0x8000 / 0x4000 = 2, and 10 gives 1.
        ASSERT_EQ(seen.size(), (c.size + 0x3FFF) / 0x4000);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.path, panelPath);
            // Two bytes for each character and no terminator: \FlashDisk\data\b.bin has 21
            // characters and must be announced as 42.
            EXPECT_EQ(s.byteLength, static_cast<uint32_t>(panelPath.size() * 2));
            // Only the last two cases have a `before`. The first of them moves the client to
            // Loopback(2), and that address must survive the Exit() and Init() of the second.
            EXPECT_EQ(s.source, Loopback(c.before ? 2 : 1));
            EXPECT_EQ(s.port, client.GetLocalPort());
            EXPECT_EQ(s.instance, client.GetInstanceNo());
        }
    }
    m_panel->SetDatagramObserver({});
    EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 0u);
}

TEST_F(PanelLinkTest, ShortOrBrokenBlockFailsAndKeepsTheOldFile)
{
    CNimLinkDataClient& client = Client(152);
    WriteLocal(Local("FlashDisk/data/big.bin"), Pattern(0x4001, 3));
    const QString target = m_local.filePath("big.bin");
    // An older file in the target's place. Each failed read below must leave exactly these bytes.
    WriteLocal(target, "previous");

    // Each tampering applies to the second block (the one byte at 0x4000)
    // or to the first, and must never become a hole of zeros.
    const struct {
        const char* what;
        std::function<void(Reply&)> tamper;
        int expected;
    } cases[] = {
        {"fewer bytes than announced", [](Reply& r) { SetData(r, QByteArray(0x3FFF, 'x'), 0x4000); }, -1},
        {"announced and sent short", [](Reply& r) { SetData(r, QByteArray(0x3FFF, 'x'), 0x3FFF); }, -1},
        {"no data at all", [](Reply& r) { SetData(r, QByteArray(1, 'x'), 0); }, -1},
        {"length parameter of 2 bytes", [](Reply& r) { r.params[1].data.resize(2); r.params[1].unitSize = 2; }, -1},
        {"no return parameter", [](Reply& r) { r.hasReturn = false; }, -1},
        {"panel could not read it", [](Reply& r) { r = Reply{}; r.result = 1; }, 1},
    };
    for (const auto& c : cases) {
        // Every block answer is tampered with, not a chosen one. Other methods pass unchanged.
        m_panel->SetReplyHook([&](uint16_t, uint16_t method, Reply& r) {
            if (method == LINK_FILE_READ_BLOCK)
                c.tamper(r);
        });
        EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\big.bin"), 0x4001, target), c.expected)
            << c.what;
        EXPECT_EQ(ReadLocal(target), QByteArray("previous")) << c.what;
    }
    // A panel answering 1 is not a time-out: no notice.
    EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 0u);
}

TEST_F(PanelLinkTest, StatusFillsWhatCameAndLeavesTheRest)
{
    PanelConfig config;
    config.modelId = 311;
    config.projectStamp = 0x12345678;
    config.screenNo = 42;
    config.timeoutBits = 0x5;
    CNimLinkDataClient& client = Client(153, config);

    _tagPANEL_STATUS status;
    ASSERT_EQ(client.GetStatus(0, &status), 0);
    EXPECT_EQ(status.dwModelID, 311u);
    // The test does not set the link version, so 2100 is the simulator's default, as is the
    // consent to remote control two lines below.
    EXPECT_EQ(status.dwLinkVersion, 2100u);
    EXPECT_EQ(status.dwProjectStamp, 0x12345678u);
    EXPECT_EQ(status.dwScreenNo, 42u);
    EXPECT_TRUE(status.AcceptsRemote());
    EXPECT_EQ(status.dwTimeoutBits, 5u);

    // The status is nine words, 36 bytes. Shorter answers are accepted, also one that ends inside
    // a word (22), and so is one that is a word longer (40). Sending 36 bytes while announcing 40
    // is refused.
    const struct {
        uint32_t bytes;
        uint32_t announced;
        int expected;
    } cases[] = {{20, 20, 0}, {22, 22, 0}, {36, 40, -1}, {40, 40, 0}};
    // A different value in each word, so that a word left alone can be told from one overwritten
    // or shifted.
    const _tagPANEL_STATUS sentinel{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    QByteArray panelBytes;
    for (uint32_t word : m_panel->StatusWords())
        panelBytes.append(reinterpret_cast<const char*>(&word), 4);
    // Padded so that the 40-byte case has real bytes beyond the words the panel supplies.
    panelBytes = panelBytes.leftJustified(40, '\x11');
    for (const auto& c : cases) {
        m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) { SetData(r, panelBytes.left(c.bytes), c.announced); });
        _tagPANEL_STATUS got = sentinel;
        EXPECT_EQ(client.GetStatus(0, &got), c.expected) << c.bytes;
        // On failure the structure must still equal the sentinel. On success Fill() supplies the
        // expectation, so this loop shows that GetStatus passes on the right bytes and count; the
        // check after the loop tests the outcome against fixed numbers.
        _tagPANEL_STATUS want = sentinel;
        if (c.expected == 0)
            want.Fill(reinterpret_cast<const uint8_t*>(panelBytes.constData()), c.bytes);
        EXPECT_EQ(got, want) << c.bytes;
    }
    // 20 bytes: words 0..4 from the panel, 5..8 as they were.
    m_panel->SetReplyHook([](uint16_t, uint16_t, Reply& r) { SetData(r, r.params[0].data.left(20), 20); });
    _tagPANEL_STATUS got = sentinel;
    ASSERT_EQ(client.GetStatus(0, &got), 0);
    EXPECT_EQ(got.dwProjectStamp, 0x12345678u);
    EXPECT_EQ(got.dwScreenNo, 0xA5u);
    EXPECT_EQ(got.dwTimeoutBits, 0xA8u);
}

TEST_F(PanelLinkTest, ClosingClientSendsNothingAndLeavesTheLockAlone)
{
    CNimLinkDataClient& client = Client(154);
    WriteLocal(Local("FlashDisk/data/a.bin"), Pattern(10, 1));
    // Set before any call, so that none of the exchanges below gets as far as the lock or the
    // wire.
    client.SetClosing();

    // Another thread holds the lock: a closing exchange must not wait for it.
    std::promise<void> release;
    // Signals that the holder thread owns the lock. Without waiting for it the calls could run
    // before the lock is taken and prove nothing.
    platform::Event held(true, false);
    std::thread holder([&] {
        std::lock_guard lock(client.LockForTesting());
        held.Set();
        release.get_future().wait();
    });
    ASSERT_EQ(held.Wait(kBoundMs), platform::kWaitObject0);

    // The outputs start with recognisable values, so the checks after the loop can see that a
    // refused call wrote nothing.
    _tagPANEL_STATUS status{};
    status.dwModelID = 77;
    uint16_t session = 9;
    std::vector<QString> folders;
    std::vector<CFileInfo> files;
    Bytes special;
    uint8_t nvram[4] = {1, 2, 3, 4};
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"GetStatus", [&] { return client.GetStatus(0, &status); }},
        {"OpenSession", [&] { return client.OpenSession(kProgramA, &session); }},
        {"ReleaseSession", [&] { return client.ReleaseSession(1); }},
        {"SetControlAuthority", [&] { return client.SetControlAuthority(1, 1); }},
        {"ChangeScreen", [&] { return client.ChangeScreen(3); }},
        {"GetFolderList", [&] { return client.GetFolderList(folders); }},
        {"GetFileList", [&] { return client.GetFileList(QStringLiteral("\\FlashDisk\\data\\"), files); }},
        {"PrepareSpecialFile", [&] { return client.PrepareSpecialFile(3, special); }},
        {"ReadFile", [&] { return client.ReadFile(QStringLiteral("\\FlashDisk\\data\\a.bin"), 10, m_local.filePath("a")); }},
        {"ReadNVRAM", [&] { return client.ReadNVRAM(0, 4, nvram); }},
    };
    for (const auto& [name, call] : calls) {
        // Run on a thread of its own so that a call which does wait for the lock is reported by
        // name after kBoundMs instead of blocking the test.
        auto result = std::async(std::launch::async, call);
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready) << name;
        EXPECT_EQ(result.get(), -1) << name;
    }
    // Let the holder go and join it first; it refers to locals of this test.
    release.set_value();
    holder.join();

    EXPECT_EQ(m_panel->TotalRequests(), 0u);
    EXPECT_EQ(status.dwModelID, 77u);
    EXPECT_EQ(session, 9);
    EXPECT_TRUE(folders.empty() && files.empty() && special.empty());
    EXPECT_FALSE(QFile::exists(m_local.filePath("a")));
    EXPECT_EQ(nvram[0], 1);

    // Closing can be undone: the same client then completes an exchange and gets the simulator's
    // default model, 263, in place of the 77 from above.
    client.ClearClosing();
    EXPECT_EQ(client.GetStatus(0, &status), 0);
    EXPECT_EQ(status.dwModelID, 263u);
}

TEST_F(PanelLinkTest, LockIsHeldUntilTheAnswerIsParsed)
{
    CNimLinkDataClient& client = Client(155);
    platform::Event inside(true, false);
    platform::Event release(true, false);
    // Holds the panel's answer back, so the client stays in the middle of its exchange while the
    // body tests the lock. The wait is bounded so that the panel's thread comes free even if the
    // body gives up early.
    m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply&) {
        inside.Set();
        release.Wait(kBoundMs);
    });
    _tagPANEL_STATUS status;
    auto result = std::async(std::launch::async, [&] { return client.GetStatus(0, &status); });
    ASSERT_EQ(inside.Wait(kBoundMs), platform::kWaitObject0);
    // Taken from another thread, since the lock may be re-entered by its owner.
    auto tryLock = [&] {
        return std::async(std::launch::async, [&] {
                   std::unique_lock lock(client.LockForTesting(), std::try_to_lock);
                   return lock.owns_lock();
               })
            .get();
    };
    // The request has reached the panel and no answer is out yet, so the client must still own the
    // lock.
    EXPECT_FALSE(tryLock());
    release.Set();
    // get() waits until GetStatus has returned. Only after that is the lock expected to be free.
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(tryLock());
}

TEST_F(PanelLinkTest, ResultsOfTheExchange)
{
    CNimLinkDataClient& client = Client(156);
    // A return value from the panel reaches the caller as it is, 7 or 1 alike; -1 is the client's
    // own word for an answer it cannot use.
    const struct {
        const char* what;
        std::function<void(Reply&)> tamper;
        int expected;
    } cases[] = {
        {"no return parameter", [](Reply& r) { r.hasReturn = false; }, -1},
        {"return value 7", [](Reply& r) { r.params.clear(); r.result = 7; }, 7},
        {"return value 1", [](Reply& r) { r.params.clear(); r.result = 1; }, 1},
    };
    for (const auto& c : cases) {
        m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) { c.tamper(r); });
        EXPECT_EQ(client.ChangeScreen(4), c.expected) << c.what;
    }
    EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 0u);
}

TEST_F(PanelLinkTest, SilentPanelTimesOutAfterEveryAttemptAndNotifiesOnce)
{
    CNimLinkDataClient& client = Client(157);
    // Two retries after the first attempt make three requests of 100 ms each, about 0.3 s in all.
    client.SetTimeout(100);
    client.SetRetryCount(2);
    // The panel still receives and counts the request but sends no answer.
    m_panel->SetReplyHook([](uint16_t, uint16_t, Reply& r) { r.send = false; });
    _tagPANEL_STATUS status{};
    EXPECT_EQ(client.GetStatus(0, &status), 1);
    // The client may give up on its last attempt before the panel's thread has counted it, so the
    // test waits for the count before comparing it.
    ASSERT_TRUE(m_panel->WaitForRequests(3, kBoundMs));
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_SESSION, LINK_SESSION_STATUS), 3u);
    const std::vector<platform::PostedMessage> messages = m_poster.Messages();
    // One notice for the whole exchange, not one for each attempt. It must be posted and not sent,
    // so the client does not wait for the window to handle it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].window, kMainWindow);
    EXPECT_EQ(messages[0].message, UM_COM_TIMEOUT);
    EXPECT_FALSE(messages[0].sent);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].lParam, 0);
    EXPECT_EQ(status.dwModelID, 0u);
}

TEST_F(PanelLinkTest, SessionsAreRefusedBeyondTheLimitAndWhenRemoteIsOff)
{
    CNimLinkDataClient& a = Client(158);
    CNimLinkDataClient& b = NewClient();
    // A second client of the same process shares the link and takes the next instance.
    EXPECT_EQ(b.GetLocalPort(), a.GetLocalPort());
    // These numbers rely on the counters reset in SetUp().
    EXPECT_EQ(a.GetInstanceNo(), 1);
    EXPECT_EQ(b.GetInstanceNo(), 2);

    // sb starts at 0xFFFF so that the 0 of a refusal must have been written by the call. A refusal
    // is not a failed exchange: OpenSession returns 0 and the session number 0 tells that the
    // panel said no.
    uint16_t sa = 0, sb = 0xFFFF;
    ASSERT_EQ(a.OpenSession(kProgramA, &sa), 0);
    EXPECT_NE(sa, 0);
    // Another remote program: refused with session 0.
    EXPECT_EQ(b.OpenSession(kProgramB, &sb), 0);
    EXPECT_EQ(sb, 0);

    // The status of a session the panel ended answers 2.
    _tagPANEL_STATUS status;
    EXPECT_EQ(a.GetStatus(sa, &status), 0);
    EXPECT_EQ(a.ReleaseSession(sa), 0);
    EXPECT_EQ(a.GetStatus(sa, &status), static_cast<int>(LINK_SESSION_RESULT_ENDED));
    EXPECT_EQ(b.OpenSession(kProgramB, &sb), 0);
    EXPECT_NE(sb, 0);
    // The next session gets a new number, so a program still using the old one is not taken for
    // its successor.
    EXPECT_NE(sb, sa);
    m_panel->EndSessions();
    EXPECT_EQ(b.GetStatus(sb, &status), static_cast<int>(LINK_SESSION_RESULT_ENDED));

    // Changes the running panel; the client sees it in the next status and in the refused session.
    m_panel->Configure([](PanelConfig& c) { c.acceptsRemote = false; });
    ASSERT_EQ(a.GetStatus(0, &status), 0);
    EXPECT_FALSE(status.AcceptsRemote());
    sa = 0xFFFF;
    EXPECT_EQ(a.OpenSession(kProgramA, &sa), 0);
    EXPECT_EQ(sa, 0);

    // An answer without data leaves the session as it was; one byte is malformed.
    m_panel->SetReplyHook([](uint16_t, uint16_t, Reply& r) { r.params.clear(); });
    sa = 0x1234;
    EXPECT_EQ(a.OpenSession(kProgramA, &sa), 0);
    EXPECT_EQ(sa, 0x1234);
    // A two-byte type with a single byte of data. The client must refuse it and not build a number
    // from half a word, so `sa` keeps its value.
    m_panel->SetReplyHook([](uint16_t, uint16_t, Reply& r) { r.params[0] = {LINK_TYPE_WORD, 1, 1, QByteArray(1, 'x')}; });
    EXPECT_EQ(a.OpenSession(kProgramA, &sa), -1);
    EXPECT_EQ(sa, 0x1234);
}

// A program that went away without releasing its session (killed, or gave up
// before the panel's late answer came) stops asking for the status: the panel
// drops its session after the idle limit, and the next program gets in. A
// program that keeps asking keeps its session, and its authority.
TEST_F(PanelLinkTest, SessionOfAProgramThatStoppedAskingIsDroppedAndLogged)
{
    // The clock is installed before Client() starts the panel.
    platform::FakeClock& clock = UseFakeClock();
    PanelConfig config;
    // Captures the fixture and not locals, since the panel's threads may still log while the test
    // body is being left.
    config.log = [this](const QString& line) {
        std::lock_guard lock(m_logLock);
        m_logged.push_back(line);
    };
    CNimLinkDataClient& a = Client(170, config);
    CNimLinkDataClient& b = NewClient();
    uint16_t sa = 0, sb = 0;
    ASSERT_EQ(a.OpenSession(kProgramA, &sa), 0);
    ASSERT_NE(sa, 0);
    ASSERT_EQ(a.SetControlAuthority(sa, 1), 0);

    // Asking every few seconds keeps the session well past the limit.
    _tagPANEL_STATUS status;
    // Four steps of half the limit add up to twice the limit, but no gap between two questions
    // reaches it.
    for (int i = 0; i < 4; ++i) {
        clock.Advance(config.sessionIdleMs / 2);
        ASSERT_EQ(a.GetStatus(sa, &status), 0) << i;
    }
    // With one session allowed, a refusal of the second program proves that the first is still
    // counted.
    ASSERT_EQ(b.OpenSession(kProgramB, &sb), 0);
    EXPECT_EQ(sb, 0);
    EXPECT_EQ(m_panel->SessionCount(), 1u);

    // Silent for the limit: gone, with its authority, and said so.
    clock.Advance(config.sessionIdleMs);
    EXPECT_EQ(m_panel->SessionCount(), 0u);
    ASSERT_EQ(b.OpenSession(kProgramB, &sb), 0);
    EXPECT_NE(sb, 0);
    EXPECT_EQ(a.GetStatus(sa, &status), static_cast<int>(LINK_SESSION_RESULT_ENDED));
    ASSERT_EQ(b.GetStatus(sb, &status), 0);
    // a had taken the authority, and a dropped session must not remain its holder.
    EXPECT_EQ(status.HolderSession(), 0);
    std::lock_guard lock(m_logLock);
    // Exactly one line: opening, refusing and asking leave no trace in this log, only the drop
    // does.
    ASSERT_EQ(m_logged.size(), 1u);
    EXPECT_TRUE(m_logged[0].contains(QStringLiteral("session %1").arg(sa))) << m_logged[0].toStdString();
    EXPECT_TRUE(m_logged[0].contains("dropped")) << m_logged[0].toStdString();
}

TEST_F(PanelLinkTest, ControlAuthorityGrantRefuseAndTakeBack)
{
    PanelConfig config;
    // Both programs need a session at the same time here, since the authority is contested between
    // sessions.
    config.maxSessions = 2;
    CNimLinkDataClient& a = Client(159, config);
    CNimLinkDataClient& b = NewClient();
    uint16_t sa = 0, sb = 0;
    ASSERT_EQ(a.OpenSession(kProgramA, &sa), 0);
    ASSERT_EQ(b.OpenSession(kProgramB, &sb), 0);
    ASSERT_TRUE(sa && sb);

    _tagPANEL_STATUS status;
    EXPECT_EQ(a.SetControlAuthority(sa, 1), 0);
    ASSERT_EQ(a.GetStatus(sa, &status), 0);
    EXPECT_EQ(status.HolderSession(), sa);
    // The address is the one given when the session was opened, not the loopback address the
    // packets came from.
    EXPECT_EQ(status.dwHolderAddress, kProgramA);

    // -3 says that another session holds the authority, -2 further down that the panel does not
    // give it out at all.
    EXPECT_EQ(b.SetControlAuthority(sb, 1), -3);

    // The operator takes it back: the panel holds it again.
    m_panel->TakeBackAuthority();
    ASSERT_EQ(a.GetStatus(sa, &status), 0);
    EXPECT_EQ(status.HolderSession(), 0);
    EXPECT_EQ(status.dwHolderAddress, 0u);

    EXPECT_EQ(b.SetControlAuthority(sb, 1), 0);
    EXPECT_EQ(b.SetControlAuthority(sb, 0), 0);
    ASSERT_EQ(a.GetStatus(sa, &status), 0);
    EXPECT_EQ(status.HolderSession(), 0);

    m_panel->Configure([](PanelConfig& c) { c.allowsAuthority = false; });
    EXPECT_EQ(a.SetControlAuthority(sa, 1), -2);

    // The data byte decides even when the exchange itself succeeded; other bytes leave the result.
    const struct {
        // Byte 2 with result 9 yields -3, so the refusal in the byte wins, while byte 1 with
        // result 9 yields 9. A byte without a meaning of its own, here 5, lets the result through.
        char byte;
        uint32_t result;
        int expected;
    } cases[] = {{0, 0, -2}, {2, 0, -3}, {1, 0, 0}, {5, 0, 0}, {1, 9, 9}, {2, 9, -3}};
    for (const auto& c : cases) {
        // The panel itself still refuses at this point, as allowsAuthority is false; the hook
        // overwrites both its data byte and its result.
        m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) {
            r.params[0].data = QByteArray(1, c.byte);
            r.result = c.result;
        });
        EXPECT_EQ(a.SetControlAuthority(sa, 1), c.expected) << int(c.byte) << "/" << c.result;
    }
}

TEST_F(PanelLinkTest, ScreenChangesReachTheirTarget)
{
    CNimLinkDataClient& client = Client(160);
    EXPECT_EQ(client.ChangeScreen(12), 0);
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kScreenNo], 12u);
    // The upper 16 bits choose the target and the lower 16 the screen: 0x20005 is screen 5 in
    // global window 2, 0x10007 screen 7 in window 1. With upper bits of 0, as in 12, it is the
    // base screen.
    EXPECT_EQ(client.ChangeScreen(0x20005), 0);
    EXPECT_EQ(m_panel->GlobalWindowScreen(2), 5);
    EXPECT_EQ(client.ChangeScreen(0x10007), 0);
    EXPECT_EQ(m_panel->GlobalWindowScreen(1), 7);
    // The two window changes must leave the base screen and its counter as the first call set
    // them.
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kScreenNo], 12u);
    EXPECT_EQ(m_panel->BaseScreenChanges(), 1u);
}

TEST_F(PanelLinkTest, FolderListKeepsEveryPositionAndRefusesATruncatedList)
{
    CNimLinkDataClient& client = Client(161);
    // The list is appended to what the vector holds, so the entry put in here stays in front and
    // moves each panel position up by one: folders[13] is the panel's position 12.
    std::vector<QString> folders{QStringLiteral("kept")};
    ASSERT_EQ(client.GetFolderList(folders), 0);
    std::vector<QString> want{QStringLiteral("kept")};
    for (const QString& f : PanelConfig::DefaultFolders())
        want.push_back(f);
    EXPECT_EQ(folders, want);
    // Empty positions are kept, because dropping one would shift the folders behind it.
    EXPECT_TRUE(folders[10].isEmpty() && folders[12].isEmpty());
    EXPECT_EQ(folders[13], QStringLiteral("\\FlashDisk\\OPLog\\"));

    const struct {
        const char* what;
        int cut;
    } cases[] = {{"inside the last text", 1}, {"before the last length byte", 35}};
    // The announced length is cut along with the data, so the two agree and only the structure of
    // the list shows that it is incomplete. The client must then hand over nothing, not the
    // folders read so far.
    for (const auto& c : cases) {
        m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) {
            const QByteArray data = r.params[0].data;
            SetData(r, data.left(data.size() - c.cut), static_cast<uint32_t>(data.size() - c.cut));
        });
        std::vector<QString> got;
        EXPECT_EQ(client.GetFolderList(got), -1) << c.what;
        EXPECT_TRUE(got.empty()) << c.what;
    }
}

TEST_F(PanelLinkTest, FileListWalksSubFoldersAndSkipsNamesThatLeaveTheFolder)
{
    CNimLinkDataClient& client = Client(162);
    WriteLocal(Local("FlashDisk/data/b.dat"), Pattern(5, 1));
    WriteLocal(Local("FlashDisk/data/A.dat"), Pattern(3, 1));
    WriteLocal(Local("FlashDisk/data/Sub/c.dat"), Pattern(0x4001, 1));
    WriteLocal(Local("FlashDisk/other.dat"), Pattern(1, 1));

    std::vector<CFileInfo> files;
    ASSERT_EQ(client.GetFileList(QStringLiteral("\\FlashDisk\\data\\"), files), 0);
    ASSERT_EQ(files.size(), 3u);
    // Files of a folder come before those of its subfolders, and upper and lower case do not split
    // them: plain byte order would have put Sub before b.dat. FlashDisk\other.dat lies outside the
    // folder asked for and is missing.
    EXPECT_EQ(files[0].m_strPath, QStringLiteral("\\FlashDisk\\data\\A.dat"));
    EXPECT_EQ(files[0].m_dwSize, 3u);
    EXPECT_EQ(files[1].m_strPath, QStringLiteral("\\FlashDisk\\data\\b.dat"));
    EXPECT_EQ(files[2].m_strPath, QStringLiteral("\\FlashDisk\\data\\Sub\\c.dat"));
    EXPECT_EQ(files[2].m_dwSize, 0x4001u);

    // A folder the panel does not have is an empty list.
    files.clear();
    EXPECT_EQ(client.GetFileList(QStringLiteral("\\FlashDisk\\PLCDrvs\\"), files), 0);
    EXPECT_TRUE(files.empty());

    // Entries a panel must never send: folders, and names that climb out.
    auto entry = [](const QString& name, uint32_t attributes) {
        // One list entry: name length in bytes (16 bits), attributes and size (32 bits each), then
        // the UTF-16 name without a terminator. "Sub" takes 10 + 6 = 16 bytes.
        QByteArray b;
        const uint16_t bytes = static_cast<uint16_t>(name.size() * 2);
        b.append(reinterpret_cast<const char*>(&bytes), 2);
        b.append(reinterpret_cast<const char*>(&attributes), 4);
        const uint32_t size = 9;
        b.append(reinterpret_cast<const char*>(&size), 4);
        b.append(reinterpret_cast<const char*>(name.utf16()), bytes);
        return b;
    };
    m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) {
        // The list begins with the number of entries, 16 bits with the low byte first. It must
        // match the entries added below, seven here. The explicit length is needed since the
        // literal contains a zero byte.
        QByteArray data("\x07\x00", 2);
        data += entry(QStringLiteral("..\\..\\evil.dll"), 0x20);
        data += entry(QStringLiteral("Sub"), 0x10);
        data += entry(QStringLiteral("C:\\x.dat"), 0x20);
        data += entry(QStringLiteral("ok\\y.dat"), 0x20);
        data += entry(QString(), 0x20);
        // An empty component, doubled or closing, names no file of the folder.
        data += entry(QStringLiteral("ok\\\\z.dat"), 0x20);
        data += entry(QStringLiteral("ok\\"), 0x20);
        DumpListSeed(1, data);
        SetData(r, data, static_cast<uint32_t>(data.size()));
    });
    files.clear();
    int refused = 0;
    ASSERT_EQ(client.GetFileList(QStringLiteral("\\X\\"), files, &refused), 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].m_strPath, QStringLiteral("\\X\\ok\\y.dat"));
    // Refused are the climbing name, the drive path, the empty name and the two with an empty
    // component. With the folder entry and ok\y.dat that makes the seven.
    EXPECT_EQ(refused, 5);  // the folder entry is no refusal

    // A name longer than 259 characters costs that name only, and is counted.
    m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) {
        QByteArray data("\x03\x00", 2);
        data += entry(QStringLiteral("a.dat"), 0x20);
        data += entry(QString(260, QLatin1Char('n')), 0x20);
        data += entry(QString(259, QLatin1Char('m')), 0x20);
        DumpListSeed(1, data);
        SetData(r, data, static_cast<uint32_t>(data.size()));
    });
    files.clear();
    refused = 0;
    ASSERT_EQ(client.GetFileList(QStringLiteral("\\X\\"), files, &refused), 0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].m_strPath, QStringLiteral("\\X\\a.dat"));
    // The limit applies to the entry's own name: with the folder in front this path has 262
    // characters and is still accepted.
    EXPECT_EQ(files[1].m_strPath, QStringLiteral("\\X\\") + QString(259, QLatin1Char('m')));
    EXPECT_EQ(refused, 1);

    // A list that ends inside an entry, or with an odd name length.
    QByteArray odd("\x01\x00\x03\x00\x20\x00\x00\x00\x01\x00\x00\x00"
                   "abc",
                   15);
    // The first list stops one byte before the end of its name. The second is complete at 15 bytes
    // but gives a name length of 3, which is no whole number of UTF-16 units. Either makes the
    // whole list fail with an empty result.
    for (const QByteArray& data : {(QByteArray("\x01\x00", 2) + entry(QStringLiteral("abc"), 0x20)).chopped(1), odd}) {
        m_panel->SetReplyHook([&](uint16_t, uint16_t, Reply& r) {
            DumpListSeed(1, data);
            SetData(r, data, static_cast<uint32_t>(data.size()));
        });
        files.clear();
        EXPECT_EQ(client.GetFileList(QStringLiteral("\\X\\"), files), -1);
        EXPECT_TRUE(files.empty());
    }
}

TEST_F(PanelLinkTest, PanelServesNothingOutsideItsProjectFolder)
{
    QTemporaryDir outside;
    WriteLocal(outside.filePath("secret.txt"), "secret");
    const QString project = m_root + QStringLiteral("/project");
    // Moved one level down, so that the folder above the served one belongs to the test and can
    // hold a file for the paths with "..". It has to happen before Client(), which hands m_root to
    // the panel.
    m_root = project;
    WriteLocal(project + QStringLiteral("/FlashDisk/data/ok.txt"), "fine");
    WriteLocal(QFileInfo(project).path() + QStringLiteral("/secret.txt"), "secret");
    // A link to a single file and one to a whole folder, both leading out of the project: the
    // other way out beside "..".
    ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), project + QStringLiteral("/FlashDisk/data/link.txt")));
    ASSERT_TRUE(QFile::link(outside.path(), project + QStringLiteral("/FlashDisk/linked")));
    CNimLinkDataClient& client = Client(163);

    EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\ok.txt"), 4, m_local.filePath("ok")), 0);
    // The targets are given their true length, 6, so a panel that followed one of these paths
    // would deliver the file and the read would succeed. The expected 1 is the panel's own
    // refusal. The last path mixes in forward slashes.
    for (const char* path : {"\\..\\secret.txt", "\\FlashDisk\\..\\..\\secret.txt", "..\\secret.txt",
                             "\\FlashDisk\\data\\link.txt", "\\FlashDisk\\linked\\secret.txt", "C:\\secret.txt",
                             "\\FlashDisk\\data/../../../secret.txt"}) {
        EXPECT_EQ(client.ReadFile(QString::fromLatin1(path), 6, m_local.filePath("got")), 1) << path;
        EXPECT_FALSE(QFile::exists(m_local.filePath("got"))) << path;
    }
    for (const char* folder : {"\\..\\", "\\FlashDisk\\linked\\", "\\FlashDisk\\..\\"}) {
        std::vector<CFileInfo> files;
        EXPECT_EQ(client.GetFileList(QString::fromLatin1(folder), files), 0) << folder;
        EXPECT_TRUE(files.empty()) << folder;
    }
    std::vector<CFileInfo> files;
    // The walk from above must pass over both links, so the one regular file remains.
    ASSERT_EQ(client.GetFileList(QStringLiteral("\\FlashDisk\\"), files), 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].m_strPath, QStringLiteral("\\FlashDisk\\data\\ok.txt"));
}

TEST_F(PanelLinkTest, NvramBlocksMatchTheImageAndAMissingBlockFails)
{
    PanelConfig config;
    const QByteArray image = Pattern(0x6000, 9);
    QTemporaryDir dir;
    WriteLocal(dir.filePath("nvram.bin"), image);
    // The image goes into the config before the panel is started with it.
    ASSERT_TRUE(PanelSimulator::LoadNvramImage(dir.filePath("nvram.bin"), config.nvram));
    CNimLinkDataClient& client = Client(164, config);

    QByteArray got(0x6000, '\0');
    // Three reads of 0x2000 bytes, each put at its own offset of the buffer.
    for (uint32_t offset = 0; offset < 0x6000; offset += 0x2000)
        ASSERT_EQ(client.ReadNVRAM(offset, 0x2000, reinterpret_cast<uint8_t*>(got.data()) + offset), 0);
    EXPECT_EQ(got, image);

    // A block past the image comes back with count 0: a failure, never zeros.
    QByteArray untouched(0x2000, 'u');
    // The block starts inside the image but ends at 0x7000, past its 0x6000 bytes. It fails as a
    // whole; the 0x1000 bytes that exist are not delivered, and the buffer keeps its content.
    EXPECT_EQ(client.ReadNVRAM(0x5000, 0x2000, reinterpret_cast<uint8_t*>(untouched.data())), -1);
    EXPECT_EQ(untouched, QByteArray(0x2000, 'u'));
}

TEST_F(PanelLinkTest, SpecialFilesHandOverOnlyTheRemoteUserRecord)
{
    PanelConfig config;
    config.remoteUser = Pattern(48, 4);
    WriteLocal(Local("FlashDisk/data/text.dat"), Pattern(100, 2));
    CNimLinkDataClient& client = Client(165, config);

    const struct {
        uint32_t kind;
        int expected;
        QByteArray data;
    } cases[] = {
        {LINK_SPECIAL_REMOTE_USER, 1, Pattern(48, 4)},
        {LINK_SPECIAL_TEXT_LIBRARY, 0, {}},
        {LINK_SPECIAL_SCREEN_IMAGE, 1, {}},
        {9, static_cast<int>(LINK_FILE_RESULT_UNKNOWN_KIND), {}},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(client.PrepareSpecialFile(c.kind, out), c.expected) << c.kind;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size())), c.data)
            << c.kind;
    }
}

TEST_F(PanelLinkTest, InitSkipsAnInstanceNumberThatIsTaken)
{
    StartPanel(166);
    const uint64_t taken = CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, 1);
    // Occupies the ID the first client would otherwise get. The callback owns the payload it is
    // given, so it deletes it.
    ASSERT_EQ(m_manager->RegisterAppCallback(taken, [](void*, CNimLPayloadInfo* p) { delete p; }, nullptr), 0);
    CNimLinkDataClient& client = NewClient();
    EXPECT_EQ(client.GetInstanceNo(), 2);
    EXPECT_GE(client.GetLocalPort(), LINK_CLIENT_PORT_BASE);
    _tagPANEL_STATUS status;
    EXPECT_EQ(client.GetStatus(0, &status), 0);
    m_manager->DeregisterAppCallback(taken);

    // Exit twice closes the shared link once.
    const uint64_t link = client.GetLinkKey();
    CNimLinkDataClient& other = NewClient();
    // Both clients use one link, counted twice. If the second Exit() of `other` counted down
    // again, the link would close under `client`, whose status request below would then fail.
    ASSERT_EQ(m_manager->GetLinkRefCount(link), 2);
    other.Exit();
    other.Exit();
    EXPECT_EQ(m_manager->GetLinkRefCount(link), 1);
    EXPECT_EQ(client.GetStatus(0, &status), 0);
}

TEST_F(PanelLinkTest, InitPassesATakenPortAndWrapsTheInstanceNumberToOne)
{
    StartPanel(168);
    // A port some other socket holds: the client moves on to the next one.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t len = sizeof any;
    // Port 0 lets the system choose a free one; getsockname then tells which it was.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &len), 0);
    const uint16_t taken = ntohs(any.sin_port);
    // Leaves some room above the port, so that the client's step to a higher one does not run past
    // 16 bits.
    ASSERT_LT(taken, 0xFFF0);
    // Starts the counters on the taken port and on the highest instance number, so that the first
    // client meets the one border and the second the other.
    CNimLinkDataClient::ResetCountersForTesting(taken, 255);

    CNimLinkDataClient& first = NewClient();
    EXPECT_GT(first.GetLocalPort(), taken);
    EXPECT_EQ(first.GetInstanceNo(), 255);
    CNimLinkDataClient& second = NewClient();
    // After 255 comes 1, not 0.
    EXPECT_EQ(second.GetInstanceNo(), 1);
    EXPECT_EQ(second.GetLocalPort(), first.GetLocalPort());
    _tagPANEL_STATUS status;
    EXPECT_EQ(first.GetStatus(0, &status), 0);
    EXPECT_EQ(second.GetStatus(0, &status), 0);
    ::close(fd);

    // A port counter that wrapped to 0 lets the system choose, and the
    // requests name the port it chose.
    CNimLinkDataClient::ResetCountersForTesting(0, 9);
    CNimLinkDataClient& third = NewClient();
    EXPECT_NE(third.GetLocalPort(), 0);
    // The panel answers to the port named in the request, so this exchange fails if the request
    // still says 0.
    EXPECT_EQ(third.GetStatus(0, &status), 0);
}

TEST_F(PanelLinkTest, ProgramAnswersAsItsFlagsSay)
{
    EnsureApplication();
    WriteLocal(Local("FlashDisk/data/p.bin"), Pattern(0x4001, 5));
    QTemporaryDir dir;
    const QByteArray image = Pattern(0x2000, 6);
    WriteLocal(dir.filePath("nv.bin"), image);
    const QString program = platform::ProgramDir() + QStringLiteral("/farview-panelsim");

    QProcess refused;
    refused.start(program, {QStringLiteral("--address"), QStringLiteral("not-an-address")});
    // A bad address must end the program by itself, with exit code 2, before it serves anything.
    ASSERT_TRUE(refused.waitForFinished(kBoundMs));
    EXPECT_EQ(refused.exitCode(), 2);

    QProcess panel;
    panel.start(program, {QStringLiteral("--address"), QStringLiteral("127.0.0.167"), QStringLiteral("--model"),
                          QStringLiteral("300"), QStringLiteral("--link-version"), QStringLiteral("2050"),
                          QStringLiteral("--stamp"), QStringLiteral("0x4D"), QStringLiteral("--project"), m_root,
                          QStringLiteral("--nvram"), dir.filePath("nv.bin")});
    ASSERT_TRUE(panel.waitForStarted(kBoundMs));
    // It says so once it answers.
    QByteArray said;
    // A started process is not yet a listening one. With retries off, a request sent too early
    // would be lost for good, so the test waits for the line. waitForReadyRead returns false on a
    // time-out or when the program has ended, which ends the loop.
    while (!said.contains('\n') && panel.waitForReadyRead(kBoundMs))
        said += panel.readAllStandardOutput();
    ASSERT_TRUE(said.contains("answering on 127.0.0.167:9029")) << said.constData();

    // No StartPanel() here, so the address NewClient() needs is set by hand; it must be the one
    // given on the command line.
    m_address = Loopback(167);
    CNimLinkDataClient& client = NewClient();
    _tagPANEL_STATUS status;
    ASSERT_EQ(client.GetStatus(0, &status), 0);
    EXPECT_EQ(status.dwModelID, 300u);
    EXPECT_EQ(status.dwLinkVersion, 2050u);
    EXPECT_EQ(status.dwProjectStamp, 0x4Du);
    EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\data\\p.bin"), 0x4001, m_local.filePath("p")), 0);
    EXPECT_EQ(ReadLocal(m_local.filePath("p")), Pattern(0x4001, 5));
    QByteArray nvram(0x2000, '\0');
    EXPECT_EQ(client.ReadNVRAM(0, 0x2000, reinterpret_cast<uint8_t*>(nvram.data())), 0);
    EXPECT_EQ(nvram, image);

    panel.terminate();
    ASSERT_TRUE(panel.waitForFinished(kBoundMs));
    // terminate() sends SIGTERM. A program that did not handle it would be reported as crashed, so
    // this checks that the simulator shuts down in order.
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel.exitCode(), 0) << panel.readAllStandardError().constData();
}

}  // namespace
