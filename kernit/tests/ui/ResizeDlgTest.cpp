#include "kernit/ui/ResizeDlg.h"

#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"
#include "testsupport/WidgetApp.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

namespace {

constexpr unsigned kTemplate = 300;

// A dialog of 200 x 100 with two buttons and an unnumbered label.
class SampleDlg : public CResizeDlg {
public:
    explicit SampleDlg(unsigned templateId = kTemplate) : CResizeDlg(templateId)
    {
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setGeometry(20, 10, 40, 20);
        SetDlgCtrlID(ok, 1001);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setGeometry(100, 60, 60, 20);
        SetDlgCtrlID(cancel, 1002);
        auto* note = new QLabel(QStringLiteral("note"), this);
        note->setGeometry(0, 80, 50, 20);
        setWindowTitle(QStringLiteral("Sample"));
        resize(200, 100);
    }
    QWidget* Control(int id) const { return GetDlgItem(this, id); }

    using CResizeDlg::_AddControl;
};

class ResizeDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureWidgetApp();
        CResizeDlg::ResetForTesting();
    }
    void TearDown() override { CResizeDlg::ResetForTesting(); }

    // An INI as the font manager's reader sees it.
    static void InstallIni(std::map<std::pair<QString, QString>, QString> values)
    {
        CResizeDlg::MenuResource resource;
        resource.value = [values = std::move(values)](const QString& section, const QString& key) -> std::optional<QString> {
            auto it = values.find({section, key});
            if (it == values.end())
                return std::nullopt;
            return it->second;
        };
        CResizeDlg::SetMenuResource(std::move(resource));
    }
};

TEST_F(ResizeDlgTest, ControlsScaleWithTheDialog)
{
    SampleDlg dlg;
    EXPECT_FALSE(dlg.IsReadyForResize());
    dlg.show();
    ASSERT_TRUE(dlg.IsReadyForResize());
    EXPECT_EQ(dlg.GetMinimumSize(), dlg.frameGeometry().size());
    ASSERT_EQ(dlg.GetItems().size(), 2u);  // the label has no number
    const CItemCtrl* ok = dlg.GetItem(1001);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->m_dwRules, 0x4444u);
    EXPECT_DOUBLE_EQ(ok->m_dRatioX, 40.0 / 200);
    EXPECT_DOUBLE_EQ(ok->m_dRatioY, 20.0 / 100);
    EXPECT_EQ(ok->m_dRatioCx, -1.0);

    // Resizing to the size it already has lays nothing out again.
    dlg.resize(200, 100);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(20, 10, 40, 20));

    dlg.resize(400, 200);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(40, 20, 80, 40));
    EXPECT_EQ(dlg.Control(1002)->geometry(), QRect(200, 120, 120, 40));
    EXPECT_EQ(dlg.findChild<QLabel*>()->geometry(), QRect(0, 80, 50, 20));

    // A width alone still lays the controls out, and going back to the first
    // size puts them back where they were.
    dlg.resize(300, 200);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(30, 20, 60, 40));
    dlg.resize(200, 100);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(20, 10, 40, 20));
    EXPECT_EQ(dlg.Control(1002)->geometry(), QRect(100, 60, 60, 20));

    // Below the first size the controls stay.
    dlg.resize(100, 50);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(20, 10, 40, 20));
}

TEST_F(ResizeDlgTest, MovingTheDialogMovesNoControl)
{
    SampleDlg dlg;
    dlg.show();
    dlg.move(dlg.pos() + QPoint(37, 23));
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(20, 10, 40, 20));
    // The next resize compares with the dialog's new place, so it counts as
    // one.
    dlg.resize(400, 200);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(40, 20, 80, 40));
    // Moved and resized at once: all four edges moved, which reads as a move.
    dlg.setGeometry(QRect(dlg.geometry().topLeft() + QPoint(5, 5), QSize(300, 150)));
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(40, 20, 80, 40));
}

TEST_F(ResizeDlgTest, DerivedRulesReplaceTheDefaults)
{
    struct PinnedDlg : SampleDlg {
        bool OnInitDialog() override
        {
            CResizeDlg::OnInitDialog();
            // OK stays pinned to the top left, Cancel keeps its distance to the
            // bottom right corner.
            _AddControl(1001, 0, 0, 0, 0, ITEMCTRL_REPAINT, 1, 1, 1, 1);
            _AddControl(1002, 2, 2, 2, 2, 0, 1, 1, 1, 1);
            return true;
        }
    } dlg;
    dlg.show();
    ASSERT_EQ(dlg.GetItems().size(), 2u);
    EXPECT_EQ(dlg.GetItem(1001)->m_dwRules, ITEMCTRL_REPAINT);
    dlg.resize(260, 130);
    EXPECT_EQ(dlg.Control(1001)->geometry(), QRect(20, 10, 40, 20));
    EXPECT_EQ(dlg.Control(1002)->geometry(), QRect(160, 90, 60, 20));
    dlg.resize(250, 140);
    EXPECT_EQ(dlg.Control(1002)->geometry(), QRect(150, 100, 60, 20));

    QRect moved(5, 5, 10, 10);
    EXPECT_EQ(dlg.UpdateControlRect(1001, &moved), 0u);
    EXPECT_EQ(dlg.GetItem(1001)->m_rcCtrl, moved);
    EXPECT_EQ(dlg.UpdateControlRect(1001, nullptr), 0u);
    EXPECT_EQ(dlg.GetItem(1001)->m_rcCtrl, QRect(20, 10, 40, 20));
    EXPECT_EQ(dlg.UpdateControlRect(4242, nullptr), 0xFFFFFFFFu);
}

TEST_F(ResizeDlgTest, TextsComeFromTheMenuResource)
{
    const QString own = QString::number(kTemplate);
    InstallIni({
        {{"Common", "Count"}, "2"},
        {{"Common", "ResIDs0"}, "1001"},
        {{"Common", "OutStr0"}, "Common OK"},
        {{"Common", "ResIDs1"}, "1002"},
        {{"Common", "OutStr1"}, ""},
        {{own, "TitleOutStr"}, "Localised"},
        {{own, "Count"}, "2"},
        {{own, "ResIDs0"}, "1001"},
        {{own, "OutStr0"}, "Own OK"},
        {{own, "ResIDs1"}, "1002"},
        {{own, "OutStr1"}, "Own Cancel"},
    });
    SampleDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Localised");
    // "Common" comes first; an empty text gives way to the next entry.
    EXPECT_EQ(GetWindowText(dlg.Control(1001)), "Common OK");
    EXPECT_EQ(GetWindowText(dlg.Control(1002)), "Own Cancel");
}

TEST_F(ResizeDlgTest, CountsThatDoNotParseReadNoPairs)
{
    const QString own = QString::number(kTemplate);
    const struct {
        const char* count;
        const char* expected;
    } cases[] = {
        {"abc", "OK"},
        {"", "OK"},
        {"-3", "OK"},
        {"0", "OK"},
        {" 1 pair", "Own OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        InstallIni({
            {{own, "Count"}, c.count},
            {{own, "ResIDs0"}, "1001"},
            {{own, "OutStr0"}, "Own OK"},
        });
        SampleDlg dlg;
        dlg.show();
        EXPECT_EQ(GetWindowText(dlg.Control(1001)), c.expected);
        EXPECT_EQ(dlg.windowTitle(), "Sample");
    }

    // Without the font manager's INI the dialog keeps its own texts.
    CResizeDlg::ResetForTesting();
    SampleDlg plain;
    plain.show();
    EXPECT_EQ(GetWindowText(plain.Control(1001)), "OK");
}

TEST_F(ResizeDlgTest, ModalRunsEndWithTheirResult)
{
    const struct {
        const char* name;
        std::function<void(QDialog&)> end;
        int expected;
    } cases[] = {
        {"accepted", [](QDialog& d) { d.accept(); }, IDOK},
        {"rejected", [](QDialog& d) { d.reject(); }, IDCANCEL},
        {"closed", [](QDialog& d) { d.close(); }, IDCANCEL},
        {"ended with a number", [](QDialog& d) { d.done(7); }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDlg dlg;
        bool readyWhileRunning = false;
        QTimer::singleShot(0, &dlg, [&] {
            readyWhileRunning = dlg.IsReadyForResize();
            c.end(dlg);
        });
        EXPECT_EQ(dlg.DoModal(), c.expected);
        EXPECT_TRUE(readyWhileRunning);
    }
}

TEST_F(ResizeDlgTest, FontFollowsTheMenuResource)
{
    CResizeDlg::MenuResource resource;
    resource.faceName = QStringLiteral("Sans");
    resource.fontSize = 10;
    CResizeDlg::SetMenuResource(resource);
    SampleDlg dlg;
    dlg.AdjustFontSize(3);
    ASSERT_TRUE(dlg.Create(kTemplate, nullptr));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.font().family(), "Sans");
    EXPECT_EQ(dlg.font().pointSize(), 13);
}

TEST_F(ResizeDlgTest, BackgroundEraseLeavesOutTheVisibleExcludedControls)
{
    struct EraseDlg : SampleDlg {
        bool OnInitDialog() override
        {
            CResizeDlg::OnInitDialog();
            _AddControl(1001, 0, 0, 0, 0, ITEMCTRL_EXCLUDE_ERASE, 1, 1, 1, 1);
            _AddControl(1002, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            return true;
        }
    } dlg;
    dlg.show();
    // Only the excluded control is cut out; the other is erased over.
    EXPECT_EQ(dlg.EraseRegion(), QRegion(dlg.rect()) - QRect(20, 10, 40, 20));
    // A hidden control is erased like the background around it.
    dlg.Control(1001)->hide();
    EXPECT_EQ(dlg.EraseRegion(), QRegion(dlg.rect()));
    dlg.Control(1001)->show();

    // The dialog's own painting (no window background, no children) paints
    // its background everywhere but there.
    QImage shot(dlg.size(), QImage::Format_RGB32);
    shot.fill(Qt::magenta);
    dlg.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRgb face = dlg.palette().color(dlg.backgroundRole()).rgb();
    EXPECT_EQ(shot.pixel(25, 15), QColor(Qt::magenta).rgb()) << "inside the excluded control";
    EXPECT_EQ(shot.pixel(110, 65), face) << "inside the control that is erased over";
    EXPECT_EQ(shot.pixel(5, 5), face);
}

TEST_F(ResizeDlgTest, ComboBoxBottomRuleSizesItsDroppedListNotItsField)
{
    // A combo's field at (20, 10, 100, 22) in the 200 x 100 dialog, which then
    // grows by 60 in height. Rules: top and bottom side.
    struct Case {
        int topRule;
        int bottomRule;
        int fieldTop;  // after the resize
        int listGrowth;
    };
    const Case cases[] = {
        {0, 0, 10, 0},   // stays
        {0, 1, 10, 60},  // the bottom follows: the list gets longer, the field stays
        {2, 2, 70, 0},   // both follow: the field moves down with its list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rules " << c.topRule << "/" << c.bottomRule);
        struct ComboDlg : SampleDlg {
            explicit ComboDlg(const Case& c) : rules(c)
            {
                combo = new QComboBox(this);
                for (int i = 0; i < 40; ++i)
                    combo->addItem(QStringLiteral("item %1").arg(i));
                combo->setGeometry(20, 10, 100, 22);
                SetDlgCtrlID(combo, 1003);
            }
            bool OnInitDialog() override
            {
                CResizeDlg::OnInitDialog();
                _AddControl(1003, 0, 0, rules.topRule, rules.bottomRule, ITEMCTRL_EXCLUDE_ERASE, 1, 1, 1, 1);
                return true;
            }
            Case rules;
            QComboBox* combo = nullptr;
        } dlg(c);
        dlg.show();
        const int row = dlg.combo->view()->sizeHintForRow(0);
        ASSERT_GT(row, 0);
        const QRect laidOut = dlg.GetItem(1003)->m_rcCtrl;
        // The layout holds the combo down to the bottom of its list.
        EXPECT_EQ(laidOut, LayoutRect(dlg.combo));
        EXPECT_EQ(laidOut.height(), 22 + dlg.combo->maxVisibleItems() * row);
        // Only the closed field is kept out of the background erase.
        EXPECT_EQ(dlg.EraseRegion(), QRegion(dlg.rect()) - QRect(20, 10, 100, 22));

        dlg.resize(200, 160);
        EXPECT_EQ(dlg.combo->geometry(), QRect(20, c.fieldTop, 100, 22));
        const int list = laidOut.height() - 22 + c.listGrowth;
        EXPECT_EQ(LayoutRect(dlg.combo), QRect(20, c.fieldTop, 100, 22 + list));
        EXPECT_EQ(dlg.combo->maxVisibleItems(), list / row);
        // Back at the first size, the list is as long as it was.
        dlg.resize(200, 100);
        EXPECT_EQ(LayoutRect(dlg.combo), laidOut);
    }
}

TEST(ComboLayout, ListKeepsItsHeightAndAtLeastOneRow)
{
    testsupport::EnsureWidgetApp();
    QWidget dialog;
    auto* combo = new QComboBox(&dialog);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    combo->setGeometry(5, 5, 80, 24);
    const int row = combo->view()->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    // A height between two rows is kept as given; the list shows whole rows.
    SetLayoutRect(combo, QRect(8, 9, 90, 24 + 3 * row + row / 2));
    EXPECT_EQ(combo->geometry(), QRect(8, 9, 90, 24));
    EXPECT_EQ(combo->maxVisibleItems(), 3);
    EXPECT_EQ(combo->view()->parentWidget()->maximumHeight(), 3 * row + row / 2);
    EXPECT_EQ(LayoutRect(combo), QRect(8, 9, 90, 24 + 3 * row + row / 2));
    // Shorter than its field: the field keeps its height, the list one row.
    SetLayoutRect(combo, QRect(8, 9, 90, 10));
    EXPECT_EQ(combo->geometry(), QRect(8, 9, 90, 24));
    EXPECT_EQ(combo->maxVisibleItems(), 1);
    EXPECT_EQ(combo->view()->parentWidget()->maximumHeight(), row);
    EXPECT_EQ(ClosedPart(combo, QRect(8, 9, 90, 200)), QRect(8, 9, 90, 24));
    // Any other control is laid out by its geometry.
    auto* label = new QLabel(&dialog);
    SetLayoutRect(label, QRect(1, 2, 30, 40));
    EXPECT_EQ(LayoutRect(label), QRect(1, 2, 30, 40));
    EXPECT_EQ(ClosedPart(label, QRect(1, 2, 30, 40)), QRect(1, 2, 30, 40));
}

}  // namespace
