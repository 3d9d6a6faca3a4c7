// The frame's screen commands (screen steps, screen box, size modes, full
// screen, fit frame), the screen capture, help, and the enable and check
// state of every command.

#include "farview/shell/MainFrame.h"

#include "farview/runtime/MemoryDC.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/FullScreenImpl.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/shell/RecentFileList.h"
#include "farview/shell/ResManager.h"
#include "farview/shell/UserGuide.h"
#include "farview/shell/WaitCursor.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kadkit/ui/FileDialogs.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace {

constexpr uint16_t kNoScreen = 0xFFFF;
constexpr int kCaptureDelayMs = 50;

int g_screenSizeMode = 0;

// The number at the start of the box's text ("12", "12 - NG"); 0 for none.
uint32_t LeadingNumber(const QString& text)
{
    uint32_t value = 0;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        value = value * 10 + static_cast<uint32_t>(c.digitValue());
    }
    return value;
}

}  // namespace

int CMainFrame::ScreenSizeMode()
{
    return g_screenSizeMode;
}

void CMainFrame::ResetScreenSizeModeForTesting()
{
    g_screenSizeMode = 0;
}

uint16_t CMainFrame::StepScreen(const QString& comboText, bool up)
{
    const uint16_t n = static_cast<uint16_t>(LeadingNumber(comboText));
    const uint16_t next = static_cast<uint16_t>(up ? n + 1 : n - 1);
    if (next == kNoScreen || next == 0)
        return up ? 1 : 0xFFFE;
    return next;
}

void CMainFrame::GotoScreen(uint16_t screen)
{
    OnMessage(UM_GOTO_SCREEN, screen, 1);
}

void CMainFrame::OnGotoScreen(uintptr_t wParam, intptr_t lParam)
{
    WaitCursor wait;
    const uint16_t screen = static_cast<uint16_t>(wParam);
    if (!m_screenMap.count(screen)) {
        if (m_screenCombo)
            m_screenCombo->setEditText(QStringLiteral("%1 - NG").arg(screen));
        return;
    }
    ChangeBaseScreen(screen);
    SelectScreenItem(screen);
    if (lParam != 0 && IsConnected())
        m_online->ChangePanelScreen(screen);
}

void CMainFrame::ChangeBaseScreen(uint16_t screen)
{
    CProjectProperty* property = CProjectProperty::GetInstance();
    if (!property || property->GetCurBaseScreen(0) == screen)
        return;
    // A project with a base-screen device changes its screen through that
    // device: the engines' screen poll sees the new number and asks for it.
    if (const CDeviceInfo* device = property->GetSystemDev(SYSDEV_SCREEN_CHANGE)) {
        WriteScreenDevice(*device, screen);
        return;
    }
    // The screen manager builds the screen; without one (the project does not
    // run yet) there is nothing to change and no pending change to count.
    const platform::WindowId screens = property->GetScrMngWnd();
    CScreenList* list = CScreenList::GetInstance();
    if (screens == 0 || !list)
        return;
    list->AddGotoBaseCount();
    platform::SendMsg(screens, UM_GOTO_SCREEN, screen, 1);
    platform::SendMsg(screens, UM_GOTO_SCREEN, screen, 0);
}

bool CMainFrame::WriteScreenDevice(const CDeviceInfo& device, uint16_t screen)
{
    if (!CActionMemWrap::SetDevData(device, &screen, sizeof screen, 1, 0)) {
        platform::DebugLog(QStringLiteral("screen change: screen %1 cannot be written to the base-screen device")
                               .arg(screen));
        return false;
    }
    const uint16_t none = 0;
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->SetWordDeviceValue(HS_SCREEN_CHANGE_REQUEST, &none, sizeof none);
    return true;
}

void CMainFrame::ResetToolbar(uintptr_t toolbarId)
{
    if (toolbarId != static_cast<uintptr_t>(kMainResource) || !m_screenCombo)
        return;
    m_screenCombo->clear();
    m_screenMap.clear();
    const CScreenList* list = CScreenList::GetInstance();
    if (!list)
        return;
    std::vector<uint32_t> numbers;
    list->GetScreenList(6, numbers);
    for (uint32_t number : numbers) {
        if (number == kNoScreen)
            continue;
        m_screenCombo->addItem(QString::number(number));
        m_screenMap.insert(number);
    }
    if (const CProjectProperty* property = CProjectProperty::GetInstance())
        m_screenCombo->setEditText(QString::number(property->GetStartScreen()));
}

void CMainFrame::ClearScreenBox()
{
    // With no screen shown the box names none; the next connection fills it.
    m_screenMap.clear();
    if (!m_screenCombo)
        return;
    m_screenCombo->clear();
    m_screenCombo->clearEditText();
}

void CMainFrame::SetSyncMode(int on)
{
    m_online->SetScreenSyncMode(on);
    if (!on || !m_online->HasCtrlRight())
        return;
    // The panel follows the PC's screen.
    const CProjectProperty* property = CProjectProperty::GetInstance();
    if (property && property->GetCurBaseScreen(0) != m_online->GetPanelScreen())
        GotoScreen(static_cast<uint16_t>(property->GetCurBaseScreen(0)));
}

CScreenManager* CMainFrame::FirstScreenWindow() const
{
    if (!m_runtimeView)
        return nullptr;
    if (auto* view = dynamic_cast<CPanelhostDlg*>(m_runtimeView.data())) {
        if (auto* screen = dynamic_cast<CScreenManager*>(view->FirstScreenWindow()))
            return screen;
    }
    // The screen window that holds the client area while the view runs.
    return dynamic_cast<CScreenManager*>(centralWidget());
}

QWidget* CMainFrame::PaneWindow() const
{
    if (CScreenManager* screen = FirstScreenWindow())
        return screen;
    // Else the shown window with the pane's child id, the frame's own or the
    // runtime view's (the runtime view itself stays hidden).
    std::vector<const QWidget*> parents = {this};
    if (m_runtimeView)
        parents.push_back(m_runtimeView);
    for (const QWidget* parent : parents) {
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->property("childId").toInt() == CPanelhostDlg::kChildId && !child->isHidden())
                return child;
        }
    }
    return nullptr;
}

void CMainFrame::RecalcLayout()
{
    QWidget* pane = PaneWindow();
    if (pane && centralWidget() != pane) {
        // The pane's owner ends it; the frame only lays it out.
        if (centralWidget())
            takeCentralWidget();
        setCentralWidget(pane);
        pane->show();
    }
    if (QLayout* frameLayout = layout())
        frameLayout->activate();
}

void CMainFrame::SetScreenSizeMode(int mode)
{
    g_screenSizeMode = mode;
    CScreenManager* screen = FirstScreenWindow();
    if (mode == 0) {
        OnCommand(ID_FIT_FRAME);
        // The panel's size, scrolled when the frame is smaller.
        if (screen && CScreenList::GetInstance())
            screen->SetScrollExtent(true);
    } else if (screen) {
        screen->SetScrollExtent(false);
        screen->FitZoom();
        screen->viewport()->update();
    }
    // Popups and keypads keep their place over the rescaled screen.
    if (screen)
        screen->RepositionTicketWindows();
    // A new layout once the bars have settled.
    QTimer::singleShot(kCaptureDelayMs, this, [this] {
        const QRect r = geometry();
        setGeometry(r.adjusted(0, 0, 1, 0));
        setGeometry(r);
    });
    UpdateCommandUI();
}

void CMainFrame::FitFrame()
{
    if (!IsOnline())
        return;
    if (IsFullScreen())
        m_fullScreen->RestoreState();
    CScreenManager* screen = FirstScreenWindow();
    if (screen)
        screen->ResetZoom();
    const CScreenList* list = CScreenList::GetInstance();
    if (!list || list->GetWidth() == 0 || list->GetHeight() == 0)
        return;
    RecalcLayout();
    if (!centralWidget())
        return;  // nothing runs that could take the panel's size
    const QSize panel(static_cast<int>(list->GetWidth()), static_cast<int>(list->GetHeight()));
    // Twice: the first size may wrap a bar and change the room it takes.
    for (int pass = 0; pass < 2; ++pass)
        FitFramePass(panel, screen);
    if (screen)
        screen->viewport()->update();
}

void CMainFrame::FitFramePass(const QSize& panel, const CScreenManager* screen)
{
    RecalcLayout();
    // The bars and borders keep their room and the screen window its edges;
    // the rest shows the whole panel screen. Sizes come from the layout, not
    // from the windows' resize events, which arrive later.
    const QSize chrome = size() - centralWidget()->size();
    const QSize edges = screen ? screen->size() - screen->maximumViewportSize() : QSize(0, 0);
    const QSize extra = (chrome + edges).expandedTo(QSize(0, 0));
    QSize wanted = panel + extra;
    // Never past the desktop's free area, window decoration included: the
    // screen window scrolls what does not fit.
    if (const QScreen* at = this->screen()) {
        const QRect available = at->availableGeometry();
        const QSize decoration = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));
        wanted = wanted.boundedTo(available.size() - decoration);
        resize(wanted);
        QRect outer = frameGeometry();
        outer.setSize(wanted + decoration);
        // Moved only as far as it takes to bring it whole onto the free area.
        const QPoint shift(std::min(0, available.right() - outer.right()) + std::max(0, available.left() - outer.left()),
                           std::min(0, available.bottom() - outer.bottom()) + std::max(0, available.top() - outer.top()));
        if (!shift.isNull())
            move(pos() + shift);
    } else {
        resize(wanted);
    }
    RecalcLayout();
}

void CMainFrame::ToggleFullScreen()
{
    if (m_fullScreen->IsFullScreen()) {
        m_fullScreen->RestoreState();
    } else {
        // Full screen stretches the screens to the monitor.
        if (ScreenSizeMode() == 0)
            SetScreenSizeMode(1);
        m_fullScreen->ShowFullScreen();
    }
    UpdateCommandUI();
}

bool CMainFrame::OnScreenCommand(int id)
{
    switch (id) {
    case ID_PANEL_SCREEN:
        GotoScreen(m_online->GetPanelScreen());
        return true;
    case ID_START_SCREEN:
        if (const CProjectProperty* property = CProjectProperty::GetInstance())
            GotoScreen(static_cast<uint16_t>(property->GetStartScreen()));
        return true;
    case ID_PREVIOUS_SCREEN:
        if (const CProjectProperty* property = CProjectProperty::GetInstance())
            GotoScreen(static_cast<uint16_t>(property->GetPrevBaseScreen(0)));
        return true;
    case ID_SCREEN_DOWN:
    case ID_SCREEN_UP:
        GotoScreen(StepScreen(m_screenCombo ? m_screenCombo->currentText() : QString(), id == ID_SCREEN_UP));
        return true;
    case ID_SCREEN_COMBO:
        GotoScreen(static_cast<uint16_t>(LeadingNumber(m_screenCombo ? m_screenCombo->currentText() : QString())));
        return true;
    case ID_FIX_SIZE:
    case ID_ADJUST_SIZE:
        SetScreenSizeMode(id - ID_FIX_SIZE);
        return true;
    case ID_FIT_FRAME:
        FitFrame();
        return true;
    case ID_CAPTURE:
        OnCaptureCommand();
        return true;
    case ID_HELP:
        OnHelp();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::IsCommandEnabled(int id) const
{
    const bool online = IsOnline();
    const bool connected = IsConnected();
    const bool authority = m_online->HasCtrlRight();
    const bool sync = m_online->IsScreenSync();
    const bool navigable = online && (!sync || authority);
    switch (id) {
    case ID_CLOSE:
    case ID_SAVE:
    case ID_SAVE_AS:
    case ID_FIT_FRAME:
    case ID_CAPTURE:
    case ID_UPLOAD_BACKUP:
        return online;
    case ID_SYNC_MODE:
    case ID_ASYNC_MODE:
        return connected;
    case ID_REQUEST_AUTHORITY:
        return online && !authority;
    case ID_RELEASE_AUTHORITY:
        return online && authority;
    case ID_PANEL_SCREEN:
        return online && !sync;
    case ID_PREVIOUS_SCREEN: {
        const CProjectProperty* property = CProjectProperty::GetInstance();
        return navigable && property && property->GetPrevBaseScreen(0) != kNoScreen;
    }
    case ID_START_SCREEN:
    case ID_SCREEN_DOWN:
    case ID_SCREEN_UP:
    case ID_SCREEN_COMBO:
        return navigable;
    default:
        return true;
    }
}

bool CMainFrame::IsCommandChecked(int id) const
{
    switch (id) {
    case ID_SYNC_MODE:
        return m_online->IsScreenSync();
    case ID_ASYNC_MODE:
        return IsConnected() && !m_online->IsScreenSync();
    case ID_FIX_SIZE:
        return ScreenSizeMode() == 0;
    case ID_ADJUST_SIZE:
        return ScreenSizeMode() == 1;
    default:
        return false;
    }
}

void CMainFrame::UpdateCommandUI()
{
    for (const auto& [id, action] : m_actions) {
        action->setEnabled(id == CRecentFileList::ID_FILE_MRU_FIRST ? false : IsCommandEnabled(id));
        const bool checkable = id == ID_SYNC_MODE || id == ID_ASYNC_MODE || id == ID_FIX_SIZE ||
                               id == ID_ADJUST_SIZE;
        action->setCheckable(checkable);
        if (checkable)
            action->setChecked(IsCommandChecked(id));
    }
    if (m_screenCombo)
        m_screenCombo->setEnabled(IsCommandEnabled(ID_SCREEN_COMBO));
    UpdateZoomPane();
}

void CMainFrame::UpdateZoomPane()
{
    if (!m_panes[2])
        return;
    QString text;
    if (const CScreenManager* screen = FirstScreenWindow()) {
        const CMemoryDC* buffer = screen->GetMemoryDC();
        const double zoom = buffer ? buffer->GetZoomFactor() : 1.0;
        text = QStringLiteral("%1%").arg(static_cast<int>(zoom * 100));
    }
    if (m_panes[2]->text() != text)
        m_panes[2]->setText(text);
}

void CMainFrame::OnCaptureCommand()
{
    CResManager res;
    const QString chosen = _FileDialog(0, QStringLiteral("bmp"),
                                       QStringLiteral("Bitmap files (*.bmp)|*.bmp|All files (*.*)|*.*||"),
                                       QString(), QString());
    if (chosen.isEmpty())
        return;
    m_capturePath = chosen;
    platform::PostMsg(m_windowId, UM_SAVE_SCREEN_CAPTURE, 0, 0);
}

bool CMainFrame::WriteCaptureBitmap(const QString& path, const QImage& image, const QVector<QRgb>& palette)
{
    const int paletteCount = static_cast<int>(std::min<qsizetype>(palette.size(), 256));
    const uint32_t width = static_cast<uint32_t>(image.width());
    const uint32_t height = static_cast<uint32_t>(image.height());
    const uint32_t infoSize = 40 + 4 * static_cast<uint32_t>(paletteCount) + 4;
    const uint32_t rowSize = (2 * width + 3) & ~3u;
    const uint32_t pixelSize = rowSize * height;

    platform::ByteWriter out;
    out.WriteBytes(reinterpret_cast<const uint8_t*>("BM"), 2);
    out.WriteU32(14 + infoSize + pixelSize);
    out.WriteU16(0);
    out.WriteU16(0);
    out.WriteU32(14 + infoSize);
    out.WriteU32(40);
    out.WriteU32(width);
    out.WriteU32(height);  // positive: the rows run bottom-up
    out.WriteU16(1);
    out.WriteU16(16);
    out.WriteU32(0);  // no compression
    out.WriteU32(0);
    out.WriteU32(0);
    out.WriteU32(0);
    out.WriteU32(static_cast<uint32_t>(paletteCount));
    out.WriteU32(static_cast<uint32_t>(paletteCount));
    for (int i = 0; i < paletteCount; ++i) {
        const QRgb c = palette[i];
        const uint8_t entry[4] = {static_cast<uint8_t>(qBlue(c)), static_cast<uint8_t>(qGreen(c)),
                                  static_cast<uint8_t>(qRed(c)), 0};
        out.WriteBytes(entry, 4);
    }
    out.WriteU32(0);
    const QImage pixels = image.convertToFormat(QImage::Format_RGB555);
    for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const uint16_t*>(pixels.constScanLine(y));
        for (uint32_t x = 0; x < width; ++x)
            out.WriteU16(line[x]);
        out.WriteZeros(rowSize - 2 * width);
    }

    QSaveFile file(path);
    const QByteArray& bytes = out.Data();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QImage CMainFrame::CaptureImage() const
{
    CScreenManager* screen = FirstScreenWindow();
    const CScreenList* list = CScreenList::GetInstance();
    if (!screen || !list)
        return {};
    // The part of the screen window's client area that shows the panel
    // screen: its size stretched by the zoom when the screen fits the frame,
    // else its size at 1:1 less what is scrolled out of sight.
    QSize shown(static_cast<int>(list->GetWidth()), static_cast<int>(list->GetHeight()));
    if (CMemoryDC::IsFitToWindow()) {
        const CMemoryDC* buffer = screen->GetMemoryDC();
        const double zoom = buffer ? buffer->GetZoomFactor() : 1.0;
        shown = QSize(static_cast<int>(shown.width() * zoom), static_cast<int>(shown.height() * zoom));
    } else {
        const QPoint scrolled = screen->GetScrollPosition();
        shown -= QSize(scrolled.x(), scrolled.y());
    }
    const QRect visible = QRect(QPoint(0, 0), shown) & screen->viewport()->rect();
    if (visible.isEmpty())
        return {};
    return screen->viewport()->grab(visible).toImage();
}

void CMainFrame::SaveScreenCapture()
{
    if (m_capturePath.isEmpty())
        return;
    // The screen is true colour: no palette goes into the file.
    const QImage image = CaptureImage();
    QString reason;
    if (image.isNull())
        reason = QStringLiteral("no panel screen is shown");
    else if (!WriteCaptureBitmap(m_capturePath, image, {}))
        reason = QStringLiteral("the file cannot be written");
    else
        return;
    platform::DebugLog(QStringLiteral("screen capture: %1: %2").arg(m_capturePath, reason));
    FarviewMessageBox(this, QStringLiteral("The screen capture cannot be saved as %1: %2.").arg(m_capturePath, reason),
                      QMessageBox::Warning);
}

void CMainFrame::OnHelp()
{
    CUserGuide::Show(this);
}
