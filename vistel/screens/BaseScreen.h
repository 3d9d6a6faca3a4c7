#pragma once

#include "vistel/screens/Screen.h"

// The base screen of the main screen window. It paints into the target DC
// that the host assigns before every refresh and keeps a memory copy of the
// picture; the host pauses the acquisition around its device registration.
class CBaseScreen : public CScreen {
public:
    CBaseScreen(QPainter* targetDC, uint32_t screenId, int width, int height, QWidget* view);

    void Draw(const QRegion* region) override;
    void InsertDevsToAcqList() override;
    void RemoveDevsFromAcqList() override;

private:
    void RegisterWhileHeld(bool insert);
};
