#pragma once

#include "vistel/actions/ViewerTargets.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

class QPainter;

namespace platform {
struct LocalTime;
}

// A node of a scatter graph's marker tree: the root data marker, its
// segments and composites, and the decorations drawn over them. The tree
// routes commands from the graph to the node that can carry them out;
// commands recognise their target by its class name, which every concrete
// node sets to its own and which must not change.
//
// The child list does not own its nodes: each node owns its parts through
// members of its own.
class CDataMarkerActorInterface {
public:
    CDataMarkerActorInterface() = default;
    virtual ~CDataMarkerActorInterface() = default;
    CDataMarkerActorInterface(const CDataMarkerActorInterface&) = delete;
    CDataMarkerActorInterface& operator=(const CDataMarkerActorInterface&) = delete;

    // Null is ignored.
    void AddChild(CDataMarkerActorInterface* node);
    QString GetClassName() const { return m_className; }
    const std::vector<CDataMarkerActorInterface*>& GetChildren() const { return m_children; }
    // The command goes to this node first; when this node consumes it, its
    // children do not see it, otherwise each child's subtree gets it in turn.
    void AcceptAction(CDataMarkerActionInterface* command);

protected:
    void SetClassName(const QString& name) { m_className = name; }

private:
    QString m_className;
    std::vector<CDataMarkerActorInterface*> m_children;
};

// Class names the commands route by.
inline const QString kLogTrendMarkerName = QStringLiteral("CDataMarkerLogTrend");
inline const QString kSegmentCompositeName = QStringLiteral("CDataMarkerSegmentComposite");
inline const QString kCursorDecorationName = QStringLiteral("CDataMarkerSegDecoCursor");

// What the shift commands ask of the log-trend marker.
class CLogTrendShiftTarget {
public:
    // Shift flags: newer, older, to the newest log, to the oldest log,
    // follow new logs, the window's end at the newest.
    enum : uint32_t {
        kShiftNewer = 0x01,
        kShiftOlder = 0x02,
        kShiftNewest = 0x04,
        kShiftOldest = 0x08,
        kShiftFollow = 0x10,
        kShiftFill = 0x20,
    };
    // Bookmark flags: toggle at the window start, visit the next.
    enum : uint32_t { kBookmarkToggle = 0x30, kBookmarkNext = 0x40 };

    virtual ~CLogTrendShiftTarget() = default;
    // True when the window moved.
    virtual bool Shift(uint32_t flags, int32_t amount) = 0;
    virtual bool Bookmark(uint32_t flags) = 0;
    virtual void RequestRedraw() = 0;
};

// What the commands ask of the cursor decoration.
class CLogTrendCursorTarget {
public:
    virtual ~CLogTrendCursorTarget() = default;
    virtual void Move(int32_t amount) = 0;
    // 1 on, -1 off, 0 the other way.
    virtual void Toggle(int32_t how) = 0;
    // The time of the sample under the cursor; false with no cursor time.
    virtual bool GetTime(std::time_t& time) const = 0;
};

// The times of the samples a segment composite holds.
class CSampleTimeSource {
public:
    virtual ~CSampleTimeSource() = default;
    // False when every position is a gap.
    virtual bool GetNewestTime(std::time_t& time) const = 0;
    virtual bool GetOldestTime(std::time_t& time) const = 0;
};

// Asks the tree for a time: of the newest sample, the oldest sample or the
// cursor.
class CDMLogTrendTimeAction : public CDataMarkerActionInterface {
public:
    enum : uint8_t { kNewest = 5, kOldest = 6, kCursor = 7 };

    explicit CDMLogTrendTimeAction(uint8_t query) : m_query(query) {}
    uint8_t Act(CDataMarkerActorInterface* node) override;

    uint8_t GetQuery() const { return m_query; }
    // The time found as local time (milliseconds 0); answers whether one was.
    bool GetResult(platform::LocalTime* out) const;

private:
    uint8_t m_query;
    std::time_t m_time = 0;
    bool m_found = false;
};

// States a data marker's poll reports.
inline constexpr int32_t MARKER_STATE_NONE = 0;
inline constexpr int32_t MARKER_STATE_NEW = 1;
inline constexpr int32_t MARKER_STATE_REPAINT = 2;
inline constexpr int32_t MARKER_STATE_REDRAW = 3;

// The root of a scatter graph's tree: where samples come from and when.
class CAbstractDataMarker : public CDataMarkerActorInterface {
public:
    // When the graph opens.
    virtual void Open() {}
    // One of the MARKER_STATE_ values.
    virtual int32_t Update() = 0;
    // Whether the marker must be drawn.
    virtual bool IsChanged() = 0;
    // Takes in what Draw will show.
    virtual void Commit() {}
    // Into the working bitmap, clipped to the plot rectangle (relative to
    // the bitmap); touched once after each touch of the graph.
    virtual void Draw(QPainter& dc, const QRect& plot, bool touched) = 0;
    // Register devices and start sampling; stop and withdraw them.
    virtual void Start() {}
    virtual void Stop() {}
    virtual bool IsCallInsertDevsToAcqList() const { return true; }
};
