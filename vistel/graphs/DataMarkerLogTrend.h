#pragma once

#include "include/DeviceInfo.h"
#include "vistel/graphs/DataMarkerActor.h"
#include "vistel/grids/RecordDiarist.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CDataMarkerSegmentComposite;
class CLogTrendProvider;
class CRecordObj;

// The root marker of a log trend: a window of consecutive logs of one
// logging, shown by a composite of one segment per logged item. The window
// is given by the running number of its first log and its length; the
// operator scrolls it, jumps to either end, and keeps up to five bookmarks
// of window starts. It runs on the refresh thread only: each poll binds
// the logging again, follows new logs when asked to and fetches the window
// before it is drawn. Commands reach it under the graph's lock while a
// drawing may run, so the flags they set are atomic.
class CDataMarkerLogTrend : public CAbstractDataMarker, public CLogTrendShiftTarget {
public:
    static constexpr size_t kMaxBookmarks = 5;

    // step: logs a plain shift moves (0: one window); startAtNewest shows
    // the newest logs on open and when the length changes.
    CDataMarkerLogTrend(uint16_t logging, uint16_t sampleCount, int16_t step, bool startAtNewest);
    ~CDataMarkerLogTrend() override;

    // Take ownership; the composite is also the marker's only child.
    void SetComposite(CDataMarkerSegmentComposite* composite);
    void SetProvider(CLogTrendProvider* provider);
    // The logged item of each segment, in segment order. The page records
    // of the provider point at ItemInfo(i), which lives as long as the marker.
    void SetItems(const std::vector<uint32_t>& items);
    const LogItemInfo* ItemInfo(size_t i) const { return i < m_infos.size() ? &m_infos[i] : nullptr; }
    // Takes the device: it gives the window's length, at most maximum.
    void SetCountDevice(CDeviceInfo* device, uint32_t maximum);

    void Open() override;
    int32_t Update() override;
    bool IsChanged() override { return m_changed.load(); }
    void Commit() override;
    void Draw(QPainter& dc, const QRect& plot, bool touched) override;
    bool IsCallInsertDevsToAcqList() const override { return true; }

    bool Shift(uint32_t flags, int32_t amount) override;
    bool Bookmark(uint32_t flags) override;
    void RequestRedraw() override { m_redrawRequest = true; }

    int32_t GetWindowStart() const { return m_start.load(); }
    uint16_t GetSampleCount() const { return m_sampleCount; }
    bool IsFollowing() const { return m_following; }
    std::deque<uint16_t> GetBookmarks() const
    {
        std::lock_guard guard(m_bookmarkLock);
        return m_bookmarks;
    }
    CDataMarkerSegmentComposite* GetComposite() const { return m_composite.get(); }
    CLogTrendProvider* GetProvider() const { return m_provider.get(); }

private:
    // The start moved by the step, kept within the stored logs.
    void Advance();
    void Clamp();
    void ApplyCount();

    std::unique_ptr<CDataMarkerSegmentComposite> m_composite;
    std::unique_ptr<CLogTrendProvider> m_provider;
    std::vector<CRecordObj*>* m_fetched = nullptr;
    uint16_t m_logging;
    std::atomic<int32_t> m_start{0};
    uint16_t m_sampleCount;
    uint16_t m_step;
    bool m_sourceValid = false;
    bool m_startAtNewest;
    bool m_following = false;
    std::atomic<bool> m_changed{true};
    std::atomic<bool> m_redrawRequest{false};
    bool m_repaintFromData = false;
    std::unique_ptr<CDeviceInfo> m_countDevice;
    uint32_t m_maximum = 0;
    std::vector<uint32_t> m_items;
    std::vector<LogItemInfo> m_infos;
    mutable std::mutex m_bookmarkLock;
    std::deque<uint16_t> m_bookmarks;
    uint16_t m_bookmarkCursor = 0;
};
