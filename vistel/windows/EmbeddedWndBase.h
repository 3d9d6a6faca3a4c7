#pragma once

#include "vistel/windows/BaseWndObj.h"

#include <QRect>

#include <memory>
#include <mutex>

class CScreen;

// What the window objects that embed a screen in their host share: the
// embedded screen they own, its window lock and the rectangles that tell the
// host what to redraw. The screen is built and deleted on the refresh thread
// while touches look into it on the user-interface thread; the window lock
// keeps a touch from reaching a screen being deleted.
class CEmbeddedWndBase : public CBaseWndObj {
public:
    CEmbeddedWndBase(QPainter* drawDC, uint32_t depth, QWidget* view, CGraphic* host, uint8_t screenKind, int x,
                     int y, uint8_t anchor);
    // Closes and deletes the embedded screen.
    ~CEmbeddedWndBase() override;

    void Draw(const QRegion* region) override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    void ChangeDrawDC(QPainter* dc) override;
    bool IsValidObjAction(CObjectAction* action) const override;

    CScreen* GetEmbeddedScreen() const { return m_pScreen.get(); }

protected:
    // How a new embedded screen is set up: the object's id given to it, and
    // its devices registered before it is placed rather than after.
    struct OpenForm {
        bool giveObjectId = true;
        bool registerFirst = false;
        bool alwaysRegister = false;
    };
    // Whether the embedded screen is drawn and touched now.
    virtual bool IsShowing() const { return m_pScreen != nullptr; }
    // Builds the screen at the corner; false when the factory made none.
    bool OpenEmbedded(uint32_t screenId, int width, int height, QPoint corner, const OpenForm& form);
    // Disables, withdraws, closes and deletes the embedded screen; answers
    // its rectangle (empty when there was none).
    QRect CloseEmbedded();
    // Replaces the embedded screen by the screen of the id, placed by the
    // anchor, keeping object id 0 and registering its devices before it is
    // placed; true when anything changed.
    bool ShowScreen(uint32_t screenId);
    // Deletes the embedded screen, whose rectangle is to be redrawn; true
    // when there was one.
    bool HideScreen();
    // A change: the old rectangle goes into the region once, the new one
    // every time (both only when asked to add).
    void AddChangedRects(QRegion* region, bool addToRegion);
    // The embedded screen's own refresh while it is showing.
    bool RefreshEmbedded(QRegion* region, bool addToRegion);
    // The end of a refresh: the rectangles of a change, then the embedded
    // screen's own refresh; stores and answers whether anything changed.
    bool FinishRefresh(bool changed, QRegion* region, bool addToRegion);

    CGraphic* m_pHost;
    QRect m_oldRect;
    QRect m_newRect;

private:
    void RegisterDevices(CScreen& screen, bool always);

    mutable std::recursive_mutex m_windowLock;
    std::unique_ptr<CScreen> m_pScreen;
    bool m_devicesRegistered = false;
    bool m_alwaysRegister = false;
};
