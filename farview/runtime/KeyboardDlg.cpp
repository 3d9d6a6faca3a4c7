/*
 * Lays out the on-screen keyboard for one of three templates and supplies the characters its keys
 * show. CreateFromTemplate picks the sizes, collects the controls in a list, hands it to Build and
 * then watches the widgets for touches. A character key's index sets its id and picks its
 * character from a layout string, so row lengths and strings must stay in step. Shift only
 * switches the string that is read.
 */
#include "farview/runtime/KeyboardDlg.h"

#include "tagpool/special/SpecialDevManager.h"

#include <QEvent>
#include <QWidget>

namespace {

using Control = CSecurityKeyboard::Control;

// The sizes of one template's keys, in pixels.
struct Metrics {
    int margin;
    int keyWidth;
    int keyHeight;
    // A pitch runs from one key's edge to the same edge of the next, so pitch less key size is the
    // gap: 20 - 19 = 1 pixel in template 197.
    int pitchX;
    int pitchY;
};

constexpr int kRowLengths[] = {13, 13, 11, 10};
// Each row starts a little further right, as on a typewriter (in quarter keys).
constexpr int kRowIndents[] = {0, 2, 3, 5};

// The second row sets the width: 13 keys pushed in by half a key take 13.5 pitches. Template 197
// gives 8 + 260 + 10 = 278 pixels.
int KeyboardWidth(const Metrics& m)
{
    return 2 * m.margin + 13 * m.pitchX + m.pitchX / 2;
}

// The 47 keys from top, then the row of editing keys, OK and Cancel.
void AddKeys(std::vector<Control>& controls, const Metrics& m, int top)
{
    int index = 0;
    for (int row = 0; row < 4; ++row) {
        const int left = m.margin + kRowIndents[row] * m.pitchX / 4;
        for (int column = 0; column < kRowLengths[row]; ++column, ++index) {
            controls.push_back({CSecurityKeyboard::IDC_KEY_FIRST + index, Control::Key, {},
                                QRect(left + column * m.pitchX, top + row * m.pitchY, m.keyWidth, m.keyHeight)});
        }
    }
    struct Bottom {
        int id;
        Control::Kind kind;
        const char* text;
        int halves;  // width in half units
    };
    // The halves add up to 22, the divisor used below; a key added or resized here must change
    // that number too.
    const Bottom bottom[] = {
        {CSecurityKeyboard::IDC_KEY_SPACE, Control::Key, "Space", 3},
        {CSecurityKeyboard::IDC_KEY_LEFT, Control::Key, "<<", 2},
        {CSecurityKeyboard::IDC_KEY_RIGHT, Control::Key, ">>", 2},
        {CSecurityKeyboard::IDC_KEY_BACK, Control::Key, "Bk", 2},
        {CSecurityKeyboard::IDC_KEY_ERASE, Control::Key, "Ers", 2},
        {CSecurityKeyboard::IDC_KEY_CLEAR, Control::Key, "Clr", 2},
        {CSecurityKeyboard::IDC_KEY_SHIFT, Control::Toggle, "Shft", 2},
        {1, Control::Ok, "OK", 3},
        {2, Control::Cancel, "Cancel", 4},
    };
    const int width = KeyboardWidth(m) - 2 * m.margin;
    const int y = top + 4 * m.pitchY;
    int halvesBefore = 0;
    for (const Bottom& key : bottom) {
        const int x = m.margin + width * halvesBefore / 22;
        // Taken between two rounded edges, so rounding errors do not add up along the row. In
        // template 197 the usable width is 270: Space ends at 270 * 3 / 22 = 36, is 35 wide after
        // the gap, and the next key starts at 4 + 36 = 40.
        const int w = width * (halvesBefore + key.halves) / 22 - width * halvesBefore / 22 - (m.pitchX - m.keyWidth);
        controls.push_back({key.id, key.kind, QString::fromLatin1(key.text), QRect(x, y, w, m.keyHeight)});
        halvesBefore += key.halves;
    }
}

// A label and the password edit on one line.
void AddPasswordLine(std::vector<Control>& controls, const Metrics& m, int labelId, int y, int labelWidth,
                     int height)
{
    const int width = KeyboardWidth(m);
    controls.push_back({labelId, Control::Label, QStringLiteral("Password:"), QRect(m.margin, y, labelWidth, height)});
    // The edit takes what the label leaves up to the right margin: from 68, 206 pixels wide, in
    // template 197.
    const int editLeft = m.margin + labelWidth + 4;
    controls.push_back({CSecurityKeyboard::IDC_INPUT_EDIT, Control::Edit, {},
                        QRect(editLeft, y, width - m.margin - editLeft, height)});
}

}  // namespace

// Both strings run in key order, 13 + 13 + 11 + 10 characters, and one index means the same key in
// both.
const QString CKeyboardDlg::kNormalLayout = QStringLiteral("`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./");
const QString CKeyboardDlg::kShiftedLayout = QStringLiteral("~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?");

CKeyboardDlg::CKeyboardDlg(int templateId, QWidget* parent) : CSecurityKeyboard(templateId, parent) {}

CKeyboardDlg::~CKeyboardDlg() = default;

QChar CKeyboardDlg::KeyChar(int index) const
{
    const QString& layout = GetShift() ? kShiftedLayout : kNormalLayout;
    return index >= 0 && index < layout.size() ? layout[index] : QChar();
}

bool CKeyboardDlg::CreateFromTemplate()
{
    std::vector<Control> controls;
    Metrics m{};
    int top = 0;
    QString caption;
    switch (GetTemplateId()) {
    case 197:
        m = {4, 19, 20, 20, 22};
        caption = QStringLiteral("Keyboard");
        AddPasswordLine(controls, m, IDC_LEVEL_STATIC, 4, 60, 20);
        top = 30;
        break;
    case 198:
        m = {8, 34, 34, 36, 38};
        caption = QStringLiteral("Security");
        AddPasswordLine(controls, m, -1, 8, 80, 30);
        top = 48;
        break;
    case 208: {
        m = {6, 30, 28, 32, 30};
        caption = QStringLiteral("Security ");
        const int width = KeyboardWidth(m);
        controls.push_back({-1, Control::Label, QStringLiteral("ID:"), QRect(6, 6, 70, 24)});
        // The 68 pixels held back are for the two arrow keys: at a width of 444 the list ends at
        // 370 and the arrows start at 372 and 406.
        controls.push_back({IDC_USERID_LIST, Control::List, {}, QRect(80, 6, width - 80 - 6 - 2 * 34, 24)});
        controls.push_back({IDC_LIST_PREV, Control::Key, QStringLiteral("<"), QRect(width - 6 - 66, 6, 30, 24)});
        controls.push_back({IDC_LIST_NEXT, Control::Key, QStringLiteral(">"), QRect(width - 6 - 32, 6, 30, 24)});
        AddPasswordLine(controls, m, -1, 34, 70, 24);
        top = 64;
        break;
    }
    default:
        return false;
    }
    AddKeys(controls, m, top);
    // Five pitches cover the four character rows and the editing row.
    Build(caption, QSize(KeyboardWidth(m), top + 5 * m.pitchY + m.margin), controls);
    // Every touch on the keyboard, whichever control takes it.
    installEventFilter(this);
    // Must come after Build, since findChildren sees only widgets that already exist.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    return true;
}

void CKeyboardDlg::LabelKeys()
{
    for (int i = 0; i < kKeyCount; ++i)
        SetKeyLabel(i, KeyChar(i));
}

bool CKeyboardDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
            special->ResetIdleTimeCounter();
    }
    return CSecurityKeyboard::eventFilter(watched, event);
}
