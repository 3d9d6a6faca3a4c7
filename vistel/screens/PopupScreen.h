#pragma once

#include "vistel/screens/Screen.h"

// A window screen shown in a popup window. It draws into a memory image of
// its own and pauses the acquisition itself to register its devices.
class CPopupScreen : public CScreen {
public:
    CPopupScreen(QPainter* targetDC, uint32_t screenId, int width, int height, QWidget* view);

    void Open() override;
    void Draw(const QRegion* region) override;
    void SetScreenDrawMode(bool direct, int count) override;
    void InsertDevsToAcqList() override { RegisterPausingAcquisition(true); }
    void RemoveDevsFromAcqList() override { RegisterPausingAcquisition(false); }
};
