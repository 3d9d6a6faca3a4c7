#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <mutex>
#include <vector>

class CScreenManager;
class QLabel;
class QToolButton;

// The communication error bar: one line across the top of the screen
// window that shows the connections' error messages one at a time, a spin
// to step through them and a close box. The runtime view fills it; the bar
// only steps and asks to be closed, and both only while this program holds
// the control authority.
class CCommStatusDlg : public QWidget {
public:
    static constexpr int kTemplate = 132;

    // The bar stands on the screen window's visible area.
    explicit CCommStatusDlg(CScreenManager* screen);
    ~CCommStatusDlg() override;

    // The runtime view holds the lock while it changes the messages.
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    void ClearMessages();
    void AddMessage(const QString& text);
    std::vector<QString> Messages();
    int ShownIndex() const { return m_shown; }
    QString ShownText() const { return m_text; }
    // Shows the members in the controls.
    void UpdateControls();

    // Kept for the runtime view's buzzer timer; the bar shows nothing of it.
    void SetBuzzerState(int state);
    int GetBuzzerState() const { return m_buzzerState; }
    void EnableBuzzer(bool) {}

    // Lays the bar out for the screen window's present zoom: the display's
    // width and a twentieth of its height, both scaled.
    void Relayout();

    // A spin step: positive shows the next message, negative the previous.
    void Step(int delta);

private:
    void Layout(int width, int height);
    void OnClose();

    CScreenManager* m_screen;
    int m_buzzerState = 0;
    std::recursive_mutex m_lock;
    QString m_text;
    std::vector<QString> m_messages;
    int m_shown = -1;
    QFont m_font;
    uint32_t m_displayWidth = 0;
    uint32_t m_displayHeight = 0;
    QLabel* m_label = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QToolButton* m_close = nullptr;
};
