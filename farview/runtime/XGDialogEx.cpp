/*
 * Runs a template-built modal dialog, with hooks that derived keyboards override. DoModal has
 * CreateFromTemplate build the controls, then enters the event loop; the first show calls
 * OnInitDialog for title and position, so the template's caption must be set by then.
 */
#include "farview/runtime/XGDialogEx.h"

#include "platform/DialogResult.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

CXGDialogEx::CXGDialogEx(int templateId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_templateId(templateId)
{
}

CXGDialogEx::~CXGDialogEx() = default;

void CXGDialogEx::SetLevelText(const QString&) {}

QString CXGDialogEx::GetPassword() const
{
    return {};
}

QString CXGDialogEx::GetUserID() const
{
    return {};
}

bool CXGDialogEx::CreateFromTemplate()
{
    return false;
}

int CXGDialogEx::DoModal()
{
    if (!m_created) {
        if (!CreateFromTemplate())
            return -1;
        // Set only after a successful build, so a failed one is tried again on the next call.
        m_created = true;
    }
    const int result = exec();
    // Every result but IDOK counts as a cancel, including the 0 that Esc's reject gives.
    return result == IDOK ? IDOK : IDCANCEL;
}

void CXGDialogEx::EndDialog(int result)
{
    done(result);
}

void CXGDialogEx::SetTemplateCaption(const QString& caption, bool hasCaption)
{
    m_caption = caption;
    m_hasCaption = hasCaption;
}

void CXGDialogEx::SetWindowText(const QString& text)
{
    if (!text.isEmpty())
        m_caption = text;
    setWindowTitle(m_caption);
}

void CXGDialogEx::showEvent(QShowEvent* event)
{
    // Later shows skip this, so a dialog the operator moved is not centred again.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

bool CXGDialogEx::OnInitDialog()
{
    setWindowTitle(m_caption);
    // Centred on the parent, or on the screen without one.
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                                      : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid())
        move(area.center() - rect().center());
    return true;
}
