/*
 * Shows a keypad whose clicks and Enter key meet in OnKey, which edits the text or hands over to
 * OnOK. The constructor builds the controls, but m_pEdit stays null and the value is not shown
 * until the first showEvent runs OnInitDialog. SetValue and SetOptions therefore have to come
 * before DoModal to show in the controls. OnOK reads the text back with ReadInteger, checks it
 * against the range and closes the dialog only if both succeed.
 */
#include "devrun/controls/NumPadDlg.h"

#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>

#include <algorithm>
#include <optional>

namespace {

// An edit that takes only digits from the keyboard; editing keys and text
// set by the program pass as they are.
class DigitsEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // Looks at the text a key produces, not at its key code. Backspace gives a control character
    // and passes, while "a" or "-" is swallowed. Pasted text is not filtered here, so ReadInteger
    // still has to check the whole text.
    void keyPressEvent(QKeyEvent* event) override
    {
        const QString text = event->text();
        if (!text.isEmpty() && text[0].isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
            for (QChar c : text) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                    // Accepting the event keeps the refused key from going on to the dialog.
                    event->accept();
                    return;
                }
            }
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The whole text must be one integer in the int range, as the dialog's data
// exchange reads it.
std::optional<int> ReadInteger(const QString& text)
{
    // The pattern covers the whole text: " -12 " passes, while "12a", "+" and an empty text do
    // not.
    static const QRegularExpression kInteger(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!kInteger.match(text).hasMatch())
        return std::nullopt;
    // The scan gives 64 bits so that the range test can see an overflow: 3000000000 is refused
    // here instead of wrapping in the cast.
    const std::optional<int64_t> value = ScanLeadingInt(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(*value);
}

struct Key {
    int id;
    const char* text;
    int row;
    int column;
    int rowSpan;
};

// 7 8 9 AC / 4 5 6 DEL / 1 2 3 OK / 0 +/- . with OK over the last two rows.
constexpr Key kKeys[] = {
    {CNumPadDlg::IDC_KEY_7, "7", 1, 0, 1},     {CNumPadDlg::IDC_KEY_8, "8", 1, 1, 1},
    {CNumPadDlg::IDC_KEY_9, "9", 1, 2, 1},     {CNumPadDlg::IDC_KEY_AC, "AC", 1, 3, 1},
    {CNumPadDlg::IDC_KEY_4, "4", 2, 0, 1},     {CNumPadDlg::IDC_KEY_5, "5", 2, 1, 1},
    {CNumPadDlg::IDC_KEY_6, "6", 2, 2, 1},     {CNumPadDlg::IDC_KEY_DEL, "DEL", 2, 3, 1},
    {CNumPadDlg::IDC_KEY_1, "1", 3, 0, 1},     {CNumPadDlg::IDC_KEY_2, "2", 3, 1, 1},
    {CNumPadDlg::IDC_KEY_3, "3", 3, 2, 1},     {CNumPadDlg::IDC_KEY_OK, "OK", 3, 3, 2},
    {CNumPadDlg::IDC_KEY_0, "0", 4, 0, 1},     {CNumPadDlg::IDC_KEY_SIGN, "+/-", 4, 1, 1},
    {CNumPadDlg::IDC_KEY_DECIMAL, ".", 4, 2, 1},
};

}  // namespace

CNumPadDlg::CNumPadDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Input"));
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setSpacing(2);

    auto* edit = new DigitsEdit(this);
    edit->setAlignment(Qt::AlignRight);
    SetDlgCtrlID(edit, IDC_NUMPAD_EDIT);
    grid->addWidget(edit, 0, 0, 1, 4);
    // Enter confirms as the "OK" key does, range check included.
    connect(edit, &QLineEdit::returnPressed, this, [this] { OnKey(IDC_KEY_OK); });

    for (const Key& key : kKeys) {
        auto* button = new QPushButton(QString::fromLatin1(key.text), this);
        SetDlgCtrlID(button, key.id);
        // An auto-default button would be pressed by Enter in the dialog, besides the edit's own
        // returnPressed.
        button->setAutoDefault(false);
        // Clicks leave the focus, and with it the cursor and selection, in the edit.
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(32, 24);
        // A push button has a fixed height by default, so without this policy "OK" would not fill
        // its two rows.
        if (key.rowSpan > 1)
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        grid->addWidget(button, key.row, key.column, key.rowSpan, 1);
        const int id = key.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnKey(id); });
    }
    // The "." key starts disabled.
    GetDlgItem(this, IDC_KEY_DECIMAL)->setEnabled(false);
}

CNumPadDlg::~CNumPadDlg() = default;

// The limits may come in either order: (10, 1) gives 1 to 10. Both start at -1, so a range has to
// be set before any other value can be confirmed.
void CNumPadDlg::SetRange(int a, int b)
{
    m_nMin = std::min(a, b);
    m_nMax = std::max(a, b);
}

void CNumPadDlg::SetOptions(bool first, bool signKey, bool decimalKey)
{
    m_bOption1 = first;
    m_bSignKey = signKey;
    m_bDecimalKey = decimalKey;
}

int CNumPadDlg::DoModal()
{
    // exec() shows the dialog, which triggers showEvent and so the initialisation. Closing the
    // window counts as IDCANCEL.
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CNumPadDlg::showEvent(QShowEvent* event)
{
    // Hiding and showing the dialog again must not overwrite the text, so the controls are filled
    // on the first show only.
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

bool CNumPadDlg::OnInitDialog()
{
    // The cast holds because the constructor gave this number to a DigitsEdit, which is a
    // QLineEdit.
    m_pEdit = static_cast<QLineEdit*>(GetDlgItem(this, IDC_NUMPAD_EDIT));
    GetDlgItem(this, IDC_KEY_SIGN)->setEnabled(m_bSignKey);
    GetDlgItem(this, IDC_KEY_DECIMAL)->setEnabled(m_bDecimalKey);
    m_pEdit->setText(QString::number(m_nValue));
    SelectAllInEdit();
    return true;
}

void CNumPadDlg::SelectAllInEdit()
{
    m_pEdit->setFocus(Qt::OtherFocusReason);
    m_pEdit->selectAll();
}

void CNumPadDlg::OnKey(int id)
{
    if (!m_pEdit)
        return;
    // This test relies on the ten digit keys standing together in the enum, from IDC_KEY_7 to
    // IDC_KEY_0. The digit itself is taken from the button's caption.
    if (id >= IDC_KEY_7 && id <= IDC_KEY_0) {
        // The typed digit replaces the selection, so the first one replaces
        // the value the keypad opened with.
        m_pEdit->insert(GetWindowText(GetDlgItem(this, id)));
        m_pEdit->setFocus(Qt::OtherFocusReason);
    } else if (id == IDC_KEY_DEL) {
        m_pEdit->backspace();
        m_pEdit->setFocus(Qt::OtherFocusReason);
    } else if (id == IDC_KEY_AC) {
        m_nValue = 0;
        m_pEdit->setText(QStringLiteral("0"));
        SelectAllInEdit();
    } else if (id == IDC_KEY_OK) {
        OnOK();
    }
}

void CNumPadDlg::OnOK()
{
    const std::optional<int> value = ReadInteger(m_pEdit->text());
    if (!value) {
        ShowMessage(QStringLiteral("Please enter an integer."), true);
        SelectAllInEdit();
        return;
    }
    m_nValue = *value;
    if (m_nValue < m_nMin || m_nValue > m_nMax) {
        // With a range of 1 to 10, an entry of 12 ends here: the dialog stays open and the text is
        // selected, so the next digit replaces it.
        ShowMessage(QString::asprintf("Please enter an integer between %d and %d.", m_nMin, m_nMax), false);
        SelectAllInEdit();
        return;
    }
    accept();
}

void CNumPadDlg::ShowMessage(const QString& text, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, this);
    // Blocks until the box is closed, so the caller's SelectAllInEdit then brings the focus back
    // to the edit.
    box.exec();
}
