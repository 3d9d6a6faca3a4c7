/*
 * Builds a password dialog from a list of controls and turns button clicks into edits of one
 * hidden-text field. Key and toggle clicks go through OnCommand, which picks a character from the
 * derived keyboard's layout or an editing key and sends it to the edit as a key press. Build has
 * to run before OnInitDialog, which labels, fills and checks controls that must already exist. The
 * password and user id change only in OnOK, so Cancel leaves both as they were.
 */
#include "farview/runtime/SecurityKeyboard.h"

#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

CSecurityKeyboard::CSecurityKeyboard(int templateId, QWidget* parent) : CXGDialogEx(templateId, parent) {}

CSecurityKeyboard::~CSecurityKeyboard() = default;

QString CSecurityKeyboard::KeyLabel(QChar character)
{
    if (character == QChar(u'&'))
        return QStringLiteral("&&");
    if (character.isNull())
        return {};
    return QString(character);
}

QPushButton* CSecurityKeyboard::Button(int id) const
{
    // Null when the id has no control or one of another type, so callers test the result.
    return qobject_cast<QPushButton*>(GetDlgItem(this, id));
}

QComboBox* CSecurityKeyboard::UserIDList() const
{
    return qobject_cast<QComboBox*>(GetDlgItem(this, IDC_USERID_LIST));
}

void CSecurityKeyboard::Build(const QString& caption, QSize size, const std::vector<Control>& controls)
{
    for (const Control& control : controls) {
        QWidget* widget = nullptr;
        switch (control.kind) {
        case Control::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setEchoMode(QLineEdit::Password);
            m_pEdit = edit;
            widget = edit;
            break;
        }
        case Control::Label:
            widget = new QLabel(control.text, this);
            break;
        case Control::List: {
            auto* list = new QComboBox(this);
            list->setFocusPolicy(Qt::NoFocus);
            widget = list;
            break;
        }
        default: {
            auto* button = new QPushButton(control.text, this);
            // An auto-default button in a Qt dialog would be pressed by Enter while the user types
            // in the edit.
            button->setAutoDefault(false);
            // Clicking a key must not take the focus, and with it the cursor, away from the edit.
            button->setFocusPolicy(Qt::NoFocus);
            button->setCheckable(control.kind == Control::Toggle);
            if (control.kind == Control::Ok)
                connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
            else if (control.kind == Control::Cancel)
                connect(button, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
            else
                connect(button, &QPushButton::clicked, this, [this, id = control.id] { OnCommand(id); });
            widget = button;
            break;
        }
        }
        widget->setGeometry(control.rect);
        SetDlgCtrlID(widget, control.id);
    }
    SetTemplateCaption(caption, true);
    setFixedSize(size);
}

bool CSecurityKeyboard::OnInitDialog()
{
    CXGDialogEx::OnInitDialog();
    LabelKeys();
    if (m_pEdit) {
        // Shows the password the last OK took, which is empty before the first one.
        m_pEdit->setText(m_password);
        m_pEdit->setFocus(Qt::OtherFocusReason);
    }
    SetWindowText(QStringLiteral("Security ") + m_levelText);
    if (QComboBox* list = UserIDList(); list && !GetUserIDs().isEmpty()) {
        list->addItems(GetUserIDs());
        list->setCurrentIndex(0);
    }
    if (QPushButton* shift = Button(IDC_KEY_SHIFT))
        shift->setChecked(m_nShift != 0);
    return true;
}

void CSecurityKeyboard::SetKeyLabel(int index, QChar character)
{
    if (QPushButton* key = Button(IDC_KEY_FIRST + index))
        key->setText(KeyLabel(character));
}

void CSecurityKeyboard::OnCommand(int id)
{
    // Character keys are tested before the switch, so their range wins over the fixed ids. With 47
    // keys it covers 1118 to 1164, just below IDC_KEY_BACK at 1165; a larger KeyCount would take
    // over the editing keys.
    if (id >= IDC_KEY_FIRST && id < IDC_KEY_FIRST + KeyCount()) {
        TypeChar(KeyChar(id - IDC_KEY_FIRST));
        return;
    }
    switch (id) {
    case IDC_KEY_SPACE:
        TypeChar(QChar(u' '));
        return;
    case IDC_KEY_LEFT:
        SendKey(Qt::Key_Left, {});
        return;
    case IDC_KEY_RIGHT:
        SendKey(Qt::Key_Right, {});
        return;
    case IDC_KEY_BACK:
        SendKey(Qt::Key_Backspace, {});
        return;
    case IDC_KEY_ERASE:
        SendKey(Qt::Key_Delete, {});
        return;
    case IDC_KEY_CLEAR:
        if (m_pEdit) {
            m_pEdit->clear();
            m_pEdit->setCursorPosition(0);
            m_pEdit->setFocus(Qt::OtherFocusReason);
        }
        return;
    case IDC_KEY_SHIFT:
        // Qt flips a checkable button before it emits clicked, so the state read here is already
        // the new one, and OnShift sees the updated m_nShift.
        if (QPushButton* shift = Button(IDC_KEY_SHIFT))
            m_nShift = shift->isChecked() ? 1 : 0;
        OnShift();
        return;
    // The arrows beside the user-id list step through it.
    case IDC_LIST_PREV:
        StepUserID(-1);
        return;
    case IDC_LIST_NEXT:
        StepUserID(1);
        return;
    default:
        OnOwnCommand(id);
        return;
    }
}

void CSecurityKeyboard::TypeChar(QChar character)
{
    // The edit takes the character as typed: a printable one is inserted,
    // a control character (code 0) is not.
    SendKey(0, QString(character));
}

void CSecurityKeyboard::SendKey(int key, const QString& text)
{
    if (!m_pEdit)
        return;
    // A real key event lets QLineEdit apply its own rules, such as inserting at the cursor and
    // replacing a selection. sendEvent delivers it before returning, so it can live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(m_pEdit, &press);
    m_pEdit->setFocus(Qt::OtherFocusReason);
}

void CSecurityKeyboard::StepUserID(int step)
{
    QComboBox* list = UserIDList();
    if (!list || list->count() == 0)
        return;
    // Stops at the ends instead of wrapping: with 3 entries and index 2, a step of 1 gives 3,
    // which is clamped back to 2.
    list->setCurrentIndex(std::clamp(list->currentIndex() + step, 0, list->count() - 1));
}

void CSecurityKeyboard::OnOK()
{
    m_password = m_pEdit ? m_pEdit->text() : QString();
    // Same test as in OnInitDialog: the list's text counts only when user ids were there to fill
    // it. Otherwise m_userID keeps its earlier value.
    if (QComboBox* list = UserIDList(); list && !GetUserIDs().isEmpty())
        m_userID = list->currentText();
    EndDialog(IDOK);
}
