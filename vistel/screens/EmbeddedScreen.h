#pragma once

#include "vistel/screens/Screen.h"

#include <mutex>

// A screen shown inside a window object of another screen. It draws straight
// into its host's DC at its own position, may be transparent (its background
// cache then holds the key colour where the screen below shows through), and
// has a lock of its own that it hands to the action broker with a touch.
class CEmbeddedScreen : public CScreen {
public:
    CEmbeddedScreen(QPainter* hostDC, uint32_t screenId, int width, int height, QWidget* view);
    // Waits for an action that the broker runs under the own lock.
    ~CEmbeddedScreen() override;

    void Open() override;
    void Draw(const QRegion* region) override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    void InsertDevsToAcqList() override { RegisterPausingAcquisition(true); }
    void RemoveDevsFromAcqList() override { RegisterPausingAcquisition(false); }
    void ChangeEmbeddedDC(QPainter* dc) override;
    std::recursive_mutex* GetOwnLock() { return &m_ownLock; }

protected:
    std::recursive_mutex* EmbeddedLock() override { return &m_ownLock; }
    // Whether the background under a point (relative to the screen) claims it.
    bool ClaimsPoint(int px, int py) const;

private:
    std::recursive_mutex m_ownLock;
};
