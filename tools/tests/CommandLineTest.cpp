// The command lines of the simulator and the sample writer, run as child
// processes: every refusal ends with its exit code and one line that names
// the option, the value and the reason; help and version say what they say
// without starting anything or writing anything.

#include "farview/tests/TestApplication.h"
#include "tools/tests/ToolPrograms.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The simulator's address in these tests, should one start by mistake.
const QString kSimulatorAddress = QStringLiteral("127.0.0.237");
// An address whose link port this test holds itself.
constexpr uint32_t kTakenAddress = 0x7F0000EC;  // 127.0.0.236
// Must spell the same address as kTakenAddress: the number is for bind, the text for the option
// and the expected message.
const QString kTakenAddressText = QStringLiteral("127.0.0.236");

struct Refusal {
    QStringList arguments;
    // 2 for a command line that is wrong in itself, 1 for a well-formed one whose file, folder or
    // address cannot be used.
    int exitCode;
    QStringList said;  // each must appear in what the program wrote on standard error
};

// Runs the program once for each case. The checks are EXPECTs, so a failing case does not stop the
// later ones, and the label, which is the joined arguments, tells which case failed.
void ExpectRefusals(const char* program, const std::vector<Refusal>& cases,
                    const QString& folder = {})
{
    for (const Refusal& c : cases) {
        const std::string label = c.arguments.join(QLatin1Char(' ')).toStdString();
        const ToolRun run = RunTool(program, c.arguments, folder);
        EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.err.toStdString();
        // Exactly one line break means that the message is a single finished line; a usage text or
        // a stray warning beside it would fail the case.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << label << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QLatin1String(program) + QStringLiteral(": "))) << label;
        for (const QString& part : c.said)
            EXPECT_TRUE(run.err.contains(part))
                << label << ": " << part.toStdString() << " not in " << run.err.toStdString();
    }
}

// Holds a UDP port on an address as another program would.
class HeldPort {
public:
    // Takes the address and the port in host byte order and converts them here. A constructor
    // cannot return a failure, so the outcome is kept for Bound(), which the test must check
    // before it relies on the port. SOCK_CLOEXEC keeps the programs that the test starts from
    // inheriting the socket.
    HeldPort(uint32_t address, uint16_t port)
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        local.sin_port = htons(port);
        // If no socket could be made, m_fd is negative and bind is not tried.
        m_bound =
            m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    // The socket is closed even if bind failed; closing it is also what frees the port.
    ~HeldPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

class ToolCommandLineTest : public ::testing::Test {
protected:
    // Makes exactly five entries in a fresh temporary folder: file, empty.img, huge.img, full and
    // empty. Later tests compare the folder with these names or with their number, so an entry
    // added here must be added there too.
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        QFile file(Path("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
        file.close();
        QFile empty(Path("empty.img"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        // Sparse: one byte more than the largest image, without writing it.
        QFile huge(Path("huge.img"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // 16 MiB is 16777216 bytes, so this file has 16777217 and is the smallest that must be
        // refused as too large.
        ASSERT_TRUE(huge.resize(16 * 1024 * 1024 + 1));
        huge.close();
        ASSERT_TRUE(QDir().mkpath(Path("full")));
        QFile kept(Path("full/kept.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("mine");
        kept.close();
        ASSERT_TRUE(QDir().mkpath(Path("empty")));
    }

    // Only composes the path and creates nothing, so it also serves for names that must not exist.
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // The simulator's arguments, on this test's own address.
    static QStringList Simulator(QStringList arguments)
    {
        // Cases that test --address itself are written without this helper, so that their bad
        // value is the only address given.
        return QStringList{QStringLiteral("--address"), kSimulatorAddress} + arguments;
    }

    // Each test has its own fixture object, and the folder is deleted along with it.
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ToolCommandLineTest, TheSimulatorRefusesBadArgumentsNamingOptionValueAndReason)
{
    const QString missing = Path("missing");
    const QString file = Path("file");
    const QString empty = Path("empty.img");
    const QString huge = Path("huge.img");
    const QString folder = Path("empty");
    // The numeric cases sit just outside their ranges: 65536 follows 65535, 0x100000000 is
    // 4294967296 and so one above 4294967295, and 16 follows connection 15. The repeated
    // --unanswered has a good value first, which shows that the later one is checked too.
    const std::vector<Refusal> cases = {
        {Simulator({"--port", "x"}), 2, {"--port", "\"x\"", "not a whole number from 1 to 65535"}},
        {Simulator({"--port", "0"}), 2, {"--port", "\"0\""}},
        {Simulator({"--port", "65536"}), 2, {"--port", "\"65536\""}},
        {Simulator({"--model", "0x100000000"}), 2, {"--model", "\"0x100000000\"", "4294967295"}},
        {Simulator({"--link-version", "2.1"}), 2, {"--link-version", "\"2.1\""}},
        {Simulator({"--stamp", ""}), 2, {"--stamp", "\"\""}},
        {Simulator({"--sessions", "65536"}), 2, {"--sessions", "\"65536\"", "0 to 65535"}},
        {Simulator({"--unanswered", "16"}), 2, {"--unanswered", "\"16\"", "connection number from 0 to 15"}},
        {Simulator({"--unanswered", "1", "--unanswered", "one"}), 2, {"--unanswered", "\"one\""}},
        {{"--address", "127.0.0"}, 2, {"--address", "\"127.0.0\"", "not an IPv4 address"}},
        {{"--address", "panel"}, 2, {"--address", "\"panel\""}},
        {Simulator({"--bogus"}), 2, {"bogus", "--help"}},
        {Simulator({"--port"}), 2, {"--port", "Missing value"}},
        {Simulator({"127.0.0.9"}), 2, {"\"127.0.0.9\"", "unexpected argument"}},
        // Named paths are checked before the panel answers.
        {Simulator({"--project", missing}), 1, {"--project", missing, "No such file or directory"}},
        {Simulator({"--project", file}), 1, {"--project", file, "not a folder"}},
        {Simulator({"--nvram", missing}), 1, {"--nvram", missing, "No such file or directory"}},
        {Simulator({"--nvram", empty}), 1, {"--nvram", empty, "empty"}},
        {Simulator({"--nvram", huge}), 1, {"--nvram", huge, "larger than 16 MiB"}},
        {Simulator({"--nvram", folder}), 1, {"--nvram", folder, "not a regular file"}},
        // A device never ends: it is refused rather than read until memory runs out.
        {Simulator({"--nvram", "/dev/zero"}), 1, {"--nvram", "/dev/zero", "not a regular file"}},
    };
    ExpectRefusals("farview-panelsim", cases);
}

TEST_F(ToolCommandLineTest, ASecondSimulatorOnATakenAddressSaysWhy)
{
    // 9029 is the simulator's default port, so the command line below needs only the address to
    // collide with this socket.
    HeldPort held(kTakenAddress, 9029);
    // Without the port held, the simulator would have nothing to refuse, so the test stops here.
    ASSERT_TRUE(held.Bound());
    ExpectRefusals("farview-panelsim", {{{"--address", kTakenAddressText},
                                         1,
                                         {kTakenAddressText + QStringLiteral(":9029"),
                                          QStringLiteral("Address already in use")}}});
}

TEST_F(ToolCommandLineTest, TheWriterRefusesBadArgumentsAndFoldersItMustNotWriteInto)
{
    const QString file = Path("file");
    const QString full = Path("full");
    // The parent of this path is a regular file. The path itself does not exist, so it passes the
    // writer's checks for a non-folder and for a full folder, and fails only when the folder is
    // created.
    const QString belowFile = Path("file/sample");
    const std::vector<Refusal> cases = {
        {{}, 2, {"one output folder"}},
        {{""}, 2, {"one output folder"}},
        {{Path("a"), Path("b")}, 2, {"one output folder", "unexpected argument \"" + Path("b")}},
        {{"--output"}, 2, {"'output'", "--help"}},
        {{"-x"}, 2, {"'x'"}},
        // After "--" the parser takes it as a folder; it still looks like a mistyped option.
        {{"--", "--help"}, 2, {"\"--help\"", "looks like an option", "./--help"}},
        {{"--", "-"}, 2, {"\"-\"", "looks like an option"}},
        {{file}, 1, {file, "not a folder"}},
        {{full}, 1, {full, "not empty"}},
        {{belowFile}, 1, {belowFile, "cannot create", "Not a directory"}},
    };
    ExpectRefusals("farview-sampleproject", cases, dir.path());
    // Nothing was written anywhere, and the full folder kept only its own file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"empty", "empty.img", "file", "full", "huge.img"}));
    // The listing comes sorted by name and is compared as a whole, so an extra, missing or renamed
    // entry fails.
    EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"kept.txt"});
    // No case names this folder, so anything found in it would be a stray write.
    EXPECT_EQ(QDir(Path("empty")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{});
}

TEST_F(ToolCommandLineTest, HelpShowsTheDefaultsAndVersionTheNumberWithoutDoingAnything)
{
    const ToolRun simulatorHelp = RunTool("farview-panelsim", {"--help"}, dir.path());
    EXPECT_EQ(simulatorHelp.exitCode, 0);
    for (const char* shown :
         {"--address", "Default: 127.0.0.2.", "--port", "Default: 9029.", "--model",
          "Default: 263.", "--link-version", "Default: 2100.", "--stamp", "Default: 1.",
          "--project", "--nvram", "--sessions", "--name", "--version"})
        EXPECT_TRUE(simulatorHelp.out.contains(QLatin1String(shown))) << shown;
    EXPECT_FALSE(simulatorHelp.out.contains(QStringLiteral("answering")))
        << "help started the panel";

    // The writer's help names what it writes and writes nothing (no folder "--help").
    const ToolRun writerHelp = RunTool("farview-sampleproject", {"--help"}, dir.path());
    EXPECT_EQ(writerHelp.exitCode, 0);
    // The help text is put together from the writer's own folder and file names, so renaming one
    // of them there fails here.
    EXPECT_TRUE(writerHelp.out.contains(QStringLiteral("<folder>/panel")))
        << writerHelp.out.toStdString();
    EXPECT_TRUE(writerHelp.out.contains(QStringLiteral("<folder>/nvram.img")));
    EXPECT_TRUE(writerHelp.out.contains(QStringLiteral("new or empty folder")));
    EXPECT_FALSE(QFileInfo::exists(Path("--help")));

    for (const char* program : {"farview-panelsim", "farview-sampleproject"}) {
        const ToolRun version = RunTool(program, {"--version"}, dir.path());
        EXPECT_EQ(version.exitCode, 0) << program;
        // Only the major number is fixed, so a new minor version passes.
        EXPECT_TRUE(version.out.startsWith(QLatin1String(program) + QStringLiteral(" 2.")))
            << program << ": " << version.out.toStdString();
    }
    // Still the five entries of SetUp, after all the help and version runs.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 5);
}

TEST_F(ToolCommandLineTest, TheWriterFillsAnEmptyFolder)
{
    // The folder already exists but is empty, which the writer accepts just like a new one.
    const QString folder = Path("empty");
    const ToolRun run = RunTool("farview-sampleproject", {folder});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One file deep in the panel's storages and the NVRAM image stand for the whole project; their
    // contents are not looked at.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/panel/FlashDisk/data/property.dat")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/nvram.img")).isFile());
}
