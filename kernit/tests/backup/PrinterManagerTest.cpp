/*
 * Checks the printer service as the PC build runs it, with no driver loaded. The fixture discards
 * the shared service instance before and after each test, so no busy flag or registration leaks
 * from one test into the next. Tests that need a "printer.inf" write it as raw bytes under the
 * mirrored panel folders, then compare what the service answers. The settings request is run
 * twice, once with a message box hook, where a timer has to press the button, and once without,
 * where the text goes to the debug log. The last test covers the base class of a driver's print
 * job, outside the fixture.
 */
#include "kernit/backup/PrinterManager.h"

#include "include/PathType.h"
#include "kernit/system/UserMessage.h"
#include "kernit/tests/MirrorFixture.h"
#include "kernit/ui/MessageBoxHook.h"
#include "testsupport/DebugLines.h"
#include "testsupport/WidgetApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

// The panel's INI text: UTF-16LE without a byte-order mark.
QByteArray Utf16(const QString& text)
{
    // size() counts 16-bit code units, not bytes, hence the factor 2: "ab" gives 4 bytes and no
    // terminator. The byte order is that of the machine running the test. QByteArray copies the
    // data, so the caller's string may go away.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

class PrinterTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        // Drops a service that an earlier test may have left, so that GetInstance() starts out as
        // null.
        CPrinterManager::ResetForTesting();
    }

    void TearDown() override
    {
        // An empty function removes the hook that SettingsWithoutADriverAskForTheProjectFiles
        // installs. Left in place, it would make the test without a hook open a box that nobody
        // answers. Doing it here also covers a test that stops early at a failed ASSERT.
        kernit::SetUserMessageHook({});
        CPrinterManager::ResetForTesting();
        MirrorTest::TearDown();
    }

    // Makes the driver folder itself, so a test can call this before Init or without it. Init then
    // finds the folder present and answers 0.
    void WriteInfo(const QString& text) const
    {
        MakeFolder(QStringLiteral("/FlashDisk/PrntDrvs"));
        MakeFile(QStringLiteral("/FlashDisk/PrntDrvs/printer.inf"), Utf16(text));
    }

    // isDir() is false for a missing path and also for a plain file of that name, which the
    // kFileInItsPlace case below relies on.
    bool DriverFolderExists() const { return QFileInfo(Local(QStringLiteral("/FlashDisk/PrntDrvs"))).isDir(); }
};

TEST_F(PrinterTest, NothingCreatesTheServiceAndCloseUnregistersIt)
{
    // GetInstance() merely looks the service up, while Instance() creates it on first use. The
    // order of these calls is therefore part of the test.
    EXPECT_EQ(CPrinterManager::GetInstance(), nullptr);

    CPrinterManager* manager = CPrinterManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CPrinterManager::GetInstance(), manager);
    EXPECT_EQ(CPrinterManager::Instance(), manager);
    // Creating the service touches no file: the folder comes with Init.
    EXPECT_FALSE(DriverFolderExists());

    manager->Close();
    EXPECT_EQ(CPrinterManager::GetInstance(), nullptr);
    // An unregistered service does not initialise.
    MakeFolder(QStringLiteral("/FlashDisk"));
    // "/FlashDisk" exists at this point, so a missing parent cannot be the reason why no driver
    // folder appears.
    EXPECT_EQ(manager->Init(), 0);
    EXPECT_FALSE(DriverFolderExists());
    // Its holder may still use the busy flag, and then delete it.
    manager->SetPrinterInUse(true);
    EXPECT_TRUE(manager->IsPrinterInUse());
    // Close() took the service out of the registry without deleting it, which leaves the deletion
    // to whoever holds the pointer.
    delete manager;

    // A new service registers again.
    CPrinterManager* next = CPrinterManager::Instance();
    // Compared with the registry and not with the old pointer, because the allocator may hand out
    // the same address again.
    EXPECT_EQ(CPrinterManager::GetInstance(), next);
}

TEST_F(PrinterTest, InitCreatesTheDriverFolderAndAnswersTheCreation)
{
    enum class Before { kNoFlashDisk, kNoFolder, kFolder, kFileInItsPlace };
    struct Case {
        const char* name;
        Before before;
        // Init answers 1 just when it created the folder. It answers 0 both when the folder was
        // there and when creation failed, so folderAfter is needed to tell those two apart.
        int result;
        bool folderAfter;
    };
    const Case cases[] = {
        {"no flash-disk folder: creation fails", Before::kNoFlashDisk, 0, false},
        {"folder missing: created", Before::kNoFolder, 1, true},
        {"folder there", Before::kFolder, 0, true},
        {"a file of that name: creation fails", Before::kFileInItsPlace, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without "/FlashDisk". removeRecursively() also succeeds when the folder
        // does not exist, so the first round passes here too.
        ASSERT_TRUE(QDir(Local(QStringLiteral("/FlashDisk"))).removeRecursively());
        if (c.before != Before::kNoFlashDisk)
            MakeFolder(QStringLiteral("/FlashDisk"));
        if (c.before == Before::kFolder)
            MakeFolder(QStringLiteral("/FlashDisk/PrntDrvs"));
        if (c.before == Before::kFileInItsPlace)
            MakeFile(QStringLiteral("/FlashDisk/PrntDrvs"), "x");

        CPrinterManager* manager = CPrinterManager::Instance();
        // A new service is already free, so the flag is set first. Otherwise the check after Init
        // would pass even if Init left the flag alone.
        manager->SetPrinterInUse(true);
        EXPECT_EQ(manager->Init(), c.result);
        EXPECT_EQ(DriverFolderExists(), c.folderAfter);
        // Init starts with the printer free, whatever it finds on the disk.
        EXPECT_FALSE(manager->IsPrinterInUse());
        CPrinterManager::ResetForTesting();
    }
}

TEST_F(PrinterTest, BusyFlagWorksBeforeInit)
{
    // The flag has its lock from the start: a print request may ask before Init.
    CPrinterManager* manager = CPrinterManager::Instance();
    EXPECT_FALSE(manager->IsPrinterInUse());
    manager->SetPrinterInUse(true);
    EXPECT_TRUE(manager->IsPrinterInUse());
    manager->SetPrinterInUse(false);
    EXPECT_FALSE(manager->IsPrinterInUse());
}

TEST_F(PrinterTest, DriverOperationsAnswerAsWithoutADriver)
{
    // A driver named in "printer.inf" changes nothing: the PC build loads none.
    WriteInfo(QStringLiteral("[CommonInfo]\r\nVendorID=2\r\nDriverID=1\r\n"));
    CPrinterManager* manager = CPrinterManager::Instance();
    // The answer is 0 because WriteInfo has already made the folder, not because Init failed.
    EXPECT_EQ(manager->Init(), 0);

    EXPECT_EQ(manager->CreatePrinterDC(), nullptr);
    // Two different non-zero values show that GetSize leaves both arguments untouched, neither
    // clearing nor swapping them.
    uint32_t sizeX = 7;
    uint32_t sizeY = 9;
    manager->GetSize(sizeX, sizeY);
    EXPECT_EQ(sizeX, 7u);
    EXPECT_EQ(sizeY, 9u);
    EXPECT_EQ(manager->GetStatus(), 0);
    EXPECT_EQ(manager->GetVendorID(), 0);
    QByteArray params("kept");
    EXPECT_FALSE(manager->GetEtcParams(params));
    EXPECT_EQ(params, "kept");
    EXPECT_FALSE(manager->SetEtcParams(params));
    EXPECT_EQ(manager->_FP_CreatePrinterInfo(100, 200, QStringLiteral("Arial"), 1), nullptr);
}

TEST_F(PrinterTest, FontHeightFollowsTheDriverOfPrinterInf)
{
    struct Case {
        const char* name;
        const char* text;  // nullptr: no "printer.inf"
        long height;
    };
    // Only vendor 2 with driver 1, 2 or 3 moves the height away from -40: driver 1 gives -10,
    // drivers 2 and 3 give -13. Numbers must be plain decimal, but surrounding spaces, a leading
    // zero, a plus sign and a trailing comment are accepted: " 02 ; Vendor" reads as 2 and "+3" as
    // 3, hence -13. Text such as "2x", "0x2" or "1.0" is rejected as a whole, not cut at the first
    // bad character.
    const Case cases[] = {
        {"no file", nullptr, -40},
        {"empty file", "", -40},
        {"vendor 1", "[CommonInfo]\r\nVendorID=1\r\nDriverID=1\r\n", -40},
        {"vendor 2 driver 0", "[CommonInfo]\r\nVendorID=2\r\nDriverID=0\r\n", -40},
        {"vendor 2 driver 1", "[CommonInfo]\r\nVendorID=2\r\nDriverID=1\r\n", -10},
        {"vendor 2 driver 2", "[CommonInfo]\r\nVendorID=2\r\nDriverID=2\r\n", -13},
        {"vendor 2 driver 3", "[CommonInfo]\r\nVendorID=2\r\nDriverID=3\r\n", -13},
        {"vendor 2 driver 4", "[CommonInfo]\r\nVendorID=2\r\nDriverID=4\r\n", -40},
        {"vendor 3 driver 1", "[CommonInfo]\r\nVendorID=3\r\nDriverID=1\r\n", -40},
        {"no driver number", "[CommonInfo]\r\nVendorID=2\r\n", -40},
        {"other section", "[Printer]\r\nVendorID=2\r\nDriverID=1\r\n", -40},
        {"spaces, comment, leading zero", "[CommonInfo]\r\n VendorID = 02 ; Vendor\r\nDriverID=+3\r\n", -13},
        {"not a number", "[CommonInfo]\r\nVendorID=two\r\nDriverID=1\r\n", -40},
        {"digits then letters", "[CommonInfo]\r\nVendorID=2x\r\nDriverID=1\r\n", -40},
        {"hexadecimal", "[CommonInfo]\r\nVendorID=0x2\r\nDriverID=1\r\n", -40},
        {"fraction", "[CommonInfo]\r\nVendorID=2\r\nDriverID=1.0\r\n", -40},
        // 2^32 + 2 must not wrap around to vendor 2.
        {"beyond 32 bits", "[CommonInfo]\r\nVendorID=4294967298\r\nDriverID=1\r\n", -40},
        {"negative", "[CommonInfo]\r\nVendorID=-2\r\nDriverID=1\r\n", -40},
    };
    // One service answers all rows, without Init. GetFontHeight must therefore read the file anew
    // on each call: after -10 for driver 1, the next row expects -13 from the same object.
    CPrinterManager* manager = CPrinterManager::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the nullptr row, which must find no file, as distinct from the "" row, which
        // writes an empty one. The result is ignored, as there may be nothing to remove.
        QFile::remove(Local(QStringLiteral("/FlashDisk/PrntDrvs/printer.inf")));
        if (c.text)
            WriteInfo(QString::fromUtf8(c.text));
        EXPECT_EQ(manager->GetFontHeight(), c.height);
    }
    // Reading the file never writes it.
    EXPECT_EQ(QFile(Local(QStringLiteral("/FlashDisk/PrntDrvs/printer.inf"))).size(),
              Utf16(QString::fromUtf8(cases[std::size(cases) - 1].text)).size());
}

TEST_F(PrinterTest, BadNumberIsLoggedAndMissingOneIsNot)
{
    CPrinterManager* manager = CPrinterManager::Instance();
    {
        // Each block has its own capture, so the line logged in the first cannot show up in the
        // second.
        testsupport::DebugLines log;
        WriteInfo(QStringLiteral("[CommonInfo]\r\nVendorID=2\r\nDriverID=one\r\n"));
        EXPECT_EQ(manager->GetFontHeight(), -40);
        EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("printer.inf: DriverID is not a decimal number")});
    }
    {
        testsupport::DebugLines log;
        // An empty VendorID and an absent DriverID both count as missing. They give the default
        // height without a log line.
        WriteInfo(QStringLiteral("[CommonInfo]\r\nVendorID=\r\n"));
        EXPECT_EQ(manager->GetFontHeight(), -40);
        EXPECT_TRUE(log.Lines().isEmpty());
    }
}

TEST_F(PrinterTest, SettingsWithoutADriverAskForTheProjectFiles)
{
    testsupport::EnsureWidgetApp();
    kernit::InstallMessageBoxHook();
    CPrinterManager* manager = CPrinterManager::Instance();

    QString text;
    QList<QAbstractButton*> buttons;
    // Answers the message box once its run has started.
    std::function<void(int)> answer = [&](int attemptsLeft) {
        // A zero timer fires from the event loop that the modal box runs, after this call has
        // returned. attemptsLeft is therefore copied, while text, buttons and answer itself are
        // captured by reference and live until the end of the test.
        QTimer::singleShot(0, [&, attemptsLeft] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the box is the active modal widget. It then arms itself
            // again, up to 1000 times, so that the retries come to an end.
            if (!box) {
                if (attemptsLeft > 0)
                    answer(attemptsLeft - 1);
                return;
            }
            text = box->text();
            // Only the number of buttons is used later, since the box that owns them may be gone
            // by then.
            buttons = box->buttons();
            box->button(QMessageBox::Ok)->click();
        });
    };
    // Has to be armed first: the next call does not return until the box has been answered.
    answer(1000);
    manager->ShowPrinterSettingDlg();

    EXPECT_EQ(text, QStringLiteral("No Printer driver is loaded. Please download project files."));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The core has no windows: with no message hook installed, as in a headless
// run, the request is logged instead of blocking on a box.
TEST_F(PrinterTest, SettingsWithoutAMessageHookGoToTheDebugLog)
{
    // With a widget application present a box could be shown, so the null modal widget below
    // really means that none was opened.
    testsupport::EnsureWidgetApp();
    testsupport::DebugLines log;
    CPrinterManager::Instance()->ShowPrinterSettingDlg();
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("No Printer driver is loaded. Please download project files.")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

namespace {

// The least a driver's print job is.
class TestJob : public CPrinterCollector {
public:
    TestJob() : CPrinterCollector(100, 200, QStringLiteral("Arial"), 1) {}
};

}  // namespace

TEST(PrinterCollectorTest, BaseKnowsNoParametersAndKeepsTheMultiPrintFlag)
{
    // The unique_ptr stays the owner throughout. The manager gets just the bare pointer further
    // down.
    auto job = std::make_unique<TestJob>();
    QByteArray params("kept");
    EXPECT_FALSE(job->GetEtcParams(params));
    EXPECT_EQ(params, "kept");
    EXPECT_FALSE(job->SetEtcParams(params));

    EXPECT_FALSE(job->GetMultiPrint());
    job->SetMultiPrint(true);
    EXPECT_TRUE(job->GetMultiPrint());
    job->SetMultiPrint(false);
    EXPECT_FALSE(job->GetMultiPrint());

    // Without the driver's entry points the manager leaves a job alone (the
    // job's owner still deletes it once: the sanitizer sees a second delete).
    CPrinterManager::ResetForTesting();
    // This test has no fixture, so it resets the service itself on both sides of the call.
    CPrinterManager::Instance()->_FP_DeletePrinterInfo(job.get());
    CPrinterManager::ResetForTesting();
}
