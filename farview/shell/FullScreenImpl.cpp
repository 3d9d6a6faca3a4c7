#include "farview/shell/FullScreenImpl.h"

#include "farview/shell/ResManager.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kEdgeMargin = 16;
}

CFullScreenImpl::CFullScreenImpl(QMainWindow* frame, std::function<void(int)> sendCommand)
    : m_frame(frame), m_sendCommand(std::move(sendCommand))
{
}

CFullScreenImpl::~CFullScreenImpl()
{
    delete m_bar;
}

QWidget* CFullScreenImpl::MakeFloatingBar(const QRect& monitor)
{
    // A bar of its own that the user cannot close, floating near the top
    // right. It paints its own background: as a window of its own a tool bar
    // would otherwise be drawn as a black box.
    auto* bar = new QToolBar(m_frame);
    bar->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    bar->setFloatable(true);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    {
        CResManager res;
        bar->setWindowTitle(CResManager::LoadString(140));
        QAction* close = bar->addAction(CResManager::LoadString(139));
        const int id = m_commandId;
        QObject::connect(close, &QAction::triggered, m_frame, [this, id] { m_sendCommand(id); });
    }
    bar->adjustSize();
    if (!monitor.isNull())
        bar->move(FloatingBarPosition(monitor, bar->size()));
    return bar;
}

QPoint CFullScreenImpl::FloatingBarPosition(const QRect& monitor, const QSize& bar)
{
    // 100 pixels in from the right and 50 down, but never past the edge.
    const int left = std::min(monitor.right() - 100, monitor.right() + 1 - bar.width() - kEdgeMargin);
    return {std::max(left, monitor.left()), monitor.top() + 50};
}

void CFullScreenImpl::ShowFullScreen()
{
    if (m_commandId == 0 || m_fullScreen)
        return;
    m_savedGeometry = m_frame->geometry();
    QScreen* screen = QGuiApplication::screenAt(m_savedGeometry.topLeft());
    if (!screen)
        screen = m_frame->screen();
    const QRect monitor = screen ? screen->geometry() : QRect();

    m_frame->setUpdatesEnabled(false);
    m_savedLayout = m_frame->saveState();
    m_hiddenBars.clear();
    for (QToolBar* bar : m_frame->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible())
            m_hiddenBars.push_back(bar);
    }
    if (m_frame->statusBar() && m_frame->statusBar()->isVisible())
        m_hiddenBars.push_back(m_frame->statusBar());
    for (QWidget* bar : m_hiddenBars)
        bar->hide();
    m_frame->menuBar()->hide();

    m_frame->showFullScreen();
    m_fullScreen = true;
    m_frame->setUpdatesEnabled(true);
    m_frame->update();
    // A window of its own: made once the frame paints again, or it would
    // take over the frame's stopped updates and show as a black box.
    m_bar = MakeFloatingBar(monitor);
    m_bar->show();
    m_bar->raise();
}

void CFullScreenImpl::RestoreState()
{
    if (!m_fullScreen)
        return;
    // The bar may be the sender of this very command: let it go after the event.
    if (m_bar) {
        m_bar->hide();
        m_bar->deleteLater();
    }
    m_bar = nullptr;
    m_fullScreen = false;
    m_frame->setUpdatesEnabled(false);
    m_frame->showNormal();
    m_frame->setGeometry(m_savedGeometry);
    m_frame->restoreState(m_savedLayout);
    for (const QPointer<QWidget>& bar : m_hiddenBars) {
        if (bar)
            bar->show();
    }
    m_hiddenBars.clear();
    m_frame->menuBar()->show();
    m_frame->setUpdatesEnabled(true);
    m_frame->update();
}
