/*
 * Owns the embedded screen and carries it through building, drawing, touches, refresh and
 * deletion. Derived objects build it with OpenEmbedded or ShowScreen, delete it with CloseEmbedded
 * or HideScreen, and leave the areas to repaint in m_oldRect and m_newRect. FinishRefresh then
 * puts those into the host's region and lets the embedded screen add its own.
 */
#include "vistel/windows/EmbeddedWndBase.h"

#include "kernit/project/ScreenInfo.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/screens/Screen.h"

// The window starts as 0 and OpenEmbedded passes m_window on, so SetWindowHandle has to run before
// a screen is built that needs the real id.
CEmbeddedWndBase::CEmbeddedWndBase(QPainter* drawDC, uint32_t depth, QWidget* view, CGraphic* host,
                                   uint8_t screenKind, int x, int y, uint8_t anchor)
    : CBaseWndObj(drawDC, depth, 0, view, screenKind, x, y, anchor), m_pHost(host)
{
}

CEmbeddedWndBase::~CEmbeddedWndBase()
{
    CloseEmbedded();
}

void CEmbeddedWndBase::Draw(const QRegion* region)
{
    if (IsShowing() && m_pScreen)
        m_pScreen->Draw(region);
}

uint32_t CEmbeddedWndBase::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                      std::recursive_mutex** lock, bool** flag)
{
    std::lock_guard guard(m_windowLock);
    if (!IsShowing() || !m_pScreen)
        return 0;
    std::vector<CObjectAction*> own;
    const uint32_t status = m_pScreen->FindAction(point, hit, own, lock, flag);
    // A screen that an action of its own disabled hands out nothing.
    if (m_pScreen && m_pScreen->IsEnabled())
        actions.insert(actions.end(), own.begin(), own.end());
    return status;
}

void CEmbeddedWndBase::ChangeDrawDC(QPainter* dc)
{
    // CGraphic's version is called by name because the one in CBaseWndObj does nothing.
    CGraphic::ChangeDrawDC(dc);
    if (m_pScreen)
        m_pScreen->ChangeEmbeddedDC(dc);
}

bool CEmbeddedWndBase::IsValidObjAction(CObjectAction* action) const
{
    std::lock_guard guard(m_windowLock);
    return m_pScreen && m_pScreen->IsValidObjAction(action);
}

bool CEmbeddedWndBase::OpenEmbedded(uint32_t screenId, int width, int height, QPoint corner, const OpenForm& form)
{
    CGraphicFactory factory;
    std::unique_ptr<CScreen> screen(factory.CreateEmbeddedScreen(
        GetDrawDC(), screenId, uint16_t(width), uint16_t(height), GetElementLockObj(), m_pView, m_window,
        reinterpret_cast<uintptr_t>(m_pHost), uint16_t(GetDepth())));
    if (!screen)
        return false;
    if (form.giveObjectId)
        screen->SetObjectID(GetObjectID());
    screen->SetEnable(true);
    screen->Open();
    if (form.registerFirst)
        RegisterDevices(*screen, form.alwaysRegister);
    screen->SetOffset(corner.x(), corner.y());
    screen->UpdateOffset(corner.x(), corner.y());
    if (!form.registerFirst)
        RegisterDevices(*screen, form.alwaysRegister);
    // The screen is published only once it is open and placed, so a touch does not meet a
    // half-built one. Callers make sure none is held, since this assignment would delete an old
    // one without the steps of CloseEmbedded.
    std::lock_guard guard(m_windowLock);
    m_pScreen = std::move(screen);
    return true;
}

void CEmbeddedWndBase::RegisterDevices(CScreen& screen, bool always)
{
    m_alwaysRegister = always;
    m_devicesRegistered = always || screen.IsCallInsertDevsToAcqList();
    if (m_devicesRegistered)
        screen.InsertDevsToAcqList();
}

QRect CEmbeddedWndBase::CloseEmbedded()
{
    if (!m_pScreen)
        return QRect();
    // Disabled first, so that its own child loops and the action broker
    // stop using it.
    m_pScreen->SetEnable(false);
    if (m_devicesRegistered || m_alwaysRegister)
        m_pScreen->RemoveDevsFromAcqList();
    m_devicesRegistered = false;
    // Waits for a touch still inside FindAction. The rectangle is read before Close because the
    // screen is gone by the time it is answered.
    std::lock_guard guard(m_windowLock);
    const QRect rect = m_pScreen->GetRect();
    m_pScreen->Close();
    m_pScreen.reset();
    return rect;
}

bool CEmbeddedWndBase::ShowScreen(uint32_t screenId)
{
    // Hiding first leaves the old screen's area in m_oldRect, even when the new id has no record.
    bool changed = HideScreen();
    const CScreenInfo* screen = FindScreen(screenId);
    if (!screen)
        return changed;
    const QPoint corner = CornerFor(*screen);
    if (OpenEmbedded(screenId, screen->GetWidth(), screen->GetHeight(), corner, {false, true, false}))
        m_newRect = m_pScreen->GetRect();
    return true;
}

bool CEmbeddedWndBase::HideScreen()
{
    if (!m_pScreen)
        return false;
    m_oldRect = CloseEmbedded();
    m_newRect = QRect();
    return true;
}

void CEmbeddedWndBase::AddChangedRects(QRegion* region, bool addToRegion)
{
    if (m_oldRect.width() > 0) {
        if (addToRegion && region)
            *region += m_oldRect;
        // Cleared even when nothing was added; m_newRect stays, as it becomes the old rectangle
        // when the screen goes.
        m_oldRect = QRect();
    }
    if (m_newRect.width() > 0 && addToRegion && region)
        *region += m_newRect;
}

bool CEmbeddedWndBase::RefreshEmbedded(QRegion* region, bool addToRegion)
{
    return IsShowing() && m_pScreen && m_pScreen->MakeDrawRegion(region, addToRegion);
}

bool CEmbeddedWndBase::FinishRefresh(bool changed, QRegion* region, bool addToRegion)
{
    if (changed)
        AddChangedRects(region, addToRegion);
    // Called whatever changed already says, so that the embedded screen's own refresh is not
    // skipped.
    if (RefreshEmbedded(region, addToRegion))
        changed = true;
    m_changed = changed;
    return changed;
}
