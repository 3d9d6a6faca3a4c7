#pragma once

#include "platform/GdiTypes.h"
#include "vistel/actions/ViewerTargets.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/Graphic.h"

#include <QBrush>
#include <QImage>
#include <QPen>
#include <QString>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// A drawing pad. In edit mode the operator draws strokes with a finger or
// the mouse, which can be undone and redone, and the pad is saved as a memo
// bitmap through the backup service; outside edit mode it shows one of the
// saved memos, and the operator moves between them and deletes them. A
// status word on its status device tells the mode and how the last save and
// deletion went. Memo actions command it.
//
// Touch points arrive on the user-interface thread while the refresh thread
// draws: both take the pad lock around the strokes.
class CMemopad : public CGraphic, public CMemopadTarget {
public:
    static constexpr int kMaxStrokePoints = 200;
    static constexpr int kMaxSegmentPoints = 100;
    // Status word bits.
    static constexpr uint16_t kStatusEditMode = 0x01;
    static constexpr uint16_t kStatusSaved = 0x02;
    static constexpr uint16_t kStatusDeleted = 0x04;
    // The fill colour that means "no fill": the pad is then keyed on kKeyColor.
    static constexpr COLORREF kNoFillColor = COLOR_TRANSPARENT;

    CMemopad(QPainter* drawDC, uint32_t depth, bool saveOnLeave);
    ~CMemopad() override;

    // The object's rectangle (the image area), in screen coordinates.
    void SetPosition(int x, int y, int width, int height);
    // The frame, in screen coordinates; its size bounds the strokes' regions
    // and scales the memos shown.
    void SetFrameRect(int x, int y, int width, int height);
    // Qt::NoPen stands for no frame pen.
    void SetFramePen(const QPen& pen) { m_framePen = pen; }
    // Kind 1 fills with the first colour, kind 2 with the second; the colour
    // kNoFillColor leaves the pad unfilled and keyed.
    void SetFrameFill(const FillRecord& fill);
    void SetBackgroundImage(uint32_t kind, uint32_t id);
    // Takes ownership; the status device also becomes device 0.
    void SetStatusDevice(CDeviceInfo* device);
    // Stored and owned, not read.
    void SetExtraDevices(CDeviceInfo* first, CDeviceInfo* second, CDeviceInfo* third);

    // The memo commands.
    void SetPen(const QPen* pen, int width, bool asDefault) override;
    void SelectMemoFile(uint8_t which) override;
    void ToggleEditMode() override;
    void Clear() override;
    void UndoRedo(bool undo, int steps) override;
    void SaveMemo() override;
    void DeleteMemo(bool all) override;
    void SetTouchState(bool down) override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                        std::recursive_mutex** lock, bool** flag) override;

    // The status word after a save job ended with this result code.
    void OnSaveCompleted(unsigned long code);

    bool IsEditMode() const { return m_editMode; }
    bool IsTransparent() const { return m_transparent; }
    const QBrush& GetFrameBrush() const { return m_frameBrush; }
    QRect GetFrameRect() const { return m_frame; }
    QString GetMemoFile() const { return m_memoFile; }
    const QImage& GetCanvas() const { return m_canvas; }
    const QImage& GetBackground() const { return m_background; }
    uint32_t GetBackgroundKind() const { return m_backgroundKind; }
    uint32_t GetBackgroundId() const { return m_backgroundId; }
    const QPen& GetCurrentPen() const { return m_currentPen; }
    const QPen& GetFramePen() const { return m_framePen; }
    // Point counts of the finished and the undone strokes, oldest first.
    std::vector<int> GetStrokeSizes() const;
    std::vector<int> GetUndoneSizes() const;
    CDeviceInfo* GetExtraDevice(size_t index) const { return m_extraDevices[index].get(); }

private:
    struct Stroke {
        std::vector<QPoint> points;
        QPen pen;
    };

    void AddPoint(QPoint relative);
    void FinishStroke();
    void ClearStrokes();
    // Moves the stroke's points not drawn yet into the segment; true when there were any.
    bool TakeSegment();
    void AddChangedArea(QRegion* region, bool visibilityChanged) const;
    void WriteStatus(uint16_t extraBits);
    QString MemoFolder() const;

    // Where the pad's origin lies on the canvas.
    QPoint CanvasShift() const;
    void RebuildBackground();
    void PaintFrame(QPainter& dc) const;
    void DrawStrokes(QPainter& dc);
    void DrawMemoFile(QPainter& dc);

    bool m_hasData = false;
    bool m_reload = true;
    bool m_fileChanged = false;
    // The canvas and the background image hold the part of the pad that lies
    // on the screen (screen coordinates); a saved memo is that part.
    QRect m_canvasArea;
    QImage m_canvas;
    QImage m_background;
    QBrush m_frameBrush{Qt::NoBrush};
    QPen m_framePen{Qt::NoPen};
    bool m_transparent = false;
    QRect m_frame;
    uint32_t m_backgroundKind = 0;
    uint32_t m_backgroundId = 0;
    mutable std::recursive_mutex m_padLock;
    bool m_penDown = false;
    bool m_lastPenDown = false;
    bool m_editMode = true;
    bool m_saveOnLeave;
    QPen m_defaultPen{Qt::NoPen};
    QPen m_currentPen{Qt::NoPen};
    int m_penWidth = 0;
    std::unique_ptr<std::vector<QPoint>> m_stroke;
    int m_pointsDrawn = 0;
    std::vector<QPoint> m_segment;
    QRect m_segmentBounds;
    std::deque<Stroke> m_strokes;
    std::deque<Stroke> m_undone;
    QString m_memoFile;
    std::array<std::unique_ptr<CDeviceInfo>, 3> m_extraDevices;
};
