/*
 * Runs a keypad dialog whose digit keys build up a password that ENT hands to the security manager
 * for one level. The constructor places the controls at their template positions and records those
 * rectangles by id; OnInitDialog works out the scale and resizes the dialog, and the resize event
 * then moves the controls. Without a call to OnInitDialog the keypad keeps its template size. The
 * typed text lives in m_strPassword, and the line edit mirrors it through Refresh.
 */
#include "farview/session/SecurityLevelDlg.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/shell/ResManager.h"
#include "kernit/security/SecurityManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// The template, laid out for a 320 x 240 screen.
constexpr QSize kTemplateScreen(320, 240);
constexpr QSize kTemplateClient(150, 200);
constexpr int kKeyWidth = 40;
constexpr int kKeyHeight = 28;

// Columns step by 46 and rows by 32, which leaves gaps of 6 and 4 between keys; column 2, row 3
// gives x 100, y 132.
QRect KeyRect(int column, int row)
{
    return {8 + column * 46, 36 + row * 32, kKeyWidth, kKeyHeight};
}

// Fractions are cut, not rounded. On an 800 x 480 screen the factors are 2.5 and 2.0, so the key
// at 100, 132 sized 40 x 28 moves to 250, 264 sized 100 x 56.
QRect Scaled(const QRect& r, double x, double y)
{
    return {static_cast<int>(r.x() * x), static_cast<int>(r.y() * y), static_cast<int>(r.width() * x),
            static_cast<int>(r.height() * y)};
}

}  // namespace

CSecurityLevelDlg::CSecurityLevelDlg(uint16_t level, uint16_t maxLength, const QSize& screen, QWidget* parent)
    : QDialog(parent), m_strLabel(QStringLiteral("Level %1 :").arg(level)), m_wMaxLength(maxLength),
      m_wLevel(level), m_screen(screen)
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog && !dialog->title.isEmpty() ? dialog->title : QStringLiteral("Security"));

    m_label = new QLabel(m_strLabel, this);
    AddControl(m_label, IDC_LABEL, {8, 8, 60, 20});
    m_edit = new QLineEdit(this);
    m_edit->setEchoMode(QLineEdit::Password);
    // Typing into the field is shut out, so its text cannot drift from m_strPassword; setText in
    // Refresh still works.
    m_edit->setReadOnly(true);
    AddControl(m_edit, IDC_PASSWORD, {70, 8, 72, 20});
    // 7 8 9 / 4 5 6 / 1 2 3 by id from IDC_KEY_FIRST, then 0.
    const int digits[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
    for (int i = 0; i < 9; ++i) {
        auto* key = new QPushButton(QString::number(digits[i]), this);
        // The digit is captured by value because the local array is gone by the time a key is
        // clicked.
        connect(key, &QPushButton::clicked, this, [this, d = digits[i]] { OnDigit(d); });
        AddControl(key, IDC_KEY_FIRST + i, KeyRect(i % 3, i / 3));
    }
    auto* zero = new QPushButton(QStringLiteral("0"), this);
    connect(zero, &QPushButton::clicked, this, [this] { OnDigit(0); });
    AddControl(zero, IDC_KEY_ZERO, KeyRect(0, 3));
    auto* clear = new QPushButton(TextOf(dialog, IDC_CLEAR, "CLR"), this);
    connect(clear, &QPushButton::clicked, this, [this] { OnClear(); });
    AddControl(clear, IDC_CLEAR, KeyRect(1, 3));
    auto* back = new QPushButton(TextOf(dialog, IDC_BACK, "Back"), this);
    connect(back, &QPushButton::clicked, this, [this] { OnBack(); });
    AddControl(back, IDC_BACK, KeyRect(2, 3));
    auto* enter = new QPushButton(TextOf(dialog, IDC_ENTER, "ENT"), this);
    connect(enter, &QPushButton::clicked, this, [this] { OnEnter(); });
    AddControl(enter, IDC_ENTER, {8, 164, 132, kKeyHeight});
    setFixedSize(kTemplateClient);
}

void CSecurityLevelDlg::AddControl(QWidget* control, int id, const QRect& rect)
{
    control->setGeometry(rect);
    m_controls[id] = control;
    m_templateRects[id] = rect;
}

QPushButton* CSecurityLevelDlg::Key(int id) const
{
    // Null for an unknown id, and also for the label and the password field, which are not push
    // buttons.
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : qobject_cast<QPushButton*>(it->second);
}

void CSecurityLevelDlg::OnInitDialog()
{
    if (m_screen == kTemplateScreen)
        return;
    // Both factors are set before setFixedSize because resizeEvent reads them.
    m_scaleX = static_cast<double>(m_screen.width()) / kTemplateScreen.width();
    m_scaleY = static_cast<double>(m_screen.height()) / kTemplateScreen.height();
    setFixedSize(static_cast<int>(kTemplateClient.width() * m_scaleX),
                 static_cast<int>(kTemplateClient.height() * m_scaleY));
}

void CSecurityLevelDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The keys grow with the dialog once.
    if (!m_controls.count(IDC_KEY_FIRST) || m_scaleX == 1.0 || m_scaleY == 1.0)
        return;
    for (const auto& [id, control] : m_controls)
        control->setGeometry(Scaled(m_templateRects[id], m_scaleX, m_scaleY));
    // Back at 1.0, the factors block a second scaling; ScaleX and ScaleY report 1.0 from here on.
    m_scaleX = 1.0;
    m_scaleY = 1.0;
}

void CSecurityLevelDlg::Refresh()
{
    m_edit->setText(m_strPassword);
}

void CSecurityLevelDlg::OnDigit(int digit)
{
    // At the limit a further digit is dropped without notice; a limit of 0 admits none.
    if (m_strPassword.size() < m_wMaxLength)
        m_strPassword += QString::number(digit);
    Refresh();
}

void CSecurityLevelDlg::OnBack()
{
    m_strPassword.chop(1);
    Refresh();
}

void CSecurityLevelDlg::OnClear()
{
    m_strPassword.clear();
    Refresh();
}

void CSecurityLevelDlg::OnEnter()
{
    CSecurityManager* security = CSecurityManager::GetInstance();
    // A null manager is handled like a wrong password: the dialog stays open and keeps the typed
    // digits.
    if (security && security->SetCurrentSecurityLevel(m_wLevel, m_strPassword)) {
        accept();
        return;
    }
    FarviewMessageBox(this, QStringLiteral("Invalid Password."), QMessageBox::Warning);
}
