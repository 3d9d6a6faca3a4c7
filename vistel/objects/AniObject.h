#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"

#include <QString>

#include <cstdint>

// Plays the frames of an animated library image in its rectangle. It runs
// all the time, or while its run bit is 1 and its pause bit (if any) is 0;
// with the run bit 0 it shows the first frame, while paused the current one.
// Frame changes follow the process clock, so they keep the frame time
// whatever the refresh period.
class CAniObject : public CGraphic {
public:
    // The frame time records give when they give none.
    static constexpr uint16_t kDefaultFrameTimeMs = 250;
    // Device slots: the run bit, an unused offset slot, the pause bit.
    static constexpr size_t kRunBit = 0;
    static constexpr size_t kPauseBit = 2;

    CAniObject(QPainter* drawDC, uint32_t depth, bool alwaysRun, uint16_t frameTimeMs);
    ~CAniObject() override;

    void SetPosition(int x, int y, int width, int height);
    void SetImageID(uint32_t imageId) { m_imageId = imageId; }
    uint32_t GetImageID() const { return m_imageId; }
    // The path becomes the image library's folder followed by the name.
    void SetImagePath(const QString& name);
    QString GetImagePath() const { return m_imagePath; }
    // Frames are keyed on their own transparent colour; the key is kept.
    void SetTransparent(bool use, COLORREF keyColor);
    // Takes ownership; either may be null.
    void SetDevices(CDeviceInfo* runBit, CDeviceInfo* pauseBit);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Open() override;

    int GetFrameIndex() const { return m_frameIndex; }
    int GetFrameCount() const { return m_frameCount; }
    uint16_t GetFrameTime() const { return uint16_t(m_frameTimeMs); }
    bool IsAlwaysRun() const { return m_alwaysRun; }
    bool IsTransparent() const { return m_transparent; }
    bool HasData() const { return m_hasData; }

private:
    // Reads the run and pause bits; true when both reads were valid.
    bool ReadBits();
    // Advances, holds or resets the frame as the bits say; answers the
    // refresh result.
    bool StepFrame(bool result);
    static uint8_t ReadBit(CDeviceInfo* device, uint8_t& value);

    int m_frameIndex = -1;
    int m_frameCount = 0;
    QString m_imagePath;
    uint32_t m_lastAdvance = 0;
    uint32_t m_frameTimeMs;
    uint32_t m_imageId = 0;
    bool m_alwaysRun;
    bool m_running = false;
    bool m_notPaused = false;
    bool m_redraw = true;
    bool m_hasData = false;
    bool m_transparent = false;
    COLORREF m_keyColor = 0;
};
