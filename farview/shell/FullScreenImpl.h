#pragma once

#include <QByteArray>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <vector>

class QMainWindow;
class QWidget;

// Full-screen mode of the main frame: the bars are hidden, the frame covers
// its monitor, and a small floating bar with one button ("Close Full Screen")
// leads back. The menu bar is not kept in full screen.
class CFullScreenImpl {
public:
    // sendCommand delivers the floating button's command to the frame.
    CFullScreenImpl(QMainWindow* frame, std::function<void(int)> sendCommand);
    ~CFullScreenImpl();
    CFullScreenImpl(const CFullScreenImpl&) = delete;
    CFullScreenImpl& operator=(const CFullScreenImpl&) = delete;

    // The command the floating bar's button sends; 0 leaves full screen unavailable.
    void SetCommandId(int id) { m_commandId = id; }
    int CommandId() const { return m_commandId; }

    void ShowFullScreen();
    void RestoreState();
    bool IsFullScreen() const { return m_fullScreen; }
    // The floating bar while full screen is on.
    QWidget* FloatingBar() const { return m_bar; }
    // Where the floating bar goes on a monitor: near the top right, whole.
    static QPoint FloatingBarPosition(const QRect& monitor, const QSize& bar);

private:
    QWidget* MakeFloatingBar(const QRect& monitor);

    QMainWindow* m_frame;
    std::function<void(int)> m_sendCommand;
    int m_commandId = 0;
    bool m_fullScreen = false;
    QRect m_savedGeometry;
    QByteArray m_savedLayout;
    QPointer<QWidget> m_bar;
    std::vector<QPointer<QWidget>> m_hiddenBars;
};
