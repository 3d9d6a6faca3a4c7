#include "farview/runtime/NumPadDlg.h"

#include "farview/runtime/RuntimeModals.h"
#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>

namespace farview {

namespace {

// Template 136: the edit across the top, the digits in a block of three
// columns with the sign and decimal-point keys beside the 0, and "AC",
// "DEL" and a tall "OK" in the right column.
constexpr int kKeyWidth = 36;
constexpr int kKeyHeight = 28;
constexpr int kPitchX = 40;
constexpr int kPitchY = 32;
constexpr int kMargin = 4;
constexpr int kTop = 36;

struct KeyPlace {
    int id;
    const char* text;
    int column;
    int row;
    int rows;
};

constexpr KeyPlace kTemplate[] = {
    {CNumPadDlg::IDC_KEY_7, "7", 0, 0, 1},    {CNumPadDlg::IDC_KEY_8, "8", 1, 0, 1},
    {CNumPadDlg::IDC_KEY_9, "9", 2, 0, 1},    {CNumPadDlg::IDC_KEY_4, "4", 0, 1, 1},
    {CNumPadDlg::IDC_KEY_5, "5", 1, 1, 1},    {CNumPadDlg::IDC_KEY_6, "6", 2, 1, 1},
    {CNumPadDlg::IDC_KEY_1, "1", 0, 2, 1},    {CNumPadDlg::IDC_KEY_2, "2", 1, 2, 1},
    {CNumPadDlg::IDC_KEY_3, "3", 2, 2, 1},    {CNumPadDlg::IDC_KEY_0, "0", 0, 3, 1},
    {CNumPadDlg::IDC_KEY_SIGN, "+/-", 1, 3, 1}, {CNumPadDlg::IDC_KEY_DECIMAL, ".", 2, 3, 1},
    {CNumPadDlg::IDC_KEY_AC, "AC", 3, 0, 1},  {CNumPadDlg::IDC_KEY_DEL, "DEL", 3, 1, 1},
    {CNumPadDlg::IDC_KEY_OK, "OK", 3, 2, 2},
};

QRect KeyRect(const KeyPlace& key)
{
    return {kMargin + key.column * kPitchX, kTop + key.row * kPitchY, kKeyWidth,
            kKeyHeight + (key.rows - 1) * kPitchY};
}

// The characters the commands without controls type, in the order of their ids.
constexpr char16_t kCommandChars[] = {61, 62, 63, 58, 59, 60};

// The digit a key types, or -1 for another key.
int DigitOf(int id)
{
    if (id == CNumPadDlg::IDC_KEY_0)
        return 0;
    if (id < CNumPadDlg::IDC_KEY_7 || id > CNumPadDlg::IDC_KEY_3)
        return -1;
    // 7 8 9 / 4 5 6 / 1 2 3 from the first key on.
    const int index = id - CNumPadDlg::IDC_KEY_7;
    return 7 - 3 * (index / 3) + index % 3;
}

// The whole text as an unsigned 32-bit number, as the dialog's data
// exchange reads it.
std::optional<uint32_t> ReadUnsigned(const QString& text)
{
    static const QRegularExpression kNumber(QStringLiteral("^\\s*[0-9]+\\s*$"));
    if (!kNumber.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

CNumPadDlg::CNumPadDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Input"));
    auto* edit = new QLineEdit(this);
    edit->setAlignment(Qt::AlignRight);
    // Digits only, as typed keys and the keypad's own characters go.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setGeometry(kMargin, kMargin, 4 * kPitchX - (kPitchX - kKeyWidth), kKeyHeight);
    SetDlgCtrlID(edit, IDC_NUMPAD_EDIT);
    // Enter confirms as the "OK" key does, limits included.
    connect(edit, &QLineEdit::returnPressed, this, [this] { OnKey(IDC_KEY_OK); });

    for (const KeyPlace& place : kTemplate) {
        auto* key = new QPushButton(QString::fromLatin1(place.text), this);
        key->setGeometry(KeyRect(place));
        key->setAutoDefault(false);
        key->setFocusPolicy(Qt::NoFocus);
        SetDlgCtrlID(key, place.id);
        connect(key, &QPushButton::clicked, this, [this, id = place.id] { OnKey(id); });
    }
    setFixedSize(kMargin + 4 * kPitchX, kTop + 4 * kPitchY);
}

CNumPadDlg::~CNumPadDlg() = default;

void CNumPadDlg::SetLimits(uint32_t minimum, uint32_t maximum)
{
    m_nMin = minimum;
    m_nMax = maximum;
}

void CNumPadDlg::SetOptions(uint8_t first, uint8_t signKey, uint8_t decimalKey)
{
    m_byOption1 = first;
    m_bySignKey = signKey;
    m_byDecimalKey = decimalKey;
}

QPushButton* CNumPadDlg::Key(int id) const
{
    return qobject_cast<QPushButton*>(GetDlgItem(this, id));
}

int CNumPadDlg::DoModal()
{
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CNumPadDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

bool CNumPadDlg::OnInitDialog()
{
    m_bInitialised = true;
    m_pEdit = qobject_cast<QLineEdit*>(GetDlgItem(this, IDC_NUMPAD_EDIT));
    Key(IDC_KEY_SIGN)->setEnabled(m_bySignKey != 0);
    Key(IDC_KEY_DECIMAL)->setEnabled(m_byDecimalKey != 0);
    ShowValueSelected();
    return true;
}

void CNumPadDlg::ShowValueSelected()
{
    m_pEdit->setText(QString::number(m_nValue));
    m_pEdit->setFocus(Qt::OtherFocusReason);
    m_pEdit->selectAll();
}

void CNumPadDlg::TypeChar(char16_t code)
{
    // A typed character replaces the selection; the edit refuses what is no digit.
    m_pEdit->insert(QString(QChar(code)));
}

bool CNumPadDlg::ReadField()
{
    const std::optional<uint32_t> value = ReadUnsigned(m_pEdit->text());
    if (!value) {
        RuntimeMessageBox(this, QStringLiteral("Please enter a positive integer."), QMessageBox::Warning);
        m_pEdit->setFocus(Qt::OtherFocusReason);
        m_pEdit->selectAll();
        return false;
    }
    m_nValue = *value;
    return true;
}

void CNumPadDlg::OnKey(int id)
{
    if (!m_pEdit)
        return;
    if (const int digit = DigitOf(id); digit >= 0) {
        TypeChar(char16_t(u'0' + digit));
        m_pEdit->setFocus(Qt::OtherFocusReason);
        // Only the keys 3 to 9 take the field back into the value at once;
        // "OK" reads it in any case.
        if (digit >= 3)
            ReadField();
    } else if (id >= IDC_CHAR_FIRST && id <= IDC_CHAR_LAST) {
        TypeChar(kCommandChars[id - IDC_CHAR_FIRST]);
        ReadField();
    } else if (id == IDC_KEY_AC) {
        m_nValue = m_nMin == kNoLimit ? 0 : m_nMin;
        ShowValueSelected();
    } else if (id == IDC_KEY_DEL) {
        m_pEdit->backspace();
        m_pEdit->setFocus(Qt::OtherFocusReason);
    } else if (id == IDC_KEY_OK) {
        OnOK();
    }
}

void CNumPadDlg::OnOK()
{
    if (!ReadField())
        return;
    const bool unlimited = m_nMin == kNoLimit || m_nMax == kNoLimit;
    if (unlimited || (m_nMin <= m_nValue && m_nValue <= m_nMax)) {
        accept();
        return;
    }
    RuntimeMessageBox(this,
                      QString::asprintf("Please enter an integer between %d and %d.", static_cast<int>(m_nMin),
                                        static_cast<int>(m_nMax)),
                      QMessageBox::Information);
    m_pEdit->setFocus(Qt::OtherFocusReason);
    m_pEdit->selectAll();
}

}  // namespace farview
