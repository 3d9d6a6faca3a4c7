#pragma once

#include "vistel/actions/ViewerTargets.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/graphs/DataMarkerActor.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/objects/Graphic.h"

#include <QBrush>
#include <QImage>
#include <QPen>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// The screen object that hosts every trend-like graph (real-time trend, log
// trend, XY scatter). It draws only the frame: a background picture, the
// plot rectangle with its pen and fill, and up to two straight scales; all
// that depends on data is drawn by its root data marker into a working
// bitmap that keeps its content between passes.
//
// The background (picture and plot frame) is rendered once and afterwards
// only copied. A graph that accumulates (XY scatter) restores it only when
// the marker asks for a full repaint or the working bitmap is new, so that
// points plotted before stay; one that does not (trends) restores it before
// each redraw.
//
// The refresh thread polls and draws the marker under the graph's lock, and
// commands from switch actions and touches are routed under the same lock,
// so the log trend's cursor is read and moved under one lock.
class CScatterGraph : public CGraphic, public CLogTrendGraphTarget {
public:
    // The colour of the working bitmap that the copy to the screen leaves out.
    static constexpr COLORREF kSurfaceKey = 0xFF00FF;
    // The kinds of GetObjectData this graph answers.
    static constexpr uint32_t kObjectDataFirst = 0x300;
    static constexpr uint32_t kObjectDataLast = 0x3FF;

    CScatterGraph(QPainter* drawDC, uint32_t depth, bool accumulate);
    ~CScatterGraph() override;

    // Takes ownership.
    void SetDataMarker(CAbstractDataMarker* marker);
    // Take ownership; null is ignored.
    void SetHorzRuler(CGraphRuler* ruler);
    void SetVertRuler(CGraphRuler* ruler);
    void SetBackground(uint8_t kind, uint32_t imageId);
    void SetPosition(int x, int y, int width, int height);
    // Screen coordinates, before any offset of an embedding screen.
    void SetPlotRect(int x, int y, int width, int height);
    // A fill of COLOR_TRANSPARENT leaves the plot unfilled.
    void SetFrameBrush(const FillRecord& fill);
    // With noLine the plot frame has no line (unless a pen was set before).
    void SetFramePen(bool noLine, const QPen& pen);

    // The names the graph records use for the same settings.
    void SetImage(uint8_t kind, uint32_t imageId) { SetBackground(kind, imageId); }
    void SetOutlinePen(bool noLine, const QPen& pen) { SetFramePen(noLine, pen); }
    void SetBackFill(const FillRecord& fill) { SetFrameBrush(fill); }
    void SetPlotArea(int x, int y, int width, int height) { SetPlotRect(x, y, width, height); }
    void SetHorizontalRuler(CGraphRuler* ruler) { SetHorzRuler(ruler); }
    void SetVerticalRuler(CGraphRuler* ruler) { SetVertRuler(ruler); }

    // Only while the graph is shown; routed under the graph's lock.
    void AcceptAction(CDataMarkerActionInterface* command) override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    // Releases the bitmaps, pen, brush, scales and marker; a second call
    // releases nothing.
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                        std::recursive_mutex** lock, bool** flag) override;
    bool IsCallInsertDevsToAcqList() const override;
    void InsertDevsToAcqList() override;
    void RemoveDevsFromAcqList() override;
    void UpdateOffset(int dx, int dy) override;
    // Kinds 0x300-0x3FF: the time of query 5 (newest sample), 6 (oldest)
    // or 7 (cursor) of a log trend as a platform::LocalTime; 1 with a time,
    // 255 without. Other kinds answer 1 and write nothing.
    uint32_t GetObjectData(uint32_t kind, uint32_t query, uint8_t* out) override;

    CAbstractDataMarker* GetDataMarker() const { return m_marker.get(); }
    QRect GetPlotRect() const { return QRect(m_plotX, m_plotY, m_plotWidth, m_plotHeight); }
    bool IsTransparentFill() const { return m_noFill; }
    const QImage& GetWorkingBitmap() const { return m_work; }

private:
    // Makes the bitmaps of the part of the graph on the screen (area) when
    // missing, and restores the background when due.
    void PrepareBackground(const QRect& area);
    // Where the graph's origin lies on its pictures.
    QPoint PictureShift() const;
    void DrawPlot(QPainter& dc);
    QRect RelativePlot() const;

    std::recursive_mutex m_lock;
    int m_plotX = 0;
    int m_plotY = 0;
    int m_plotOriginX = 0;
    int m_plotOriginY = 0;
    int m_plotWidth = 0;
    int m_plotHeight = 0;
    uint8_t m_imageKind = 0;
    uint32_t m_imageId = 0xFFFFFFFFu;
    // The part of the graph the pictures hold, in screen coordinates.
    QRect m_pictureArea;
    QImage m_work;
    QImage m_background;
    QBrush m_frameBrush{Qt::NoBrush};
    bool m_noFill = false;
    bool m_open = false;
    std::unique_ptr<CGraphRuler> m_horizontal;
    std::unique_ptr<CGraphRuler> m_vertical;
    std::optional<QPen> m_framePen;
    bool m_markerChanged = true;
    std::atomic<bool> m_touched{false};
    bool m_touchActive = false;
    bool m_accumulate;
    bool m_backgroundDirty = false;
    std::unique_ptr<CAbstractDataMarker> m_marker;
};
