#include "farview/runtime/PanelhostDlg.h"

#include "farview/engines/FilterManager.h"
#include "farview/runtime/CommStatusDlg.h"
#include "farview/runtime/FontStatic.h"
#include "farview/runtime/HMIStatic.h"
#include "farview/runtime/ImageButton.h"
#include "farview/runtime/MessageTable.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "farview/shell/MessageBoxes.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/files/FileManager.h"
#include "kernit/resources/FontManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/DebugLog.h"
#include "platform/GdiTypes.h"
#include "platform/QtPoster.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/special/SpecialDevManager.h"

#include <QFrame>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// The panel's status lamp: 1 normal.
constexpr ETC_PERIP kStatusLamp = 109;
constexpr uint32_t kLampNormal = 1;
// The environment's touch-buzzer switch.
constexpr uint32_t kTouchBuzzerItem = 28;
// A property.dat older than this cannot be read at all.
constexpr uint32_t kOldestReadableVersion = 1200;
constexpr uintptr_t kProgressFailure = 101;
constexpr intptr_t kTooOldProject = 35;

// The form's controls: the six buttons with their captions, then the texts.
struct ViewButtonRow {
    int id;
    const char* caption;
    uint32_t background;  // COLORREF
};
constexpr ViewButtonRow kViewButtons[] = {
    {1005, "Start", 0xFFFFD2},           {1065, "PLC Information", 0xDCDCDC},
    {1038, "Settings", 0xDCDCDC},        {1070, "Update Orsa Panel", 0xDCDCDC},
    {1075, "Storage Function", 0xDCDCDC}, {1036, "Diagnostics", 0xDCDCDC},
};
constexpr int kStartButtonId = 1005;
constexpr int kUpdateButtonId = 1070;
constexpr int kExitButtonId = 1;  // IDOK
// Where the form's layout puts each button: its row and column.
struct FormButtonPlace {
    int id;
    int row;
    int column;
};
constexpr FormButtonPlace kFormButtonPlaces[] = {
    {1038, 0, 0}, {1036, 0, 1}, {1065, 1, 0}, {1070, 1, 1}, {1075, 2, 0}, {1005, 2, 1},
};
// The bitmap resources the buttons ask for (no module carries them).
constexpr unsigned kButtonBitmapNormal = 172;
constexpr unsigned kButtonBitmapPressed = 183;
constexpr QSize kButtonSize(180, 60);
constexpr int kFormMargin = 20;
// The program's version and build, as the form shows them.
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 10;
constexpr int kVersionBuild = 22;
// The buzzer sounds every this many ms while the error bar asks for it.
constexpr int kErrorBuzzerMs = 500;

CPanelhostDlg::EngineStepHook& StepHook()
{
    static CPanelhostDlg::EngineStepHook hook;
    return hook;
}

// The device services run on the status monitor's thread as well as this
// one, and reach the engine singletons that the stop deletes: the stop closes
// the gate first, which waits for a service under way, and opens it again
// once the singletons are gone (when the services find nothing to act on).
struct DeviceServiceGate {
    std::mutex lock;
    bool open = true;
};

DeviceServiceGate& ServiceGate()
{
    static DeviceServiceGate gate;
    return gate;
}

// A service's step while the gate is open; false when it did not run.
template <typename Run>
bool ThroughServiceGate(Run&& run)
{
    DeviceServiceGate& gate = ServiceGate();
    std::lock_guard lock(gate.lock);
    return gate.open && run();
}

bool ReadTouchBuzzerSetting()
{
    CEngineEnvSettings settings;
    uint8_t on = 1;
    if (settings.ReadDataFromFile() == 1)
        settings.GetEtcSettings(kTouchBuzzerItem, &on, sizeof on);
    return on != 0;
}

}  // namespace

CPanelhostDlg::CPanelhostDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CPanelhostDlg"));
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    if (CHWWrap* hardware = CHWWrap::GetInstance()) {
        _tagMODEL_INFO model;
        hardware->SYSGetModelInfo(&model);
        m_modelCode = static_cast<int>(model.dwModelCode);
    }
    m_touchBuzzerOn = ReadTouchBuzzerSetting();
    ReadFirstBootLine();
    m_nimWinInfo = _tagNIMWIN_INFO{};
    CFontManager::Instance();
    m_errorBuzzerTimer.setInterval(kErrorBuzzerMs);
    connect(&m_errorBuzzerTimer, &QTimer::timeout, this, [this] { OnErrorBuzzerTimer(); });
    CreateViewControls();
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { OnProgressTimer(); });
    connect(&m_autoStartTimer, &QTimer::timeout, this, [this] { OnAutoStartTimer(); });
    connect(&m_blankTimer, &QTimer::timeout, this, [this] { BlankView(); });
    connect(&m_firstPaintTimer, &QTimer::timeout, this, [this] { OnFirstPaintTimer(); });
    OnInitialUpdate();
}

void CPanelhostDlg::CreateViewControls()
{
    for (size_t i = 0; i < std::size(kViewButtons); ++i) {
        auto* button = new farview::CImageButton(this);
        button->setObjectName(QStringLiteral("button%1").arg(kViewButtons[i].id));
        button->setProperty("controlId", kViewButtons[i].id);
        button->setText(QLatin1String(kViewButtons[i].caption));
        button->setGeometry(kFormMargin + int(i % 2) * (kButtonSize.width() + kFormMargin),
                            kFormMargin + int(i / 2) * (kButtonSize.height() + kFormMargin), kButtonSize.width(),
                            kButtonSize.height());
        m_viewButtons[i] = button;
    }
    const int textTop = kFormMargin + 3 * (kButtonSize.height() + kFormMargin);
    const int textWidth = 2 * kButtonSize.width() + kFormMargin;
    auto makeText = [&](int id, const char* text, int row) {
        auto* label = new farview::CFontStatic(this);
        label->setObjectName(QStringLiteral("text%1").arg(id));
        label->setProperty("controlId", id);
        label->setText(QLatin1String(text));
        label->setGeometry(kFormMargin, textTop + row * 30, textWidth, 24);
        label->hide();
        return label;
    };
    m_downloadStatus = makeText(kDownloadStatusText, "download status", 0);
    m_powerWarning = makeText(kPowerWarningText, "Please, don't turn off the power", 1);
    // Both centred; the power warning in red.
    m_downloadStatus->SetTextFormat(DT_CENTER | DT_VCENTER);
    m_powerWarning->SetTextFormat(DT_CENTER | DT_VCENTER);
    m_powerWarning->SetTextColor(0x0000FF);
    m_version = new CHMIStatic(this);
    m_version->setObjectName(QStringLiteral("text1044"));
    m_version->setGeometry(kFormMargin, textTop + 60, textWidth, 24);
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    exit->setObjectName(QStringLiteral("button%1").arg(kExitButtonId));
    exit->setProperty("controlId", kExitButtonId);
    exit->hide();
    m_exitButton = exit;
    // Of the form's buttons only Start and Update have commands.
    connect(ViewButton(kStartButtonId), &QPushButton::clicked, this, [this] { OnStart(); });
    connect(ViewButton(kUpdateButtonId), &QPushButton::clicked, this, [this] { OnUpdateButton(); });
}

void CPanelhostDlg::LayoutForm(int cx, int cy)
{
    if (!m_viewButtons[0])
        return;
    // Three rows of two buttons, each 8/18 of the width and a fifth of the
    // height. The buttons stay hidden while something covers the form: an
    // automatic start or a download on its way, and also a download's
    // progress, a blanked view or a running screen window.
    const int b = cx / 18;
    const int c = cy / 5;
    const bool hidden = m_autoStart || m_downloadPending || m_progressTimer.isActive() || m_blank ||
                        ScreenWindow() != nullptr;
    for (const FormButtonPlace& place : kFormButtonPlaces) {
        farview::CImageButton* button = ViewButton(place.id);
        button->setGeometry(place.column == 0 ? b : 9 * b + 3, place.row == 0   ? c - 5
                                                               : place.row == 1 ? 2 * c - 2
                                                                                : 3 * c + 1,
                            8 * b, c);
        button->setHidden(hidden);
    }
    // The two download texts above the middle, hidden unless a download's
    // progress shows them (a resize must not take the power warning away).
    const int u = cx / 20;
    const int r = cy / 2;
    const int s = (r - 2 * (cy / 15) - 10) / 2;
    m_powerWarning->setGeometry(u, r - 2 * s, cx - 2 * u, s);
    m_downloadStatus->setGeometry(u, r - s, cx - 2 * u, s);
    m_powerWarning->setHidden(!m_progressTimer.isActive());
    m_downloadStatus->setHidden(!m_progressTimer.isActive());
    // The version text at the bottom right.
    const QSize version = m_version->size();
    m_version->move(cx - u - version.width(), cy - (cy / 10 + 2) - version.height());
    const QSize exit = m_exitButton->size();
    m_exitButton->move(cx - exit.width(), cy - exit.height());
    m_exitButton->hide();
}

farview::CImageButton* CPanelhostDlg::ViewButton(int id) const
{
    for (size_t i = 0; i < std::size(kViewButtons); ++i) {
        if (kViewButtons[i].id == id)
            return m_viewButtons[i];
    }
    return nullptr;
}

void CPanelhostDlg::EnableViewButtons(bool enable)
{
    for (farview::CImageButton* button : m_viewButtons)
        button->setEnabled(enable);
}

void CPanelhostDlg::HideViewButtons()
{
    for (farview::CImageButton* button : m_viewButtons)
        button->hide();
}

CPanelhostDlg::~CPanelhostDlg()
{
    // A view deleted without its teardown still takes down what it made.
    DestroyWindow();
}

void CPanelhostDlg::OnInitialUpdate()
{
    CCommUtility::Instance();
    CStorageManager::Instance()->SetReadWriteSpcDev(&CSpecialDevManager::sWrite2HSDevice,
                                                    &CSpecialDevManager::sReadHSDevice);
    CFileManager::Instance()->Init(&CSpecialDevManager::sWrite2HSDevice);
    setCursor(Qt::ArrowCursor);
    if (CHWWrap* hardware = CHWWrap::GetInstance())
        hardware->ETCWrite(kStatusLamp, kLampNormal);
    for (size_t i = 0; i < std::size(kViewButtons); ++i) {
        m_viewButtons[i]->SetBkColor(kViewButtons[i].background);
        m_viewButtons[i]->SetDrawEdge(1);
    }
    CNimArchiveManager::Initialize();
    m_version->setText(QString::asprintf("Ver : %d.%02d%s B[%03d]", kVersionMajor, kVersionMinor, "", kVersionBuild));
    for (farview::CImageButton* button : m_viewButtons)
        button->SetBitmapIDs(kButtonBitmapNormal, kButtonBitmapPressed, kButtonBitmapNormal);
    EnableViewButtons(false);
    // Closing a box by its title (the stop's, and the link's before a
    // download) ends the program's boxes of that title.
    CEngineEnvSettings::SetMessageBoxCloser(&CloseMessageBoxesTitled);
    m_globalStopEvent.Set();
    m_buzzerChanged = false;
    if (!CNVRAMManager::GetInstance())
        CNVRAMManager::Instance()->Init();
    CDetachSwitchManager::Instance();
    InstallDeviceServices();
}

void CPanelhostDlg::InstallDeviceServices()
{
    // Each service finds its engine when called: the status monitor may call
    // while the runtime is stopped, and then the step does nothing.
    CFarview::DeviceServices services;
    services.writeSystemBit = [](uint32_t device, bool on) {
        const uint8_t bit = on ? 1 : 0;
        ThroughServiceGate([&] { return CSpecialDevManager::sWrite2HSDevice(device, &bit, 1, false); });
    };
    services.readSystemWord = [](uint32_t device, uint16_t& value) {
        return ThroughServiceGate([&] { return CSpecialDevManager::sReadHSDevice(device, &value, 2, true); });
    };
    services.deleteGlobalScreenDevices = [] {
        ThroughServiceGate([] {
            if (CInternalMemoryCollector* internal = CInternalMemoryCollector::GetInstance())
                internal->DeleteGlobalScreenDevices();
            return true;
        });
    };
    services.writeDevice = [](const CDeviceInfo& device, uint16_t screen) {
        ThroughServiceGate([&] {
            if (CDeviceAcq::GetInstance())
                CActionMemWrap::SetDevData(device, &screen, 2, 1, 0);
            return true;
        });
    };
    CFarview::SetDeviceServices(std::move(services));
}

void CPanelhostDlg::OpenDeviceServices(bool open)
{
    DeviceServiceGate& gate = ServiceGate();
    std::lock_guard lock(gate.lock);
    gate.open = open;
}

void CPanelhostDlg::SetEngineStepHookForTesting(EngineStepHook hook)
{
    StepHook() = std::move(hook);
}

bool CPanelhostDlg::Step(std::string_view name, const std::function<bool()>& run)
{
    if (const EngineStepHook& hook = StepHook()) {
        if (const std::optional<bool> faked = hook(name))
            return *faked;
    }
    return run();
}

bool CPanelhostDlg::event(QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        m->SetResult(OnMessage(m->Message(), m->WParam(), m->LParam()));
        return true;
    }
    return QWidget::event(e);
}

void CPanelhostDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutForm(e->size().width(), e->size().height());
    // The screen window fills the view.
    for (const QPointer<CScreenManager>& screen : m_screens) {
        if (screen)
            screen->setGeometry(rect());
    }
}

QWidget* CPanelhostDlg::FirstScreenWindow() const
{
    return ScreenWindow();
}

CScreenManager* CPanelhostDlg::ScreenWindow() const
{
    return m_screens.empty() ? nullptr : m_screens.front().data();
}

void CPanelhostDlg::SetRunState(uint16_t value)
{
    if (value == 0)
        m_runState &= 0x00FF;
    else if (value & 0x00FF)
        m_runState = static_cast<uint16_t>((m_runState & 0xFF00) | (value & 0x00FF));
    else
        m_runState = static_cast<uint16_t>((m_runState & 0x00FF) | (value & 0xFF00));
}

CProjectProperty* CPanelhostDlg::LoadProjectProperty(bool reload, uint32_t options)
{
    CProjectProperty* property = CProjectProperty::GetInstance();
    if (!property) {
        property = CProjectProperty::Instance();
        property->Init();
    }
    if (reload)
        property->Close();
    else if (property->LoadPropFileAlready())
        return property;
    if (const CFarview* online = CFarview::GetInstance())
        property->SetHMIModelType(static_cast<uint16_t>(online->GetPanelStatus().dwModelID));
    uint32_t version = 0;
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("property.dat");
    if (property->LoadPropertyFile(path, version)) {
        property->ParseNimWinInfo(&m_nimWinInfo);
    } else {
        platform::DebugLog(QStringLiteral("runtime view: the project's property.dat cannot be loaded"));
        if ((options & 1) == 0 && version > 0 && version < kOldestReadableVersion)
            platform::PostMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kProgressFailure,
                              kTooOldProject << 16);
    }
    return property;
}

// The view's message map. A row without a handler names a message the view
// takes that does nothing yet in this program: the boot file, update and
// download steps.
struct CPanelhostDlg::Handler {
    uint32_t message;
    intptr_t (CPanelhostDlg::*handle)(uintptr_t, intptr_t);
};

namespace {

using View = CPanelhostDlg;

}  // namespace

const CPanelhostDlg::Handler* CPanelhostDlg::FindHandler(uint32_t message)
{
    static const Handler kHandlers[] = {
        {UM_STOP_RUNTIME, &View::OnStopRuntime},
        {UM_SHOW_CONTRAST_DLG, &View::OnShowContrastDlg},  // sent on to screen window 0
        {UM_CLOSE_CONTRAST_DLG, &View::OnCloseContrastDlg},
        {UM_START_RUNTIME, &View::OnStartRuntime},
        {UM_RUN_MODULE_UPDATE, &View::OnRunModuleUpdate},
        {UM_SERVICE_COMMAND, nullptr},
        {UM_BOOTUP_INF, &View::OnBootupInf},
        {UM_SET_VIEW_FLAG, &View::OnSetViewFlag},
        {UM_SYSTEM_ALARM_OCCURRED, &View::OnSystemAlarmOccurred},
        {UM_SYSTEM_ALARM_REPAIRED, &View::OnSystemAlarmRepaired},
        {UM_HIDE_SYSTEM_ALARM, &View::OnHideSystemAlarm},
        {UM_FLOW_ALARM_CHANGED, &View::OnFlowAlarmChanged},
        {UM_FLOW_ALARM_RESET, &View::OnFlowAlarmReset},
        {UM_PREPARE_DOWNLOAD, nullptr},
        {UM_RELOAD_PROJECT, &View::OnReloadProject},
        {UM_DOWNLOAD_PROGRESS, &View::OnDownloadProgress},
        {UM_DOWNLOAD_ERROR, &View::OnDownloadError},
        {UM_TOUCH_BUZZER, &View::OnTouchBuzzer},
        {UM_SHOW_STATUS_BAR, &View::OnShowStatusBar},  // sent on to screen window 0
        {UM_CLOSE_COMM_STATUS, &View::OnCloseCommStatus},
        {UM_PRINT_ALARM, &View::OnPrintAlarm},
        {UM_PRINT_SCREEN, &View::OnPrintScreen},  // sent on to screen window 0
        {UM_SET_STATUS_LAMP, &View::OnSetStatusLamp},
        {UM_SET_TOUCH_BUZZER, &View::OnSetTouchBuzzer},
        {UM_INSTALL_RUNTIME_UPDATE, &View::OnInstallRuntimeUpdate},
        {UM_QUERY_TOUCH_BUZZER, &View::OnQueryTouchBuzzer},
        {UM_CLEAR_STORAGE, &View::OnClearStorage},
        {UM_BACKLIGHT, &View::OnBacklight},
        {UM_WRITE_DEVICE, &View::OnWriteDevice},
        {UM_RUNTIME_NOP_301, &View::OnNothing},
        {UM_SET_BACKLIGHT_BIT, &View::OnSetBacklightBit},
        {UM_RUNTIME_NOP_342, &View::OnNothing},
        {UM_RUNTIME_NOP_343, &View::OnNothing},
        {UM_COMM_TIMEOUT_STATE, &View::OnCommTimeoutState},
        {UM_COMM_TIMEOUT_IDLE, &View::OnCommTimeoutState},
        {UM_COMM_NAK, &View::OnCommNak},
        {UM_COMM_STATUS_REFRESH, &View::OnCommStatusRefresh},
    };
    return FindMessageRow(kHandlers, message);
}

bool CPanelhostDlg::TakesMessage(uint32_t message)
{
    return FindHandler(message) != nullptr;
}

intptr_t CPanelhostDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const Handler* h = FindHandler(message);
    return h && h->handle ? (this->*h->handle)(wParam, lParam) : 0;
}

intptr_t CPanelhostDlg::OnStartRuntime(uintptr_t, intptr_t)
{
    OnStart();
    return 0;
}

intptr_t CPanelhostDlg::OnPrintAlarm(uintptr_t wParam, intptr_t lParam)
{
    // Screen window 0 takes the request over and frees it; without one the
    // request ends here.
    if (ScreenWindow())
        return RelayToScreen(UM_PRINT_ALARM, wParam, lParam);
    delete[] reinterpret_cast<uint8_t*>(wParam);
    return 0;
}

intptr_t CPanelhostDlg::OnClearStorage(uintptr_t wParam, intptr_t lParam)
{
    if (CFilterManager* engines = CFilterManager::GetInstance())
        engines->ClearStorage(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    return 0;
}

intptr_t CPanelhostDlg::OnSetTouchBuzzer(uintptr_t wParam, intptr_t)
{
    const bool on = wParam != 0;
    if (!m_buzzerChanged && on != m_touchBuzzerOn)
        m_buzzerChanged = true;
    m_touchBuzzerOn = on;
    // While the project runs the setting is saved once, at the full stop.
    if (m_screens.empty())
        WriteTouchBuzzerSetting(on);
    return 0;
}

intptr_t CPanelhostDlg::OnQueryTouchBuzzer(uintptr_t, intptr_t)
{
    return m_touchBuzzerOn ? 1 : 0;
}

void CPanelhostDlg::WriteTouchBuzzerSetting(bool on)
{
    Step(on ? "touch buzzer setting on" : "touch buzzer setting off", [on] {
        CEngineEnvSettings settings;
        if (settings.ReadDataFromFile() != 1)
            return false;
        const uint8_t value = on ? 1 : 0;
        settings.SetEtcSettings(kTouchBuzzerItem, &value, sizeof value);
        settings.SaveToFile();
        return true;
    });
}

QWidget* CreateChildView(QWidget* parent, const std::function<QWidget*(QWidget*)>& make, int id)
{
    QWidget* view = make ? make(parent) : nullptr;
    if (!view)
        return nullptr;
    view->setProperty("childId", id);
    if (auto* frame = qobject_cast<QFrame*>(view))
        frame->setFrameShape(QFrame::Box);
    view->setGeometry(0, 0, 0, 0);
    view->show();
    return view;
}
