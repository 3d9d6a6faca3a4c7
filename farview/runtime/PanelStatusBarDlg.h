#pragma once

#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <mutex>

class QLabel;
class QPushButton;
namespace farview {
class CImageButton;
}  // namespace farview

// The panel's pop-up status bar along the bottom of display 0: a stop
// button, a contrast button on the models that have one, and the memory use
// in percent; it hides itself five seconds after the last touch. This
// program never opens it; the screen window's status-bar messages act only
// on such a bar.
class CPanelStatusBarDlg : public QWidget {
public:
    static constexpr int kTemplate = 138;
    static constexpr int kHideTimerId = 0x7531;
    static constexpr int kHideIntervalMs = 5000;

    explicit CPanelStatusBarDlg(QWidget* parent = nullptr);
    ~CPanelStatusBarDlg() override;

    // Lays the bar out over display 0 and starts the memory monitor.
    bool Create();
    void StopHideTimer();
    void RestartHideTimer();
    bool IsHideTimerRunning() const { return m_hideTimer.isActive(); }

    void StartMemoryMonitor();
    void StopMemoryMonitor();
    // Reads the memory use into the text and asks the bar to show it.
    void UpdateMemoryText();
    // "37%": the used share of the physical memory, the fraction cut off.
    static QString MemoryText(uint16_t percent);
    QString ShownMemoryText() const;

    farview::CImageButton* StopButton() const { return m_stop; }
    QPushButton* ContrastButton() const { return m_contrast; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void MemoryMonitor();
    void OnPress(QWidget* target);

    farview::CImageButton* m_stop = nullptr;
    QLabel* m_memory = nullptr;
    QPushButton* m_contrast = nullptr;
    mutable std::mutex m_textLock;
    QString m_memoryText;
    int m_modelCode = 0;
    QTimer m_hideTimer;
    platform::Thread m_monitor;
    platform::Event m_monitorWake{true, false};
    std::atomic<bool> m_monitorRunning{false};
    bool m_stopPressed = false;
};
