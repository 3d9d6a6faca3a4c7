/*
 * Lays out a compact on-screen keyboard in fixed pixel cells and relabels one set of 26 keys to
 * switch between pages. CreateFromTemplate collects the control list and hands it to the base
 * class's Build. After that, the page keys go through OnOwnCommand to GoToPage, which stores the
 * page and calls LabelKeys; that reads each key's character through KeyChar from Layout. The
 * current page and the two page-button labels are shared state and must change together.
 */
#include "farview/runtime/TinyKeyboard.h"

#include <QPushButton>

namespace {

using Control = CSecurityKeyboard::Control;

constexpr int kMargin = 4;
constexpr int kKeyWidth = 32;
constexpr int kKeyHeight = 24;
constexpr int kPitchX = 34;
constexpr int kPitchY = 26;
constexpr int kGridTop = 32;
constexpr int kColumnA = kMargin + 6 * kPitchX + 4;
constexpr int kColumnB = kColumnA + 46;
constexpr int kColumnWidth = 42;
// Column A starts at 4 + 204 + 4 = 212 and column B at 258, so the width is 304, inside a
// 320-pixel display.
constexpr int kWidth = kColumnB + kColumnWidth + kMargin;
constexpr int kHeight = kGridTop + 5 * kPitchY + 2;

const QString kPageLabels[] = {QStringLiteral("ABC"), QStringLiteral("123"), QStringLiteral("?$!")};

// A key spanning several cells also covers the gaps between them: four columns give 4 * 34 - 2 =
// 134 pixels.
QRect Cell(int column, int row, int columns = 1, int rows = 1)
{
    return {kMargin + column * kPitchX, kGridTop + row * kPitchY, columns * kPitchX - (kPitchX - kKeyWidth),
            rows * kPitchY - (kPitchY - kKeyHeight)};
}

QRect Side(int x, int row, int rows = 1)
{
    return {x, kGridTop + row * kPitchY, kColumnWidth, rows * kPitchY - (kPitchY - kKeyHeight)};
}

}  // namespace

CTinyKeyboard::CTinyKeyboard(int templateId, QWidget* parent) : CSecurityKeyboard(templateId, parent) {}

CTinyKeyboard::~CTinyKeyboard() = default;

QString CTinyKeyboard::Layout(int page, bool shift)
{
    switch (page) {
    case Letters:
        return shift ? QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ") : QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    case Digits:
        // The blanks are hidden keys, so the rest form a numeric pad; the
        // last two keys carry character 0.
        return QStringLiteral("  +789  -456  *123  /,0.") + QString(2, QChar(0));
    default:
        return QStringLiteral("?$!@%#'`^~\\|:;&={}[]<>()_\"");
    }
}

QChar CTinyKeyboard::KeyChar(int index) const
{
    const QString layout = Layout(m_nPage, GetShift() != 0);
    // An index outside the layout gives a null character instead of reading past the string.
    return index >= 0 && index < layout.size() ? layout[index] : QChar();
}

bool CTinyKeyboard::CreateFromTemplate()
{
    std::vector<Control> controls;
    // This is 258, the same left edge as column B, so ESC stands above Ch1.
    const int escLeft = kWidth - kMargin - kColumnWidth;
    if (GetTemplateId() == 201) {
        controls.push_back({IDC_INPUT_EDIT, Control::Edit, {}, QRect(kMargin, 4, escLeft - 4 - kMargin, 24)});
    } else if (GetTemplateId() == 209) {
        controls.push_back({IDC_USERID_LIST, Control::List, {}, QRect(kMargin, 4, 92, 24)});
        controls.push_back({IDC_LIST_PREV, Control::Key, QStringLiteral("<"), QRect(98, 4, 26, 24)});
        controls.push_back({IDC_LIST_NEXT, Control::Key, QStringLiteral(">"), QRect(126, 4, 26, 24)});
        controls.push_back({IDC_INPUT_EDIT, Control::Edit, {}, QRect(156, 4, escLeft - 4 - 156, 24)});
    } else {
        return false;
    }
    controls.push_back({2, Control::Cancel, QStringLiteral("ESC"), QRect(escLeft, 4, kColumnWidth, 24)});
    for (int i = 0; i < kKeyCount; ++i)
        controls.push_back({IDC_KEY_FIRST + i, Control::Key, {}, Cell(i % 6, i / 6)});
    // Keys 24 and 25 fill the first two cells of row 4, so Space takes the other four.
    controls.push_back({IDC_KEY_SPACE, Control::Key, QStringLiteral("Space"), Cell(2, 4, 4)});
    controls.push_back({IDC_KEY_BACK, Control::Key, QStringLiteral("Bk"), Side(kColumnA, 0)});
    controls.push_back({IDC_KEY_LEFT, Control::Key, QStringLiteral("<<"), Side(kColumnA, 1)});
    controls.push_back({IDC_KEY_RIGHT, Control::Key, QStringLiteral(">>"), Side(kColumnA, 2)});
    controls.push_back({IDC_KEY_CLEAR, Control::Key, QStringLiteral("Clr"), Side(kColumnA, 3)});
    controls.push_back({IDC_KEY_SHIFT, Control::Toggle, QStringLiteral("Shft"), Side(kColumnA, 4)});
    controls.push_back({IDC_KEY_PAGE1, Control::Key, QStringLiteral("Ch1"), Side(kColumnB, 0)});
    controls.push_back({IDC_KEY_PAGE2, Control::Key, QStringLiteral("Ch2"), Side(kColumnB, 1)});
    controls.push_back({1, Control::Ok, QStringLiteral("Enter"), Side(kColumnB, 2, 3)});
    const QString caption = GetTemplateId() == 201 ? QStringLiteral("Dialog") : QStringLiteral("Security ");
    Build(caption, QSize(kWidth, kHeight), controls);
    return true;
}

void CTinyKeyboard::LabelKeys()
{
    for (int i = 0; i < kKeyCount; ++i) {
        const QChar character = KeyChar(i);
        SetKeyLabel(i, character);
        // Only a space hides a key; the null characters of the digit page's last two keys leave
        // them visible.
        if (QPushButton* key = Button(IDC_KEY_FIRST + i))
            key->setVisible(character != QChar(u' '));
    }
    // The indexes start at 1 and 2, so on the letters page the buttons read "123" and "?$!".
    if (QPushButton* page1 = Button(IDC_KEY_PAGE1))
        page1->setText(kPageLabels[m_page1Label]);
    if (QPushButton* page2 = Button(IDC_KEY_PAGE2))
        page2->setText(kPageLabels[m_page2Label]);
}

void CTinyKeyboard::OnShift()
{
    // Only letters have a shifted form.
    if (m_nPage == Letters)
        LabelKeys();
}

// Each page button leads to the page its label names, and the labels name the two pages not shown.
// From Digits, Ch2 reads "?$!" and opens Symbols, after which the buttons read "ABC" and "123".
bool CTinyKeyboard::OnOwnCommand(int id)
{
    if (id == IDC_KEY_PAGE1) {
        if (m_nPage == Letters)
            GoToPage(Digits, Letters, Symbols);
        else
            GoToPage(Letters, Digits, Symbols);
        return true;
    }
    if (id == IDC_KEY_PAGE2) {
        if (m_nPage == Letters || m_nPage == Digits)
            GoToPage(Symbols, Letters, Digits);
        else if (m_nPage == Symbols)
            GoToPage(Digits, Letters, Symbols);
        else
            GoToPage(Letters, Digits, Symbols);
        return true;
    }
    return false;
}

void CTinyKeyboard::GoToPage(int page, int page1Label, int page2Label)
{
    // Stored before LabelKeys, which reads all three.
    m_nPage = page;
    m_page1Label = page1Label;
    m_page2Label = page2Label;
    LabelKeys();
}
