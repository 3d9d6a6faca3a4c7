/*
 * Loads collectors from connection files written into a test folder and checks what they take from
 * them: driver identity, link settings, error texts and device tables. Load picks the files and
 * the driver section by connection number, then makes the driver and a monitoring thread that
 * stays paused. FlexibleInit brings a collector to the same state from one packed block of bytes.
 * Tables and blocks are also cut short or given false lengths, to pin down what is kept and what
 * is refused. The source of the port texts is static and so shared between collectors, which is
 * why the last test clears it first.
 */
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "devrun/tests/CollectorFixture.h"

#include "devrun/collector/ConnectionIni.h"
#include "devrun/collector/DevSettingInfo.h"
#include "wireport/SerialDriver.h"

namespace {

using testsupport::DeviceTableRow;
using testsupport::ErrorGroup;

// The default type 3 is neither bit-only nor word-only; fields not set here keep the defaults of
// DeviceTableRow.
DeviceTableRow Row(int32_t index, uint32_t start, uint32_t end, uint16_t type = 3, const QString& name = QString())
{
    DeviceTableRow row;
    row.index = index;
    row.start = start;
    row.end = end;
    row.dataType = type;
    row.name = name;
    return row;
}

// Connection 1 reads section [Driver1] and PLC1.dat. The driver ID is hexadecimal without a
// prefix, and the blanks around its '=' do not count.
TEST_F(CollectorTest, DriverSectionFillsTheIdentity)
{
    Put(QStringLiteral("PLCDrvs.inf"),
        testsupport::IniText({QStringLiteral("[Driver0]"), QStringLiteral("DriverID=1"),
                              QStringLiteral("[Driver1]"), QStringLiteral("DriverID = 2a0001"),
                              QStringLiteral("VenderName=Acme ; maker"), QStringLiteral("DriverName=Link;A;B"),
                              QStringLiteral("MajRev=2"), QStringLiteral("MinRev=5x"),
                              QStringLiteral("Reserved=3")}));
    Put(QStringLiteral("PLC1.dat"), Settings(COMM_TYPE_RS232, 4, 900));
    TestCollector c;
    c.Load(1, 1300, Folder());
    EXPECT_EQ(c.GetVender(), 0x2A0001u);
    // A value is cut at its last ';' and keeps what stood before it.
    EXPECT_EQ(c.GetVendorName(), QStringLiteral("Acme "));
    EXPECT_EQ(c.GetDriverName(), QStringLiteral("Link;A"));
    // The minor number "5x" is read as 5 and padded to two digits, so 2 and 5 become 2.05 and not
    // 2.5.
    uint16_t major = 0, minor = 0;
    EXPECT_EQ(c.GetDriverVersion(major, minor), QStringLiteral("2.05"));
    EXPECT_EQ(c.GetDriverFlags(), 3);
    EXPECT_EQ(c.settingsLoaded, 1);

    // The settings file chose a serial line: the driver is made for it and
    // gets the connection and the time-out.
    auto* serial = dynamic_cast<CSerialDriver*>(c.GetDriver());
    // The cast gives null for a driver of another kind, and the lines below use the pointer.
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->GetPort(), 4);
    EXPECT_EQ(serial->GetParentID(), 1);
    EXPECT_EQ(serial->GetTimeout(), 900u);
    // Load starts the thread but leaves it paused; no scan runs before Start.
    EXPECT_EQ(c.IsMonitoring(), 1);
    EXPECT_EQ(c.IsPaused(), 1);

    // This lookup is static and reads PLCDrvs.inf by itself, so no loaded collector is needed. A
    // missing section and a missing folder both give 0.
    EXPECT_EQ(CDataCollector::GetVendorID(1, Folder()), 0x2A0001u);
    EXPECT_EQ(CDataCollector::GetVendorID(0, Folder()), 1u);
    EXPECT_EQ(CDataCollector::GetVendorID(5, Folder()), 0u);
    EXPECT_EQ(CDataCollector::GetVendorID(1, Folder() + QStringLiteral("none\\")), 0u);
}

// Load asks once for a driver, gets none and still starts the thread. A running monitor is
// therefore no proof of a driver, and GetDriver may be null while IsMonitoring is 1.
TEST_F(CollectorTest, TypesWithoutADriverLeaveTheCollectorWithoutOne)
{
    for (uint8_t type : {COMM_TYPE_USB, COMM_TYPE_ETHERNET, uint8_t{9}}) {
        PutDriver(0);
        Put(QStringLiteral("PLC0.dat"), Settings(type, 1, 100));
        TestCollector c;
        c.Load(0, 1300, Folder());
        EXPECT_EQ(c.GetDriver(), nullptr) << int(type);
        EXPECT_EQ(c.driversCreated, 1);
        EXPECT_EQ(c.IsMonitoring(), 1);
    }
}

// The list holds port numbers divided by ';', with a '*' behind marked ones. For port 3 the echo
// is removed only if the list names it without the mark: "1;3*;4" gives 0 and "1;;3" gives 1, the
// empty entry being passed over.
TEST_F(CollectorTest, EchoRemovalFollowsThePanelModelsPortList)
{
    struct Case {
        QString ports;
        uint32_t removeEcho;
    } cases[] = {
        {QStringLiteral("1;3*;4"), 0},
        {QStringLiteral("1;;3"), 1},
        {QStringLiteral("2"), 0},  // a port the model lacks
        {QString(), 0},
    };
    for (const Case& k : cases) {
        // Types other than RS-485 get an unmarked 3. A collector that asked with the wrong type
        // would end up with 1, and the rows that expect 0 would fail.
        CDataCollector::SetHMIPortTextSource([&](unsigned char type) {
            return type == COMM_TYPE_RS485 ? k.ports : QStringLiteral("3");
        });
        PutDriver(0);
        Put(QStringLiteral("PLC0.dat"), Settings(COMM_TYPE_RS485, 3, 100));
        TestCollector c;
        c.Load(0, 1300, Folder());
        // The member starts as 1 in a new container, so the rows with 0 prove that Load changed
        // it.
        EXPECT_EQ(c.GetMemberContainer().Value(CMemberContainer::kRemoveEcho), k.removeEcho) << k.ports.toStdString();
    }
    std::vector<unsigned char> ports, marks;
    // The source would answer "3" for USB as well, so the empty result shows that USB is not
    // treated as a serial type.
    CDataCollector::GetHMISerialPort(COMM_TYPE_USB, ports, marks);
    EXPECT_TRUE(ports.empty());
}

// Groups are searched in file order, and both "all" and the driver's own ID count as a match. Code
// 0x12 stands in both, and "all" comes first, so "General fault" hides "Own fault".
TEST_F(CollectorTest, FirstMatchingErrorGroupGivesTheText)
{
    // The ID has to match the group name written with eight digits, 002A0001.
    PutDriver(0, QStringLiteral("2A0001"));
    Put(QStringLiteral("PLC0.err"),
        testsupport::ErrorTexts({
            {QStringLiteral("all"), {{QStringLiteral("0012"), QStringLiteral("General fault")}}},
            {QStringLiteral("002A0001"),
             {{QStringLiteral("0012"), QStringLiteral("Own fault")},
              {QStringLiteral("00AB"), QStringLiteral("Range ; hint")},
              {QStringLiteral("00cd"), QStringLiteral("lower")}}},
            {QStringLiteral("00000099"), {{QStringLiteral("0077"), QStringLiteral("Other driver")}}},
            {QStringLiteral(";comment"), {{QStringLiteral("0066"), QStringLiteral("hidden")}}},
        }));
    TestCollector c;
    c.Load(0, 1300, Folder());
    EXPECT_EQ(c.GetErrorString(0x12), QStringLiteral("General fault"));
    // The text is cut at the ';' and keeps the blank before it.
    EXPECT_EQ(c.GetErrorString(0xAB), QStringLiteral("Range "));
    EXPECT_EQ(c.GetErrorString(0xCD), QString());  // keys are upper-case hexadecimal
    EXPECT_EQ(c.GetErrorString(0x77), QString());  // another driver's group
    EXPECT_EQ(c.GetErrorString(0x66), QString());
    // Of the four groups in the file, the one whose name starts with ';' is dropped. The group for
    // the other driver is kept and only passed over in the lookup.
    EXPECT_EQ(c.GetMemberContainer().ErrorGroups()->size(), 3u);

    // A second load appends the groups again; the first still answer.
    c.End();
    c.Load(0, 1300, Folder());
    EXPECT_EQ(c.GetMemberContainer().ErrorGroups()->size(), 6u);
    EXPECT_EQ(c.GetErrorString(0x12), QStringLiteral("General fault"));
}

// The layout of a row depends on the panel version and on the width of the index, so the writer of
// the file and the collector must be given the same pair. With a one-byte index the names are read
// back as QString, with the wider index through the Char getters as byte strings.
TEST_F(CollectorTest, DeviceTableRowsFollowVersionAndIndexWidth)
{
    // Rows 0 and 2 share index 0x90 so that the lookup has to choose. The types 1, 2 and 3 stand
    // for bit-only, word-only and neither, and the number behind the type makes the second row
    // read-only.
    const std::vector<DeviceTableRow> rows = {
        {0x90, 0, 0x1FFF, 1, 0, QStringLiteral("X"), QStringLiteral("%04X"), QStringLiteral("%04X.%X")},
        {0xA8, 10, 200, 2, 1, QStringLiteral("DM"), QStringLiteral("%05d"), QString()},
        {0x90, 5, 6, 3, 0, QStringLiteral("dup"), QString(), QString()},
    };
    struct Case {
        unsigned long version;
        bool oneByte;
    } cases[] = {{100, true}, {100, false}, {1300, true}, {1300, false}};
    for (const Case& k : cases) {
        PutDriver(0);
        Put(QStringLiteral("PLC0.tbl"), testsupport::DeviceTable(rows, k.version, k.oneByte));
        TestCollector c;
        // Has to come before Load, which reads the table with this width.
        c.SetOneByteIndex(k.oneByte ? 1 : 0);
        c.Load(0, k.version, Folder());
        const auto& list = c.GetDevSettingRows();
        // The rows are indexed below, so a wrong count must end the test here.
        ASSERT_EQ(list.size(), 3u) << k.version << k.oneByte;
        // The first row of an index is the one found.
        CDevSettingInfo* x = c.Row(0x90);
        ASSERT_EQ(x, list[0].get());
        EXPECT_EQ(x->GetEndOffset(), 0x1FFFu);
        CDevSettingInfo* dm = c.Row(0xA8);
        ASSERT_NE(dm, nullptr);
        EXPECT_EQ(dm->GetStartOffset(), 10u);
        EXPECT_EQ(dm->GetEndOffset(), 200u);
        if (k.version <= 100) {
            // Short rows: index, start and end only.
            EXPECT_EQ(dm->GetDevDataType(), 0);
            EXPECT_TRUE(dm->GetDevName().isEmpty());
            EXPECT_TRUE(dm->GetCharDevName().isEmpty());
            EXPECT_FALSE(dm->IsReadOnlyDevice());
        } else {
            EXPECT_TRUE(x->IsBitOnlyDevice());
            EXPECT_TRUE(dm->IsWordOnlyDevice());
            EXPECT_TRUE(dm->IsReadOnlyDevice());
            EXPECT_FALSE(list[2]->IsBitOnlyDevice() || list[2]->IsWordOnlyDevice());
            if (k.oneByte) {
                EXPECT_EQ(dm->GetDevName(), QStringLiteral("DM"));
                EXPECT_EQ(x->GetBitFormat(), QStringLiteral("%04X.%X"));
            } else {
                EXPECT_EQ(dm->GetCharDevName(), QByteArray("DM"));
                EXPECT_EQ(x->GetCharBitFormat(), QByteArray("%04X.%X"));
            }
            // This is the length of the format "%05d" itself, four characters, not of the five
            // digits it prints.
            EXPECT_EQ(dm->GetWordFmtLength(), 4);
        }
        c.End();
    }
}

// There are two ways to bring no rows: a table whose flag says it is absent leaves the earlier
// rows alone, while a reader with no data clears them.
TEST_F(CollectorTest, TableMarkedAbsentLeavesTheEarlierTable)
{
    TestCollector c;
    c.SetVersion(1300);
    const QByteArray first = testsupport::DeviceTable({Row(0x90, 0, 9)}, 1300, true);
    // The first four bytes of the written table are skipped and the length is cut by the same
    // four, so the bound still ends at the last byte.
    c.SetDeviceInfo(reinterpret_cast<const unsigned char*>(first.constData()) + 4, 1,
                    static_cast<size_t>(first.size() - 4));
    ASSERT_EQ(c.GetDevSettingRows().size(), 1u);

    PutDriver(0);
    Put(QStringLiteral("PLC0.tbl"), testsupport::DeviceTable({Row(0xA8, 0, 9), Row(0xA9, 0, 9)}, 1300, true, 0));
    c.Load(0, 1300, Folder());
    ASSERT_EQ(c.GetDevSettingRows().size(), 1u);
    EXPECT_NE(c.Row(0x90), nullptr);

    // The lookup by index must be emptied together with the list, or Row would hand out a row that
    // is gone.
    platform::ByteReader nothing(nullptr, 0);
    c.LoadDeviceInfo(nothing);
    EXPECT_TRUE(c.GetDevSettingRows().empty());
    EXPECT_EQ(c.Row(0x90), nullptr);
}

// A table that promises more than it holds: the rows read up to the point
// where the data ends are kept, nothing beyond the file is read.
TEST_F(CollectorTest, ShortOrHostileTablesKeepTheWholeRowsOnly)
{
    const std::vector<DeviceTableRow> rows = {Row(1, 0, 9, 3, QStringLiteral("A")),
                                              Row(2, 0, 9, 3, QStringLiteral("BBBB"))};
    const QByteArray whole = testsupport::DeviceTable(rows, 1300, true, 1, true);
    QByteArray hugeCount = whole;
    // Bytes 5 to 8 hold the row count. With all bits set it promises far more than the two rows
    // that follow, so reading has to stop at the end of the data and not at the count.
    hugeCount[5] = hugeCount[6] = hugeCount[7] = hugeCount[8] = char(0xFF);
    QByteArray bigName = whole;
    // The second row's name length (after index 1, start 4, end 4, type 2, mode 2).
    const int firstRow = 1 + 4 + 4 + 2 + 2 + 1 + 2 + 1 + 1;
    // The header takes 9 bytes and the first row 18, so the second row starts at 27 and its name
    // length stands at 27 + 13 = 40. A length of 200 runs past the end of the file, and only the
    // first row is kept.
    bigName[9 + firstRow + 13] = char(200);

    struct Case {
        const char* what;
        QByteArray bytes;
        size_t rows;
    } cases[] = {
        {"count beyond the rows", hugeCount, 2},
        {"name longer than the file", bigName, 1},
        {"cut inside the second row", whole.left(whole.size() - 3), 1},
        {"count cut short", whole.left(7), 0},
        {"header only", whole.left(3), 0},
    };
    for (const Case& k : cases) {
        PutDriver(0);
        Put(QStringLiteral("PLC0.tbl"), k.bytes);
        TestCollector c;
        c.Load(0, 1300, Folder());
        EXPECT_EQ(c.GetDevSettingRows().size(), k.rows) << k.what;
        // Row gives null for an index it does not have, so the name is looked at only where a row
        // is expected.
        if (k.rows > 0) {
            EXPECT_EQ(c.Row(1)->GetDevName(), QStringLiteral("A")) << k.what;
        }
        c.End();
    }
    // The cut tables must leave a trace in the log; which of them wrote it is not checked.
    EXPECT_FALSE(LogLines().isEmpty());
}

TEST(ConnectionIniTest, OversizedAndEmptyFilesAreNotRead)
{
    QTemporaryDir tmp;
    const QString big = tmp.filePath(QStringLiteral("big.inf"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // resize sets the length without any content having to be written. Open must refuse the file
    // for its length, two bytes over the limit.
    ASSERT_TRUE(f.resize(CConnectionIni::kMaxFileBytes + 2));
    f.close();
    CConnectionIni ini;
    EXPECT_FALSE(ini.Open(big));
    EXPECT_FALSE(ini.Open(tmp.filePath(QStringLiteral("missing.inf"))));
    // A file that exists but holds nothing is refused like a missing one, so the result of Open
    // does not tell the two apart.
    ASSERT_TRUE(testsupport::WriteFileBytes(tmp.filePath(QStringLiteral("empty.inf")), QByteArray()));
    EXPECT_FALSE(ini.Open(tmp.filePath(QStringLiteral("empty.inf"))));
}

// Lines before the first header form a section without a name, and [Empty], which has no lines, is
// listed without one too. A repeated header gives a second entry of the same name, but lookups
// stay in the first, so k=3 is not found.
TEST(ConnectionIniTest, SectionsAreNamedByTheirFirstLine)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("a.inf"));
    QByteArray text = testsupport::IniText({QStringLiteral("top=1"), QStringLiteral("[Empty]"),
                                            QStringLiteral("[Main]"), QStringLiteral("; note"),
                                            QStringLiteral("k=1"), QStringLiteral("K=2"),
                                            QStringLiteral("bare"), QStringLiteral("[Main]"),
                                            QStringLiteral("k=3")});
    text.append('\x41');  // an odd trailing byte is no character
    ASSERT_TRUE(testsupport::WriteFileBytes(path, text));
    CConnectionIni ini;
    ASSERT_TRUE(ini.Open(path));
    EXPECT_EQ(ini.GetSections(), (QStringList{QString(), QString(), QStringLiteral("Main"), QStringLiteral("Main")}));
    EXPECT_EQ(ini.GetValue(QString(), QStringLiteral("top")), QStringLiteral("1"));
    // Section and key names ignore case and the later line wins: k=1 is followed by K=2, so k
    // gives 2. The key list further down still shows both spellings.
    EXPECT_EQ(ini.GetValue(QStringLiteral("main"), QStringLiteral("k")), QStringLiteral("2"));
    // A key without '=' is present with an empty value, so the default is used only for a key that
    // is missing, as in the next check.
    EXPECT_EQ(ini.GetValue(QStringLiteral("Main"), QStringLiteral("bare"), QStringLiteral("d")), QString());
    EXPECT_EQ(ini.GetValue(QStringLiteral("Empty"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.GetKeysInSection(QStringLiteral("Main")),
              (QStringList{QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("bare")}));
}

// Packed settings: driver ID, flags, names, type, retries, wait, the serial
// block (time-out first) and the module's block.
QByteArray Packed(uint8_t type, uint8_t retry, uint32_t wait, uint32_t timeout, uint16_t flags = 0,
                  const QString& vendor = QStringLiteral("Acme"), int moduleBytes = 3)
{
    platform::ByteWriter out;
    out.WriteU32(0x2A0001);
    out.WriteU16(flags);
    // The length counts UTF-16 characters, not bytes: "Acme" writes 4 and then takes 8 bytes.
    out.WriteU16(static_cast<uint16_t>(vendor.size()));
    out.WriteUtf16(vendor);
    out.WriteU16(4);
    out.WriteUtf16(QStringLiteral("Link"));
    out.WriteU8(type);
    out.WriteU8(retry);
    out.WriteU32(wait);
    out.WriteU32(timeout);
    out.WriteU8(2);  // port
    DCB dcb;
    dcb.BaudRate = 9600;
    dcb.Write(out);
    // The module's block carries its own length in front; the test collector reports that number
    // as moduleBlock.
    out.WriteU16(static_cast<uint16_t>(moduleBytes));
    out.WriteZeros(static_cast<size_t>(moduleBytes));
    return out.Take();
}

// A stored retry count of 0 becomes 3 at versions 1000 and 1039, but stays 0 at 1040. The time-out
// reported covers every attempt with its wait: (500 + 20) * (3 + 1) = 2080 with three retries, and
// 520 with none.
TEST_F(CollectorTest, FlexibleInitRetriesAndTimeout)
{
    struct Case {
        unsigned long version;
        uint8_t retry;
        uint8_t expectedRetry;
    } cases[] = {{1039, 0, 3}, {1000, 0, 3}, {1040, 0, 0}, {1039, 2, 2}};
    for (const Case& k : cases) {
        TestCollector c;
        const QByteArray packed = Packed(COMM_TYPE_RS232, k.retry, 20, 500);
        unsigned int used = 0;
        c.FlexibleInit(k.version, reinterpret_cast<const unsigned char*>(packed.constData()),
                       static_cast<unsigned int>(packed.size()), used);
        EXPECT_EQ(c.GetUserRetryValue(), k.expectedRetry) << k.version;
        EXPECT_EQ(c.GetTimeoutValue(), (500u + 20u) * (k.expectedRetry + 1u)) << k.version;
        // The count of bytes taken includes the module's block, so a caller can go on reading
        // right behind it.
        EXPECT_EQ(used, static_cast<unsigned int>(packed.size()));
        EXPECT_EQ(c.moduleBlock, 3u);
        EXPECT_EQ(c.GetVender(), 0x2A0001u);
        EXPECT_EQ(c.GetVendorName(), QStringLiteral("Acme"));
        EXPECT_EQ(c.GetDriverName(), QStringLiteral("Link"));
        auto* serial = dynamic_cast<CSerialDriver*>(c.GetDriver());
        ASSERT_NE(serial, nullptr);
        EXPECT_EQ(serial->GetPort(), 2);
        EXPECT_EQ(serial->GetSlaveMode(), 0);
        EXPECT_EQ(c.driversCreated, 1);
        EXPECT_EQ(c.IsMonitoring(), 1);
    }
}

// The second call goes through driver creation again, so the counter reaches 2, yet the pointer
// stays the same. Creation must therefore keep a driver that is already there.
TEST_F(CollectorTest, FlexibleInitAgainKeepsTheDriverAndEndsTheOldThread)
{
    TestCollector c;
    // Set before the settings are read, because the driver takes this number as its parent ID.
    c.SetCommID(4);
    const QByteArray packed = Packed(COMM_TYPE_RS485, 1, 0, 100, 1);
    unsigned int used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(packed.constData());
    c.FlexibleInit(1300, bytes, static_cast<unsigned int>(packed.size()), used);
    CCommDriver* driver = c.GetDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetSlaveMode(), 1);  // flag bit 0 asks for a slave driver
    EXPECT_EQ(driver->GetParentID(), 4);

    // A name of length 0 keeps the name known.
    const QByteArray again = Packed(COMM_TYPE_RS485, 1, 0, 100, 1, QString());
    c.FlexibleInit(1300, reinterpret_cast<const unsigned char*>(again.constData()),
                   static_cast<unsigned int>(again.size()), used);
    EXPECT_EQ(c.GetDriver(), driver);
    EXPECT_EQ(c.GetVendorName(), QStringLiteral("Acme"));
    // Without the vendor name the block is 8 bytes shorter, and the count must follow the new
    // block, not the first one.
    EXPECT_EQ(used, static_cast<unsigned int>(again.size()));
    EXPECT_EQ(c.IsMonitoring(), 1);
    EXPECT_EQ(c.driversCreated, 2);
}

// A cut at 10 bytes falls inside the vendor name, which runs from byte 8 to 16. The second length,
// 34, ends two bytes into the four of the time-out. Both are refused before a thread is started. A
// cut inside the serial block comes later: the thread runs, but no driver is left.
TEST_F(CollectorTest, FlexibleInitRefusesCutSettings)
{
    const QByteArray packed = Packed(COMM_TYPE_RS232, 1, 0, 100);
    struct Case {
        const char* what;
        int length;
        bool loads;
    } cases[] = {
        {"inside the names", 10, false},
        {"before the driver's time-out", 4 + 2 + 2 + 8 + 2 + 8 + 1 + 1 + 4 + 2, false},
        {"inside the serial block", static_cast<int>(packed.size()) - 10, true},
    };
    for (const Case& k : cases) {
        TestCollector c;
        // Starts at a value no row expects, so a refusal that forgets to set the count to 0 is
        // noticed.
        unsigned int used = 99;
        c.FlexibleInit(1300, reinterpret_cast<const unsigned char*>(packed.constData()),
                       static_cast<unsigned int>(k.length), used);
        EXPECT_EQ(c.GetDriver(), nullptr) << k.what;
        EXPECT_EQ(c.IsMonitoring(), k.loads ? 1 : 0) << k.what;
        EXPECT_LE(used, static_cast<unsigned int>(k.length)) << k.what;
        if (!k.loads) {
            EXPECT_EQ(used, 0u) << k.what;
        }
    }
}

// Without PLC0.dat the dialog still reports 1, but no file is made, so the result does not mean
// that the settings were stored.
TEST_F(CollectorTest, SettingsDialogRewritesOnlyAnExistingFile)
{
    PutDriver(0);
    TestCollector c;
    c.Load(0, 1300, Folder());
    c.SetType(COMM_TYPE_RS485);
    EXPECT_EQ(c.OnCommSetDlg(), 1);
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("PLC0.dat"))));

    // A longer file than the new settings: the old tail does not survive.
    Put(QStringLiteral("PLC0.dat"), QByteArray(40, 'x'));
    EXPECT_EQ(c.OnCommSetDlg(), 1);
    QFile f(Local(QStringLiteral("PLC0.dat")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Settings(COMM_TYPE_RS485, 0, 0));
    // Closed so that the same object can open the file again below and read what the next dialog
    // left.
    f.close();

    // A dialog result of 0 must not store anything: the type in memory is already RS-232, while
    // the file keeps RS-485.
    c.dialogResult = 0;
    c.SetType(COMM_TYPE_RS232);
    EXPECT_EQ(c.OnCommSetDlg(), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Settings(COMM_TYPE_RS485, 0, 0));
}

}  // namespace

// Without a source of its own the collector asks the engine settings for the
// current model's record: with the hardware stand-in the PC is model 0x2001
// (RS-232 "2", RS-485 "3*", RS-422 "3").
TEST_F(CollectorTest, SerialPortsComeFromTheModelRecordByDefault)
{
    // An empty source brings back the default lookup, whatever source a test before this one
    // installed.
    CDataCollector::SetHMIPortTextSource({});
    CEngineEnvSettings::ResetForTesting();
    // The model is taken from the hardware object, so it is made to exist before the ports are
    // asked for.
    ASSERT_NE(CHWWrap::Instance(), nullptr);
    struct Case {
        unsigned char type;
        std::vector<unsigned char> ports;
        std::vector<unsigned char> marks;
    };
    // Ports and marks run in parallel. "3*" gives port 3 with mark 1, and the same port without
    // the star gives mark 0.
    const Case cases[] = {{0, {2}, {0}}, {1, {3}, {1}}, {5, {3}, {0}}};
    for (const Case& c : cases) {
        std::vector<unsigned char> ports, marks;
        CDataCollector::GetHMISerialPort(c.type, ports, marks);
        EXPECT_EQ(ports, c.ports) << int(c.type);
        EXPECT_EQ(marks, c.marks) << int(c.type);
    }
    CEngineEnvSettings::ResetForTesting();
    CHWWrap::ResetForTesting();
}
