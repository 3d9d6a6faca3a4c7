/*
 * Shows a progress bar in a widget whose life is set by a reference count rather than by its Qt
 * parent alone. Create builds the bar and shows the window, SetPos moves the bar and lets its
 * drawing happen during long work, and DestroyWindow detaches the widget so that remaining holders
 * can go on using it. CStatusControlRef pairs each AddRef with a Release. Calls that need the bar
 * do nothing before Create.
 */
#include "farview/runtime/StatusControl.h"

#include "farview/runtime/StatusProgressControl.h"
#include "kernit/ui/DialogControls.h"

#include <QCoreApplication>

CStatusControl::CStatusControl() = default;

CStatusControl::~CStatusControl() = default;

bool CStatusControl::Create(QWidget* parent, const QRect& rect)
{
    setParent(parent);
    setWindowTitle(QStringLiteral("STATUS"));
    setGeometry(rect);
    SetDlgCtrlID(this, IDC_STATUS);
    // The bar is a Qt child of this widget and is deleted with it.
    m_progress = new CStatusProgressControl(this);
    m_progress->setGeometry(QRect(QPoint(0, 0), rect.size()));
    SetDlgCtrlID(m_progress, IDC_PROGRESS);
    m_progress->show();
    ResetBar();
    m_bWindowAlive = true;
    show();
    return true;
}

void CStatusControl::DestroyWindow()
{
    if (m_bWindowAlive) {
        hide();
        // Out of the dialog, so the dialog's end does not take the object
        // from holders that remain.
        setParent(nullptr);
        m_bWindowAlive = false;
    }
    // With no holders the object ends here, so a caller without a reference must not use it
    // afterwards.
    if (GetCount() == 0)
        delete this;
}

void CStatusControl::ResetBar()
{
    m_bCancel = false;
    if (!m_progress)
        return;
    m_progress->setRange(0, kBarEnd);
    m_progress->setValue(0);
}

void CStatusControl::SetPos(int position, bool pumpAll)
{
    if (!m_progress)
        return;
    // QProgressBar ignores a value outside its range, so such a position leaves the bar where it
    // was.
    m_progress->setValue(position);
    // Steps run on the user-interface thread; dispatching here keeps the
    // program answering while they go on.
    if (pumpAll) {
        // Any handler may run in this call, even one that ends this control, so no member is used
        // after it.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (m_progress->isVisible())
        m_progress->repaint();
    // Delivers only what is posted to these two widgets; user input stays queued.
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(m_progress);
}

int CStatusControl::GetPos() const { return m_progress ? m_progress->value() : 0; }

void CStatusControl::SetFlags(uint32_t flags)
{
    if (m_progress)
        m_progress->SetFlags(flags);
}

void CStatusControl::SetSegmentCount(int count)
{
    if (m_progress)
        m_progress->SetSegmentCount(count);
}

void CStatusControl::SetText(const QString& text)
{
    if (m_progress)
        m_progress->SetText(text);
}

// Only sets a flag: running work stops when it checks IsCancelled itself, and ResetBar clears the
// flag.
void CStatusControl::Cancel() { m_bCancel = true; }

bool CStatusControl::OnCommand(int id)
{
    if (id != IDC_CANCEL)
        return false;
    Cancel();
    return true;
}

CStatusControlRef::CStatusControlRef(CStatusControl* control) : m_control(control)
{
    if (m_control)
        m_control->AddRef();
}

CStatusControlRef::CStatusControlRef(const CStatusControlRef& other)
    : CStatusControlRef(other.m_control)
{
}

CStatusControlRef& CStatusControlRef::operator=(const CStatusControlRef& other)
{
    // The new holder first: releasing first would free a control that both
    // sides name when this was its last reference.
    CStatusControl* previous = m_control;
    m_control = other.m_control;
    if (m_control)
        m_control->AddRef();
    if (previous)
        previous->Release();
    return *this;
}

CStatusControlRef::~CStatusControlRef() { Release(); }

void CStatusControlRef::Release()
{
    CStatusControl* control = m_control;
    // Cleared before the release, so a second Release or the destructor finds null and does not
    // drop the count twice.
    m_control = nullptr;
    if (control)
        control->Release();
}
