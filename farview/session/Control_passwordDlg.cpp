/*
 * Builds a small password prompt whose texts come from the language resources and runs it modally.
 * Construction and the modal run each hold their own resource object, and the typed text reaches
 * the public member only through accept.
 */
#include "farview/session/Control_passwordDlg.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/shell/ResManager.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CControl_passwordDlg::CControl_passwordDlg(QWidget* parent) : QDialog(parent)
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    // Without a bundle or its dialog the title and label stay empty, but the prompt still works.
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog ? dialog->title : QString());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(dialog ? dialog->ControlText(1006) : QString(), this));
    m_edit = new QLineEdit(this);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(kMaxChars);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // An empty text keeps Qt's own button caption.
    if (dialog && !dialog->ControlText(1).isEmpty())
        buttons->button(QDialogButtonBox::Ok)->setText(dialog->ControlText(1));
    if (dialog && !dialog->ControlText(2).isEmpty())
        buttons->button(QDialogButtonBox::Cancel)->setText(dialog->ControlText(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CControl_passwordDlg::DoModal()
{
    CResManager res;
    return exec();
}

void CControl_passwordDlg::accept()
{
    // Taken before the base accept ends the modal loop; Cancel leaves the member as it was.
    m_strPassword = m_edit->text();
    QDialog::accept();
}
