#pragma once

#include "farview/runtime/BootFile.h"
#include "kernit/project/ProjectProperty.h"
#include "platform/Event.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

class CCommStatusDlg;
class CHMIStatic;
class CScreenManager;
class CSysAlarmDlg;
namespace farview {
class CFontStatic;
class CImageButton;
}  // namespace farview

// The runtime view: the frame's child (id 0xE900) that runs the uploaded
// project while a panel is connected. On the runtime start it loads the
// project, brings up the engine singletons in a fixed order and makes one
// screen window for display 0, filling the view, whose first screen is the
// panel's current screen. On the stop it stops them in two phases and takes
// them down in a fixed order; the rest goes when the view is destroyed.
//
// Everything here runs on the user-interface thread. The view's lock is each
// screen window's screen-change lock, so the stop's first phase waits for a
// screen change under way.
class CPanelhostDlg : public QWidget {
public:
    static constexpr int kChildId = 0xE900;
    // The low byte of the run-state word.
    static constexpr uint16_t kStopped = 2;
    static constexpr uint16_t kStarting = 4;
    static constexpr uint16_t kRunning = 8;
    static constexpr uint16_t kStopping = 16;
    // How long the start waits for another program to free "ZUR_Named_Mutex".
    static constexpr uint32_t kReclaimWaitMs = 10000;

    explicit CPanelhostDlg(QWidget* parent = nullptr);
    ~CPanelhostDlg() override;

    // The view's messages: those posted to the main window and sent on to
    // the view while connected, and those sent to the view itself. A number
    // the view does not take does nothing here (to a screen window 0x519
    // closes the alarm details; here it is UM_CLOSE_COMM_STATUS).
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Whether the view takes this number.
    static bool TakesMessage(uint32_t message);

    // The first of the view's screen windows; none while the project does not run.
    QWidget* FirstScreenWindow() const;
    CScreenManager* ScreenWindow() const;
    bool IsRuntimeStarted() const { return (m_runState & 0xFF) == kRunning; }

    // The runtime start and its engine start.
    void OnStart();
    bool InitEngines();
    CProjectProperty* LoadProjectProperty(bool reload, uint32_t options);
    // A value with a non-zero low byte replaces the low byte, one with only
    // the high byte set replaces the high byte, 0 clears the high byte.
    void SetRunState(uint16_t value);
    uint16_t GetRunState() const { return m_runState; }

    // The stop: the engine manager's part, the release of the engine
    // singletons, and the teardown of what the view made at construction.
    void StopEngines();
    void ReleaseEngines();
    void DestroyWindow();

    // The system alarm window while one is open; the full stop closes it
    // before any engine singleton goes.
    void SetSystemAlarmWindow(QWidget* window) { m_sysAlarmDlg = window; }
    QWidget* SystemAlarmWindow() const { return m_sysAlarmDlg; }
    // The communication error bar while errors are shown.
    CCommStatusDlg* CommStatusWindow() const;
    bool IsTouchBuzzerOn() const { return m_touchBuzzerOn; }
    bool IsErrorBuzzerTimerRunning() const { return m_errorBuzzerTimer.isActive(); }

    // The main frame moved by (dx, dy): the windows that float over it follow.
    void MoveFloatingWindows(int dx, int dy);
    // Rebuilds the communication error bar from the collectors' errors.
    void RefreshCommErrorWindow();

    // The controls of the view's own form, which the screen window covers
    // while the project runs: the six buttons (start, diagnostics, settings,
    // PLC information, update, storage), the download status and power
    // warning texts and the version text.
    static constexpr std::array<int, 6> kViewButtonIds = {1005, 1065, 1038, 1070, 1075, 1036};
    farview::CImageButton* ViewButton(int id) const;
    // The form's "Exit" push button (IDOK); the layout keeps it hidden.
    QWidget* ExitButton() const { return m_exitButton; }
    farview::CFontStatic* DownloadStatusText() const { return m_downloadStatus; }
    farview::CFontStatic* PowerWarningText() const { return m_powerWarning; }
    CHMIStatic* VersionText() const { return m_version; }
    void EnableViewButtons(bool enable);
    void HideViewButtons();

    // Tests: every engine step of the start and the stop passes its name to
    // the hook, which answers the step's result in place of the step, or
    // nothing to let the step run. Empty removes the hook.
    using EngineStepHook = std::function<std::optional<bool>(std::string_view step)>;
    static void SetEngineStepHookForTesting(EngineStepHook hook);
    // Tests: how long the start waits for "ZUR_Named_Mutex" (0: the default).
    static void SetReclaimWaitForTesting(uint32_t ms);

    // The boot-command file, the program updates and the download display.
    // The form's controls are found by their "controlId" property.
    static constexpr int kDownloadStatusText = 1068;
    static constexpr int kPowerWarningText = 1069;
    static constexpr int kAutoStartRetryMs = 1000;
    CBootFile& BootFile() { return m_bootFile; }
    bool ReadBootLine(QString& line) { return m_bootFile.ReadLine(line); }
    bool AppendBootLine(bool secondCopy, const QString& text) { return m_bootFile.AppendLine(secondCopy, text); }
    bool DeleteBootFiles() { return m_bootFile.DeleteFiles(); }
    bool IsAutoStart() const { return m_autoStart; }
    bool IsDownloadPending() const { return m_downloadPending; }
    // No runtime backup is made in this program, so the check always passes.
    bool CheckRuntimeBackup(bool wait);
    // The program's own updater, started with the package path as its one
    // argument; false when it could not be started.
    bool RunModuleUpdate(const QString& packagePath);
    bool ReplaceModuleFile(const QString& newName, const QString& oldName);
    bool UpdateStartupFile();
    void InitSystem();
    void SetKeyboardHook(bool on);
    void BlankView();
    QString DownloadStatusLine() const { return m_downloadStatusLine; }
    bool IsProgressShown() const { return m_progressTimer.isActive(); }
    bool IsAutoStartPending() const { return m_autoStartTimer.isActive(); }
    // The form's control of this id, or null.
    QWidget* FormControl(int id) const;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    struct Handler;
    static const Handler* FindHandler(uint32_t message);

    intptr_t OnStartRuntime(uintptr_t, intptr_t);
    intptr_t OnStopRuntime(uintptr_t wParam, intptr_t lParam);
    intptr_t OnRunModuleUpdate(uintptr_t wParam, intptr_t lParam);
    intptr_t OnDownloadProgress(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPrintAlarm(uintptr_t wParam, intptr_t lParam);
    intptr_t OnClearStorage(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSetTouchBuzzer(uintptr_t wParam, intptr_t lParam);
    intptr_t OnQueryTouchBuzzer(uintptr_t wParam, intptr_t lParam);
    // Alarm, communication, lamp and buzzer notices.
    intptr_t OnSystemAlarmOccurred(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSystemAlarmRepaired(uintptr_t wParam, intptr_t lParam);
    intptr_t OnHideSystemAlarm(uintptr_t wParam, intptr_t lParam);
    intptr_t OnFlowAlarmChanged(uintptr_t wParam, intptr_t lParam);
    intptr_t OnFlowAlarmReset(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCommTimeoutState(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCommNak(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCommStatusRefresh(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCloseCommStatus(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSetStatusLamp(uintptr_t wParam, intptr_t lParam);
    intptr_t OnTouchBuzzer(uintptr_t wParam, intptr_t lParam);
    intptr_t OnBacklight(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSetBacklightBit(uintptr_t wParam, intptr_t lParam);
    intptr_t OnWriteDevice(uintptr_t wParam, intptr_t lParam);
    intptr_t OnNothing(uintptr_t, intptr_t) { return 0; }
    // Sends its own message on to screen window 0.
    intptr_t RelayToScreen(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t OnShowContrastDlg(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCloseContrastDlg(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPrintScreen(uintptr_t wParam, intptr_t lParam);
    intptr_t OnShowStatusBar(uintptr_t wParam, intptr_t lParam);
    intptr_t OnBootupInf(uintptr_t wParam, intptr_t lParam);
    intptr_t OnInstallRuntimeUpdate(uintptr_t wParam, intptr_t lParam);
    intptr_t OnDownloadError(uintptr_t wParam, intptr_t lParam);
    intptr_t OnReloadProject(uintptr_t wParam, intptr_t lParam);
    intptr_t OnSetViewFlag(uintptr_t wParam, intptr_t lParam);
    // The boot line read at construction.
    void ReadFirstBootLine();
    void StartProgress(const QString& text);
    void EndProgress();
    void SetDownloadStatus(const QString& text);
    void OnProgressTimer();
    void OnAutoStartTimer();
    void OnFirstPaintTimer();
    int MessageBoxAnswer(const QString& text, bool yesNo);

    // Construction and first initialisation.
    void OnInitialUpdate();
    void CreateViewControls();
    // Places the form's controls for a client area of cx x cy.
    void LayoutForm(int cx, int cy);
    // Command 1070 ("Update Orsa Panel"): the updater without a package.
    void OnUpdateButton();
    // The system alarm window with the unrepaired alarms' messages, made
    // hidden at place when it does not exist yet; shown when show is set.
    void ShowSystemAlarms(const QPoint& place, bool enable);
    void SetStatusLamp(uint32_t value);
    // The screen windows whose displays run the flow-alarm band.
    std::vector<CScreenManager*> FlowAlarmScreens() const;
    bool AnyCommTimeout() const;
    void OnErrorBuzzerTimer();
    // Takes the communication error bar down; lowers the count it raised.
    void DestroyCommStatusWindow();
    // Installs what the online project asks of the engines' device memory.
    static void InstallDeviceServices();
    // Closing waits for a device service under way; while closed the
    // services do nothing.
    static void OpenDeviceServices(bool open);
    // One engine step: the test hook's answer, else the step itself.
    static bool Step(std::string_view name, const std::function<bool()>& run);
    // The start's steps after the engines.
    bool CheckProjectLoaded();
    void WaitForReclaiming();
    void CreateScreenWindow();
    void ShowFirstScreen(CScreenManager& screen);
    void FinishStart();
    // The stop's steps.
    void StopScreens();
    void CloseSystemAlarmWindow();
    void CloseCommStatusWindow();
    void DestroyScreenWindows();
    void SaveTouchBuzzer();
    static void WriteTouchBuzzerSetting(bool on);

    uint16_t m_runState = 0;
    std::vector<QPointer<CScreenManager>> m_screens;
    QPointer<QWidget> m_sysAlarmDlg;
    bool m_sysAlarmCounted = false;
    QPointer<CCommStatusDlg> m_commStatusDlg;
    // Sounds the buzzer while the communication error bar asks for it.
    QTimer m_errorBuzzerTimer;
    std::array<farview::CImageButton*, 6> m_viewButtons{};
    farview::CFontStatic* m_downloadStatus = nullptr;
    farview::CFontStatic* m_powerWarning = nullptr;
    CHMIStatic* m_version = nullptr;
    QWidget* m_exitButton = nullptr;
    CProjectProperty* m_pProperty = nullptr;
    _tagNIMWIN_INFO m_nimWinInfo{};
    platform::Event m_globalStopEvent{true, true};
    std::recursive_mutex m_lock;
    int m_modelCode = -1;
    bool m_touchBuzzerOn = true;
    bool m_buzzerChanged = false;
    bool m_errorBuzzerOn = false;
    bool m_commWindowClosed = false;
    bool m_destroyed = false;
    CBootFile m_bootFile = CBootFile::ForProject();
    bool m_autoStart = false;
    bool m_downloadPending = false;
    bool m_viewFlag = false;
    bool m_firstPaintDone = false;
    bool m_keyboardHook = false;
    bool m_blank = false;
    QString m_downloadStatusLine;
    int m_progressPosition = 0;
    int m_progressDirection = 10;
    QTimer m_progressTimer;
    QTimer m_autoStartTimer;
    QTimer m_blankTimer;
    QTimer m_firstPaintTimer;
};

// Creates a child view of parent with the given child id (kept as the
// widget's "childId" property), visible and bordered, with an empty
// rectangle. Null when make gives none.
QWidget* CreateChildView(QWidget* parent, const std::function<QWidget*(QWidget*)>& make, int id);
