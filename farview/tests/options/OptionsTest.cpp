/*
 * Checks the option dialog and the settings store beneath it against an ini file in a temporary
 * folder made for each test. The fixture points QSettings at that folder and loads the English
 * texts before a setting is read or a sheet is built. Most dialog tests store values, build a
 * sheet with an invented adapter list, drive its controls or its window, and read back what OK or
 * Apply wrote. The registry tests write the same settings through CNimBDUtil and expect both ways
 * to meet in one entry. A missing value reads as its default through CAppProfile, so tests that
 * must tell the two apart look at the raw entry with Stored.
 */
#include "farview/shell/AppProfile.h"
#include "farview/shell/LanguageResources.h"
#include "farview/options/OptionControlPage.h"
#include "farview/options/OptionGeneralPage.h"
#include "farview/options/OptionOnlinePage.h"
#include "farview/options/OptionSheet.h"
#include "platform/Folders.h"
#include "farview/tests/LocalFiles.h"
#include "farview/tests/TestApplication.h"
#include "kadkit/FileHelpers.h"
#include "kadkit/ui/NumSpinCtrl.h"
#include "linkwell/services/NimBDUtil.h"
#include "platform/ByteWriter.h"
#include "platform/Win32Error.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTabBar>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Settings in a folder of the test's own, the English texts loaded.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so this comes before anything that may create one.
        EnsureApplication();
        // Fatal, because with an invalid folder the settings would be written somewhere other than
        // in the test's own place.
        ASSERT_TRUE(dir.isValid());
        // QSettings applies a new path only to objects made afterwards, so this must run before
        // the first setting is read or written.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    }
    void TearDown() override { CLanguageResources::ResetForTesting(); }

    // Raw view of what was written.
    QVariant Stored(const char* section, const char* entry) const
    {
        // Reads the entry without a default: an invalid QVariant means that it was never written.
        // GetInt could not show that, as it would answer with the default.
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"), QStringLiteral("Farview 2.10"));
        return s.value(QLatin1String(section) + QLatin1Char('/') + QLatin1String(entry));
    }
    // ASSERT leaves only this helper when it fails; the calling test is marked as failed but goes
    // on.
    void Store(const ProfileInt& v, int value) { ASSERT_TRUE(CAppProfile::WriteInt(v, value)); }

    static COptionOnlinePage::AdapterLister Adapters(int count)
    {
        // The count is captured by value, since the returned function is used after this call has
        // ended.
        return [count](QStringList& descriptions, QStringList& addresses) {
            // Both lists belong to the caller and are filled afresh, with matching indexes: entry
            // i of one describes entry i of the other.
            descriptions.clear();
            addresses.clear();
            for (int i = 0; i < count; ++i) {
                descriptions << QStringLiteral("eth%1").arg(i);
                addresses << QStringLiteral("192.168.%1.5").arg(i + 1);
            }
        };
    }

    // A new folder for each test, removed together with its files when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(Options, DefaultsOfEveryValue)
{
    // Nothing has been stored yet, so each read has to fall back on the default carried by the
    // ProfileInt itself.
    const std::pair<ProfileInt, int> ints[] = {
        {profile::kMRUCount, 4},          {profile::kShowInitDlg, 1},      {profile::kResizeScreen, 1},
        {profile::kShowFullPath, 0},      {profile::kLastestInitDlgMode, 0}, {profile::kLastestIP, 0},
        {profile::kConnectControlRight, 0}, {profile::kReadNVRAM, 1},      {profile::kExcuteLocalScript, 0},
        {profile::kUseAutoDisconnect, 0}, {profile::kIdleTime, 15},        {profile::kUseConnect1to1, 0},
        {profile::kNetworkAdapter, 0},    {profile::kMonitorElapse, 300},  {profile::kMonitorTimeout, 5000},
        {profile::kMonitorRetry, 7},
    };
    for (const auto& [value, expected] : ints) {
        EXPECT_STREQ(value.section, "Option");
        EXPECT_EQ(CAppProfile::GetInt(value), expected) << value.entry;
    }
    // The default project path ends in a slash, which is added to the documents folder here as
    // well.
    EXPECT_EQ(CAppProfile::GetString(profile::kDefaultProjectPath), _GetMyDocumentPath() + QLatin1Char('/'));
    EXPECT_EQ(CAppProfile::GetString(profile::kLastestOpenPath), QString());
    EXPECT_EQ(CAppProfile::GetString(profile::kUploadPath), QString());
    EXPECT_EQ(CAppProfile::GetString(profile::kLanguageDirectory), QStringLiteral("l.eng"));
    EXPECT_FALSE(QFile::exists(CAppProfile::FileName()));  // reading writes nothing
}

TEST_F(Options, ValuesLiveInTheSectionsOfOneIniFile)
{
    Store(profile::kMonitorTimeout, 5500);
    ASSERT_TRUE(CAppProfile::WriteString(profile::kLastestOpenPath, QStringLiteral("/home/op/projects/")));
    ASSERT_TRUE(CAppProfile::WriteString(profile::kUploadPath, QStringLiteral("/home/op/backup")));
    // QSettings forms the name from the organization as folder and the application as file. Stored
    // uses the same two names and so opens this very file.
    EXPECT_EQ(CAppProfile::FileName(), dir.filePath(QStringLiteral("Tovu/Farview 2.10.ini")));
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorTimeout), 5500);
    EXPECT_EQ(Stored("Path", "LastestOpenPath").toString(), QStringLiteral("/home/op/projects/"));
    EXPECT_EQ(Stored("Communication", "Upload_Path").toString(), QStringLiteral("/home/op/backup"));

    // A value that is not a number reads as the default.
    ASSERT_TRUE(CAppProfile::WriteString("Option", "MRUCount", QStringLiteral("many")));
    // "many" is still in the file; only the read turns it into 4.
    EXPECT_EQ(CAppProfile::GetInt(profile::kMRUCount), 4);
}

// The peer's registry write of a value under the current user's key.
uint32_t RegistryWrite(const char* key, const char* name, uint16_t type, const QByteArray& data)
{
    // The byte count sent is that of the data. In the calls below type 4 goes with a 32-bit word
    // and type 1 with zero-terminated UTF-16 text.
    return CNimBDUtil().SetRegistryValue(0x80000001, QString::fromLatin1(key),
                                         QString::fromLatin1(name), type, uint32_t(data.size()),
                                         data);
}

QByteArray RegistryWord(uint32_t value)
{
    platform::ByteWriter out;
    out.WriteU32(value);
    return out.Data();
}

// The peer writes the program's settings as registry values, whose section
// and value names ignore case: a write in another case reaches the setting the
// program reads, and each setting stays one entry under its first spelling.
TEST_F(Options, ARegistryWriteInAnotherCaseReachesTheSettingTheProgramReads)
{
    const auto write = &RegistryWrite;
    const auto word = &RegistryWord;
    // Registry text carries its terminating zero: "/home/op/" has 9 characters and becomes 20
    // bytes.
    auto text = [](const QString& v) {
        platform::ByteWriter out;
        out.WriteUtf16(v);
        out.WriteU16(0);
        return out.Data();
    };
    // Stored by the program first: the peer's write changes it, and a new
    // value goes into the stored section.
    Store(profile::kMonitorRetry, 3);
    // Section and value name both differ in case from the stored Option/MonitorRetry.
    ASSERT_EQ(write("software\\tovu\\farview 2.10\\option", "MONITORRETRY", 4, word(9)),
              ERROR_SUCCESS);
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorRetry), 9);
    // MonitorTimeout is new, but its section exists as Option. The value must go in there and not
    // open a second section called OPTION.
    ASSERT_EQ(write("Software\\Tovu\\Farview 2.10\\OPTION", "MonitorTimeout", 4, word(6000)),
              ERROR_SUCCESS);
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorTimeout), 6000);
    // Stored by the peer first: the program reads it and writes over it.
    ASSERT_EQ(write("Software\\Tovu\\Farview 2.10\\PATH", "lastestopenpath", 1,
                    text(QStringLiteral("/home/op/"))),
              ERROR_SUCCESS);
    // Comes back without the terminating zero that was sent.
    EXPECT_EQ(CAppProfile::GetString(profile::kLastestOpenPath), QStringLiteral("/home/op/"));
    ASSERT_TRUE(
        CAppProfile::WriteString(profile::kLastestOpenPath, QStringLiteral("/srv/projects/")));
    // The entry still has the peer's spelling, yet the program's write must change it and not add
    // one beside it.
    EXPECT_EQ(CAppProfile::GetString(profile::kLastestOpenPath), QStringLiteral("/srv/projects/"));

    // Five writes have been made, and three entries must be left. The first two keep the program's
    // spelling of the section, the third the peer's.
    QSettings settings(CAppProfile::FileName(), QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys(), (QStringList{QStringLiteral("Option/MonitorRetry"),
                                               QStringLiteral("Option/MonitorTimeout"),
                                               QStringLiteral("PATH/lastestopenpath")}));
}

// Every key of a settings file with its value as text.
std::map<QString, QString> SettingsFileKeys(const QString& fileName)
{
    // Values are taken as text and put in a sorted map, so two snapshots can be compared with a
    // plain ==.
    QSettings settings(fileName, QSettings::IniFormat);
    std::map<QString, QString> keys;
    for (const QString& key : settings.allKeys())
        keys[key] = settings.value(key).toString();
    return keys;
}

// A spelling of the monitor's interval.
bool IsElapse(const QString& key)
{
    // Compares the whole key, so a setting below it, such as option/MonitorElapse/Note, is not
    // counted as a spelling.
    return key.compare(QLatin1String("Option/MonitorElapse"), Qt::CaseInsensitive) == 0;
}

// A file that holds a setting in two spellings (hand edits, registry writes
// of earlier builds, two programs adding one name at once) behaves as a
// registry does: the program reads the value last written, the exact
// spelling first, and a write, the program's or the peer's in another case,
// leaves one spelling of the value and every other entry as it was.
TEST_F(Options, ASettingStoredInTwoSpellingsReadsAndWritesAsOneValue)
{
    // Each row is a complete ini file. In the third row the exact spelling holds 700 and wins over
    // 200. In the fourth neither spelling is exact, and 700 is read because it comes last; that is
    // also the spelling that must survive the program's write.
    struct Case {
        const char* name;
        const char* file;
        int read;
        const char* kept;  // the one spelling of the value after the program's write
    } cases[] = {
        {"one spelling",
         "[option]\nmonitorelapse=700\nMonitorRetry=3\n\n[Path]\nLastestOpenPath=/home/op/\n", 700,
         "option/monitorelapse"},
        {"two spellings of the section",
         "[Option]\nMonitorRetry=3\n\n[Path]\nLastestOpenPath=/home/op/"
         "\n\n[option]\nmonitorelapse=700\n",
         700, "option/monitorelapse"},
        {"two spellings of the value",
         "[Option]\nMONITORELAPSE=200\nMonitorElapse=700\nMonitorRetry=3\n\n[Path]\n"
         "LastestOpenPath=/home/op/\n",
         700, "Option/MonitorElapse"},
        // The spelling that goes holds a setting below it, which stays.
        {"both",
         "[option]\nMonitorElapse=200\nMonitorElapse\\Note=kept\n\n[Option]\nmonitorElapse=700\n"
         "MonitorRetry=3\n\n[Path]\nLastestOpenPath=/home/op/\n",
         700, "Option/monitorElapse"},
    };
    // Each step starts from a fresh copy of the row's file, so the steps do not build on one
    // another.
    enum Step { programRead, peerWrite, programWrite };
    const char* const stepNames[] = {"the program's read", "the peer's write",
                                     "the program's write"};
    for (const Case& c : cases) {
        for (Step step : {programRead, peerWrite, programWrite}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << stepNames[step]);
            // A folder of its own: the settings of one process are cached.
            const QString folder = dir.filePath(QStringLiteral("%1-%2").arg(&c - cases).arg(step));
            // Must come before FileName is asked, so that the file is placed in the new folder.
            // The name is made of the row's index and the step: the third row's peer write uses
            // "2-1".
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
            // The wrapper ends the test if a fatal check fails inside the helper, which by itself
            // would end only the helper.
            ASSERT_NO_FATAL_FAILURE(WriteLocal(CAppProfile::FileName(), c.file));
            std::map<QString, QString> before = SettingsFileKeys(CAppProfile::FileName());
            // The snapshot is reduced to the entries that must not change. The value under test is
            // checked separately below.
            std::erase_if(before, [](const auto& entry) { return IsElapse(entry.first); });

            // Starts as the value the file should read as, and a write replaces it, so one check
            // after the switch serves all three steps.
            int written = c.read;
            switch (step) {
            case programRead: break;
            case peerWrite:
                written = 900;
                // This spelling matches none in the rows, so the peer's write has to find the
                // entry without regard to case.
                ASSERT_EQ(RegistryWrite("SOFTWARE\\tovu\\FARVIEW 2.10\\OPTION", "MonitorELAPSE", 4,
                                        RegistryWord(900)),
                          ERROR_SUCCESS);
                break;
            case programWrite:
                written = 450;
                ASSERT_TRUE(CAppProfile::WriteInt(profile::kMonitorElapse, 450));
                break;
            }
            EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorElapse), written);

            if (step == programRead) {
                // Compared byte for byte, as even a rewrite with the same values would be a write.
                EXPECT_EQ(ReadLocal(CAppProfile::FileName()), QByteArray(c.file))
                    << "a read writes nothing";
                // Skips the checks below: a read leaves two spellings where there were two, and
                // the count of one would fail.
                continue;
            }
            std::map<QString, QString> after = SettingsFileKeys(CAppProfile::FileName());
            std::map<QString, QString> spellings;
            // Splits the snapshot: spellings of the interval move to their own map, and the rest
            // stays in after. The entry is copied before erase, which ends the iterator's validity
            // and returns the next one.
            for (auto it = after.begin(); it != after.end();) {
                if (IsElapse(it->first)) {
                    spellings.insert(*it);
                    it = after.erase(it);
                } else {
                    ++it;
                }
            }
            EXPECT_EQ(spellings.size(), 1u);
            // The count above does not stop the test, so begin() is used only if there is an
            // entry.
            if (!spellings.empty()) {
                EXPECT_EQ(spellings.begin()->second, QString::number(written));
                // After the peer's write the value and the count are checked, but not which
                // spelling was kept.
                if (step == programWrite)
                    EXPECT_EQ(spellings.begin()->first, QLatin1String(c.kept));
            }
            // Both maps are now without the interval, so the retry count, the path and the note
            // below the old spelling must all be there unchanged.
            EXPECT_EQ(after, before) << "nothing else changed";
        }
    }
}

TEST_F(Options, OnlinePageConvertsAndClampsTheMonitorValues)
{
    // Milliseconds are stored and seconds shown. The time-out loses its fraction: 3999 shows as 3
    // and is written as 3000. An interval of 50 is raised to 0.1 and written as 100, and 2500 is
    // cut to 1.0 and written as 1000. The retry count is held to 1 to 10.
    struct Case {
        int elapse, timeout, retry;       // stored
        double shownInterval;             // seconds
        int shownTimeout, shownRetry;
        int writtenElapse, writtenTimeout, writtenRetry;
    } cases[] = {
        {300, 5000, 7, 0.3, 5, 7, 300, 5000, 7},
        {300, 5500, 7, 0.3, 5, 7, 300, 5000, 7},
        {1000, 10000, 10, 1.0, 10, 10, 1000, 10000, 10},
        {50, 900, 0, 0.1, 1, 1, 100, 1000, 1},
        {2500, 60000, 99, 1.0, 10, 10, 1000, 10000, 10},
        {700, 3999, 3, 0.7, 3, 3, 700, 3000, 3},
    };
    for (const Case& c : cases) {
        // Stored before the sheet is built, so that the page has them to show.
        Store(profile::kMonitorElapse, c.elapse);
        Store(profile::kMonitorTimeout, c.timeout);
        Store(profile::kMonitorRetry, c.retry);
        COptionSheet sheet(Adapters(1), false);
        COptionOnlinePage* page = sheet.OnlinePage();
        EXPECT_EQ(page->IntervalSpin()->GetBuddy()->text(), QString::number(c.shownInterval, 'f', 1)) << c.elapse;
        EXPECT_EQ(page->TimeoutSpin()->GetBuddy()->text(), QString::number(c.shownTimeout)) << c.timeout;
        EXPECT_EQ(page->RetrySpin()->GetBuddy()->text(), QString::number(c.shownRetry)) << c.retry;
        // Nothing was changed by hand, yet OK writes the page, and a value out of range is
        // replaced in the file by the one shown.
        ASSERT_TRUE(sheet.OnOK());
        EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorElapse), c.writtenElapse) << c.elapse;
        EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorTimeout), c.writtenTimeout) << c.timeout;
        EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorRetry), c.writtenRetry) << c.retry;
    }

    // Every step of the interval writes its whole number of milliseconds.
    COptionSheet sheet(Adapters(1), false);
    // A tenth such as 0.3 has no exact binary form, so a conversion that cuts off the fraction
    // could end up one millisecond short. The loop goes through all ten positions.
    for (int tenths = 1; tenths <= 10; ++tenths) {
        sheet.OnlinePage()->IntervalSpin()->SetPos(tenths / 10.0);
        ASSERT_TRUE(sheet.OnOK());
        EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorElapse), tenths * 100) << tenths;
    }
}

TEST_F(Options, AdapterListAndAnAdapterThatIsGone)
{
    // Index 3 does not exist in a list of two, so the page must fall back on the first adapter.
    Store(profile::kNetworkAdapter, 3);
    {
        COptionSheet sheet(Adapters(2), false);
        QComboBox* combo = sheet.OnlinePage()->AdapterCombo();
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("0: 192.168.1.5 - eth0"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("1: 192.168.2.5 - eth1"));
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_TRUE(combo->isEnabled());
        EXPECT_FALSE(sheet.ApplyButton()->isEnabled());  // reading is no change
        ASSERT_TRUE(sheet.OnOK());
        // OK replaces the stored 3 by the index shown.
        EXPECT_EQ(CAppProfile::GetInt(profile::kNetworkAdapter), 0);
    }
    {
        Store(profile::kNetworkAdapter, 1);
        // The second argument stands for a running connection: the stored adapter is shown but
        // cannot be changed.
        COptionSheet sheet(Adapters(2), true);
        EXPECT_EQ(sheet.OnlinePage()->AdapterCombo()->currentIndex(), 1);
        EXPECT_FALSE(sheet.OnlinePage()->AdapterCombo()->isEnabled());  // connected
    }
    {
        // No adapter at all: nothing is selected and the first adapter is written.
        Store(profile::kNetworkAdapter, 2);
        COptionSheet sheet(Adapters(0), false);
        EXPECT_EQ(sheet.OnlinePage()->AdapterCombo()->count(), 0);
        ASSERT_TRUE(sheet.OnOK());
        // An empty combo box has the current index -1, which must not reach the file.
        EXPECT_EQ(CAppProfile::GetInt(profile::kNetworkAdapter), 0);
    }
}

TEST_F(Options, SheetAndPagesTakeTheLanguageTexts)
{
    COptionSheet sheet(Adapters(1), false);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Option"));
    ASSERT_EQ(sheet.Tabs()->count(), 3);
    EXPECT_EQ(sheet.Tabs()->tabText(0), QStringLiteral("Online"));
    EXPECT_EQ(sheet.Tabs()->tabText(1), QStringLiteral("Control"));
    EXPECT_EQ(sheet.Tabs()->tabText(2), QStringLiteral("General"));
    for (int i = 0; i < 3; ++i) {
        // Rendered to an image so that the transparency of a single pixel can be read.
        const QImage icon = sheet.Tabs()->tabIcon(i).pixmap(32, 32).toImage();
        ASSERT_FALSE(icon.isNull()) << i;
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << i;  // the magenta corner is clear
    }
    // The text keeps its ampersand, which marks the shortcut letter and is not drawn as such.
    EXPECT_EQ(sheet.OnlinePage()->Connect1to1Check()->text(), QStringLiteral("1:1 connection when connecting &Orsa Panel"));
    EXPECT_EQ(sheet.ControlPage()->AutoDisconnectCheck()->text(),
              QStringLiteral("Farview automatically &disconnect when not in use"));
    EXPECT_EQ(sheet.GeneralPage()->BrowseButton()->text(), QStringLiteral("..."));
}

TEST_F(Options, EveryTextOfEveryPageIsWhollyInViewAtTheDefaultSize)
{
    COptionSheet sheet(Adapters(2), false);
    // Positions and sizes are final only after the sheet is shown and its pending layout events
    // are delivered. The same is needed after each change of page.
    sheet.show();
    QCoreApplication::sendPostedEvents();
    const QTabBar* tabs = sheet.Tabs()->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << "tab " << i << " is scrolled out of view";
    // Mapped to the sheet, as are the page and its children below, so that rectangles of different
    // parents can be compared.
    const QRect tabArea(tabs->mapTo(&sheet, QPoint()), tabs->size());
    for (int index = 0; index < sheet.Tabs()->count(); ++index) {
        sheet.ShowPage(index);
        QCoreApplication::sendPostedEvents();
        QWidget* page = sheet.Tabs()->widget(index);
        const QRect pageArea(page->mapTo(&sheet, QPoint()), page->size());
        int texts = 0;
        // Searches all levels, so texts inside group boxes or other containers are found too.
        for (QWidget* child : page->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(child);
            const auto* button = qobject_cast<QAbstractButton*>(child);
            // Only labels and buttons count; for other widgets the text stays empty and they are
            // passed over.
            const QString text = label ? label->text() : button ? button->text() : QString();
            if (text.isEmpty() || !child->isVisibleTo(&sheet))
                continue;
            ++texts;
            const QRect at(child->mapTo(&sheet, QPoint()), child->size());
            // A widget smaller than its size hint would cut off its text even if it lies wholly
            // inside the page.
            EXPECT_GE(child->width(), child->sizeHint().width()) << qPrintable(text);
            EXPECT_GE(child->height(), child->sizeHint().height()) << qPrintable(text);
            EXPECT_TRUE(pageArea.contains(at)) << qPrintable(text);
            EXPECT_FALSE(at.intersects(tabArea)) << qPrintable(text);
        }
        // Keeps a page whose texts were not loaded, and which therefore had nothing to check, from
        // passing.
        EXPECT_GT(texts, 2) << index;
    }
}

TEST_F(Options, WhichChangesEnableApply)
{
    COptionSheet sheet(Adapters(2), false);
    COptionOnlinePage* online = sheet.OnlinePage();
    ASSERT_FALSE(sheet.ApplyButton()->isEnabled());
    online->RetrySpin()->SetPos(3);  // the retry count alone does not
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());

    // Each entry moves its control away from the value it has at that point. Index 1 is why the
    // sheet is given two adapters.
    const std::function<void()> changes[] = {
        [&] { online->AdapterCombo()->setCurrentIndex(1); },
        [&] { online->Connect1to1Check()->toggle(); },
        [&] { online->IntervalSpin()->SetPos(0.5); },
        [&] { online->TimeoutSpin()->SetPos(9); },
    };
    for (const auto& change : changes) {
        // Clears the mark left by the change before, so that each change has to enable the button
        // by itself.
        online->SetModified(false);
        ASSERT_FALSE(sheet.ApplyButton()->isEnabled());
        change();
        EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    }
    // Apply writes the page, retry count included, and disables itself.
    ASSERT_TRUE(sheet.OnApplyNow());
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorRetry), 3);
    // The last change set 9 seconds.
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorTimeout), 9000);
}

TEST_F(Options, ApplyWritesTheCurrentPageAndCancelNothing)
{
    COptionSheet sheet(Adapters(2), false);
    // Left unsaved on the first page, to show that Apply on another page does not take it along.
    sheet.OnlinePage()->TimeoutSpin()->SetPos(8);
    sheet.ShowPage(1);
    sheet.ControlPage()->AutoDisconnectCheck()->setChecked(true);
    sheet.ControlPage()->IdleTimeSpin()->SetPos(20);
    ASSERT_TRUE(sheet.OnApplyNow());
    EXPECT_EQ(Stored("Option", "UseAutoDisconnect").toInt(), 1);
    EXPECT_EQ(Stored("Option", "IdleTime").toInt(), 20);
    // Read raw: through CAppProfile the missing entry would show up as the default of 5000.
    EXPECT_FALSE(Stored("Option", "MonitorTimeout").isValid());
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());  // the Online page is still changed

    sheet.reject();  // Cancel
    // Closing the sheet must not save the change still pending on the first page.
    EXPECT_FALSE(Stored("Option", "MonitorTimeout").isValid());
}

TEST_F(Options, OkWritesOnlyThePagesThatWereShown)
{
    COptionSheet sheet(Adapters(1), false);
    // The sheet opens on the Online page, so that page counts as shown and its defaults are
    // written. The other two are left out of the file.
    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(Stored("Option", "MonitorTimeout").toInt(), 5000);
    EXPECT_FALSE(Stored("Option", "IdleTime").isValid());
    EXPECT_FALSE(Stored("Option", "MRUCount").isValid());

    sheet.ShowPage(2);
    sheet.GeneralPage()->RecentCountSpin()->SetPos(9);
    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(Stored("Option", "MRUCount").toInt(), 9);
    // Page 1 was jumped over on the way to page 2 and is still unwritten after the second OK.
    EXPECT_FALSE(Stored("Option", "IdleTime").isValid());
}

TEST_F(Options, ControlPageKeepsNvramChoiceAndTiesIdleTimeToAutoDisconnect)
{
    // The opposite of the default 1, so a page that wrote the default instead of what it read
    // would be noticed.
    Store(profile::kReadNVRAM, 0);
    Store(profile::kIdleTime, 45);
    COptionSheet sheet(Adapters(1), false);
    sheet.ShowPage(1);
    COptionControlPage* page = sheet.ControlPage();
    // Auto-disconnect is off by default, so both the arrows and the edit of the idle time start
    // out disabled.
    EXPECT_FALSE(page->AutoDisconnectCheck()->isChecked());
    EXPECT_FALSE(page->IdleTimeSpin()->isEnabled());
    EXPECT_FALSE(page->IdleTimeSpin()->GetBuddy()->isEnabled());
    EXPECT_EQ(page->IdleTimeSpin()->GetPos(), 30);  // clamped to 1-30
    page->AutoDisconnectCheck()->setChecked(true);
    EXPECT_TRUE(page->IdleTimeSpin()->isEnabled());
    page->LocalScriptCheck()->setChecked(true);
    page->ControlRightCheck()->setChecked(true);
    ASSERT_TRUE(sheet.OnOK());
    EXPECT_EQ(CAppProfile::GetInt(profile::kReadNVRAM), 0);
    // The stored 45 is replaced by the clamped value.
    EXPECT_EQ(CAppProfile::GetInt(profile::kIdleTime), 30);
    EXPECT_EQ(CAppProfile::GetInt(profile::kUseAutoDisconnect), 1);
    EXPECT_EQ(CAppProfile::GetInt(profile::kExcuteLocalScript), 1);
    EXPECT_EQ(CAppProfile::GetInt(profile::kConnectControlRight), 1);
}

TEST_F(Options, GeneralPageReadsDefaultsAndClampsTheRecentCount)
{
    COptionSheet sheet(Adapters(1), false);
    sheet.ShowPage(2);
    COptionGeneralPage* page = sheet.GeneralPage();
    EXPECT_EQ(page->RecentCountSpin()->GetPos(), 4);
    EXPECT_TRUE(page->ShowInitDlgCheck()->isChecked());
    EXPECT_TRUE(page->ResizeScreenCheck()->isChecked());
    EXPECT_EQ(page->PathEdit()->text(), _GetMyDocumentPath() + QLatin1Char('/'));
    // Filling the controls from the settings must not count as a change by the user.
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());

    page->PathEdit()->setText(QStringLiteral("/srv/projects"));
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    page->ShowInitDlgCheck()->setChecked(false);
    ASSERT_TRUE(sheet.OnApplyNow());
    // Stored just as entered; no slash is added, although the default path ends in one.
    EXPECT_EQ(CAppProfile::GetString(profile::kDefaultProjectPath), QStringLiteral("/srv/projects"));
    EXPECT_EQ(CAppProfile::GetInt(profile::kShowInitDlg), 0);
    EXPECT_EQ(CAppProfile::GetInt(profile::kMRUCount), 4);

    Store(profile::kMRUCount, 40);
    COptionSheet again(Adapters(1), false);
    again.ShowPage(2);
    // The new count was stored after the first sheet had read its own, so a second sheet is built.
    // 40 is cut to the upper limit of 15.
    EXPECT_EQ(again.GeneralPage()->RecentCountSpin()->GetPos(), 15);
}

// The numbers as the user has them: typed into the edit, stepped with the
// arrows beside it, through the sheet's window.
TEST_F(Options, NumbersAreTypedOrSteppedAndClampedWhenTheEditIsLeft)
{
    COptionSheet sheet(Adapters(1), false);
    sheet.show();
    sheet.activateWindow();
    // Key events go to the widget with the focus, and for that the window has to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Events are sent to the window and not to a control, so a control that is covered or out of
    // place would not receive its click.
    QWindow* window = sheet.windowHandle();
    // Takes the up arrow as first child and checks this by its type. A failed ASSERT in here
    // leaves only the lambda, not the test.
    auto clickArrow = [&](CNumSpinCtrl* spin, bool up) {
        const QList<QToolButton*> arrows = spin->findChildren<QToolButton*>();
        ASSERT_EQ(arrows.size(), 2);
        QToolButton* arrow = arrows[up ? 0 : 1];
        ASSERT_EQ(arrow->arrowType(), up ? Qt::UpArrow : Qt::DownArrow);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, arrow->mapTo(&sheet, arrow->rect().center()));
    };
    auto type = [&](CNumSpinCtrl* spin, const QString& text) {
        CBuddyEdit* edit = spin->GetBuddy();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, edit->mapTo(&sheet, edit->rect().center()));
        // The click must have moved the focus, or the keys would go to another control.
        ASSERT_TRUE(edit->hasFocus());
        // With all text selected the first key replaces the old number instead of adding to it.
        edit->selectAll();
        for (QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    };

    // Online: the interval steps by a tenth and shows one decimal.
    COptionOnlinePage* online = sheet.OnlinePage();
    clickArrow(online->IntervalSpin(), true);
    // One step up from the default 0.3; Apply later writes it as 400.
    EXPECT_EQ(online->IntervalSpin()->GetBuddy()->text(), QStringLiteral("0.4"));
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    // Typed past the end, the time-out is brought back when the edit is left.
    type(online->TimeoutSpin(), QStringLiteral("25"));
    // Tab takes the focus away from the edit, and that is the moment when 25 becomes 10.
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(online->TimeoutSpin()->GetBuddy()->text(), QStringLiteral("10"));
    // Saves a picture only if the environment names a folder; otherwise the test writes none.
    if (const QString folder = qEnvironmentVariable("FARVIEW_SCREENSHOT_DIR"); !folder.isEmpty())
        ASSERT_TRUE(sheet.grab().save(folder + QStringLiteral("/options-online.png"))) << qPrintable(folder);
    ASSERT_TRUE(sheet.OnApplyNow());
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorElapse), 400);
    EXPECT_EQ(CAppProfile::GetInt(profile::kMonitorTimeout), 10000);

    // Control: typing alone leaves Apply off, the arrows turn it on.
    sheet.ShowPage(1);
    COptionControlPage* control = sheet.ControlPage();
    // Needed first, as the idle time is disabled while auto-disconnect is off.
    control->AutoDisconnectCheck()->setChecked(true);
    // Ticking the box marked the page as changed. The mark is cleared so that the next check sees
    // the effect of typing alone.
    control->SetModified(false);
    type(control->IdleTimeSpin(), QStringLiteral("12"));
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    clickArrow(control->IdleTimeSpin(), false);
    // The arrow steps from the typed 12 and not from the value held before it.
    EXPECT_EQ(control->IdleTimeSpin()->GetBuddy()->text(), QStringLiteral("11"));
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    ASSERT_TRUE(sheet.OnApplyNow());
    EXPECT_EQ(CAppProfile::GetInt(profile::kIdleTime), 11);

    // General: a typed count still in the edit is what OK writes, clamped.
    sheet.ShowPage(2);
    type(sheet.GeneralPage()->RecentCountSpin(), QStringLiteral("0"));
    // Unlike on the Control page, typing alone enables Apply here.
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    ASSERT_TRUE(sheet.OnOK());
    // The edit was not left before OK, so OK itself has to take up the typed 0 and raise it to the
    // lower limit of 1.
    EXPECT_EQ(CAppProfile::GetInt(profile::kMRUCount), 1);
}

}  // namespace
