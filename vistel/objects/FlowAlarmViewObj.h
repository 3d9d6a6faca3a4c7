#pragma once

#include "platform/GdiTypes.h"
#include "platform/Poster.h"
#include "vistel/objects/Graphic.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

// The band of text that scrolls across a screen window while flow alarms
// occur: each occurring alarm gives its text, and the texts run from the
// right edge to the left, one after another, in the alarm's own font and
// colour on the flow-alarm background colour. It belongs to no screen: the
// screen window's flow-alarm thread drives it. The alarm list, the colours,
// the speed and the place come from the alarm engine's flow-alarm store.
//
// The flow-alarm thread calls MakeDrawRegion and Draw; the user-interface
// thread calls SetFlowAlarmChanged. Drawing on the draw DC happens only under
// the draw lock, the list is read under the store's lock and fonts are taken
// under the font cache's lock.
class CFlowAlarmViewObj : public CGraphic {
public:
    // Vertical places of the band.
    static constexpr uint8_t kPlaceBottom = 0;
    static constexpr uint8_t kPlaceMiddle = 1;
    static constexpr uint8_t kPlaceAt = 3;
    static constexpr uint8_t kNoLanguage = 255;
    // Used when the store gives 0.
    static constexpr uint32_t kDefaultStepMs = 30;
    static constexpr uint32_t kDefaultStepPixels = 1;
    // The band's height when no text has a height.
    static constexpr int kDefaultLineHeight = 80;
    // The width a text that measures nothing still takes.
    static constexpr int kMinimumTextWidth = 5;

    struct Line {
        LOGFONTW font;
        COLORREF color = 0;
        QString text;
        int width = 0;
    };

    CFlowAlarmViewObj(QPainter* drawDC, platform::WindowId window, uint32_t depth, std::recursive_mutex* drawLock);
    ~CFlowAlarmViewObj() override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    void Close() override;
    // A DC other than the one held is taken and marks the DC changed.
    void AssignScrDrawDC(QPainter* dc) override;

    // The width a measured text takes in the band: a text that measures
    // nothing still takes a few pixels, and an italic one leans a fifth of
    // its height past its measure.
    static int LineWidth(int measured, int height, bool italic);

    // Where the band stands and how far it has moved.
    int BandY() const;
    int LineHeight() const { return m_height; }
    int TotalWidth() const { return m_width; }
    int Position() const { return m_position; }
    uint32_t StepInterval() const { return m_stepInterval; }
    uint32_t StepPixels() const { return m_stepPixels; }
    uint8_t Language() const { return m_language; }
    bool IsWrapped() const { return m_wrapped; }
    const std::vector<Line>& Lines() const { return m_lines; }

private:
    void DrawReplacing(const QRegion* clip);
    void DrawContinuous(const QRegion* clip);
    // Rebuilds the lines from the store's occurred-alarm entries.
    void BuildLines(const std::vector<uint64_t>& entries);
    // Both images at display width x line height; a new one restarts the band.
    void MakeImages();
    void ReleaseImages();
    // Renders the strip at the current position; true when a line boundary
    // is passing the entry point (or every line has gone by).
    bool RenderStrip();
    // The first `position` pixels of the strip, entering at the right edge,
    // in the band image; the band image on the draw DC.
    void ShowEntering(bool fillBand);
    void CopyToWindow(const QImage& image, int x, const QRegion* clip);
    // Line height changed: the old images go, and a smaller band hands the
    // uncovered strip back to the screen.
    void LineHeightChanged(int oldHeight);
    void AdvanceOrWrap();
    // Starts a pass when one is due (false), else whether a step is due now.
    bool StepDue(const QRegion* clip);
    void ResetForRedrawAll();
    static uint32_t Now();

    int m_displayWidth = 0;
    int m_displayHeight = 0;
    QImage m_strip;
    QImage m_band;
    uint32_t m_lastStep = 0;
    int m_position = 0;
    bool m_restart = true;
    bool m_wrapped = false;
    uint8_t m_language = kNoLanguage;
    uint32_t m_stepInterval = kDefaultStepMs;
    uint32_t m_stepPixels = kDefaultStepPixels;
    uint8_t m_positionKind = kPlaceBottom;
    uint32_t m_positionY = 0;
    bool m_keepOldText = false;
    bool m_reloadAllowed = false;
    QString m_separator;
    COLORREF m_bkColor = 0xFFFFFF;
    std::recursive_mutex* m_pDrawLock;
    std::vector<Line> m_lines;
};
