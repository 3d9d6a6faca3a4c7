#pragma once

#include "vistel/graphs/DataMarkerActor.h"
#include "vistel/grids/RecordDiarist.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CAbstractDataMarkerSegment;
class CLogTrendProvider;
class CRecordObj;

// The root marker of a logged XY scatter: every stored log of a logging is
// one curve of its series' segment, drawn over the curves before it. Each
// poll takes in the logs written since the last one and forgets those the
// logging no longer holds; a clear of the logging, or a change of a range,
// repaints every curve held. A drawing pass draws at most
// kLogsPerPass new curves of a series, so a long backlog is spread over
// several refreshes; the marker keeps reporting a change until the backlog
// is drawn. It runs on the refresh thread only.
class CDataMarkerLogXY : public CAbstractDataMarker {
public:
    static constexpr size_t kLogsPerPass = 3;
    // Records of a series' page.
    static constexpr uint32_t kPageSize = 5;

    CDataMarkerLogXY();
    ~CDataMarkerLogXY() override;

    // A series of one logging: takes the segment and the provider. The
    // provider's page gets kPageSize records that read the logged items
    // given, in order, as the curve's values (itemSize: the series' value
    // width). A series without segment or provider is not added.
    void AddChannel(uint8_t logging, CAbstractDataMarkerSegment* segment,
                    CLogTrendProvider* provider, const std::vector<uint16_t>& items,
                    uint32_t itemSize);

    void Open() override;
    int32_t Update() override;
    bool IsChanged() override { return m_state != MARKER_STATE_NONE; }
    void Draw(QPainter& dc, const QRect& plot, bool touched) override;

    size_t GetChannelCount() const { return m_channels.size(); }
    CAbstractDataMarkerSegment* GetSegment(size_t i) const;
    CLogTrendProvider* GetProvider(size_t i) const;
    uint8_t GetLogging(size_t i) const { return i < m_channels.size() ? m_channels[i]->logging : 0; }
    // The logged items a series' curves show.
    std::vector<uint16_t> GetItems(size_t i) const;
    size_t GetHeldCount(size_t i) const
    {
        return i < m_channels.size() ? m_channels[i]->held.size() : 0;
    }
    int32_t GetPendingCount(size_t i) const
    {
        return i < m_channels.size() ? m_channels[i]->pending : 0;
    }

private:
    struct Channel {
        uint8_t logging = 0;
        // The logs held are numbered first .. next - 1; next 0: none fetched yet.
        int32_t first = 0;
        int32_t next = 0;
        // Held logs not drawn yet, the newest of the list.
        int32_t pending = 0;
        int32_t dropped = 0;
        std::deque<std::unique_ptr<CRecordObj>> held;
        std::unique_ptr<CLogTrendProvider> provider;
        std::unique_ptr<CAbstractDataMarkerSegment> segment;
        // What the page records point at; never resized after they are made.
        std::vector<LogItemInfo> items;
        bool sourceValid = false;
    };

    // One series' part of a poll; state is raised as it goes.
    void UpdateChannel(Channel& channel, int32_t& state);
    void Fetch(Channel& channel, int32_t from, int32_t to, int32_t& state);
    void MarkAllPending();

    std::vector<std::unique_ptr<Channel>> m_channels;
    int32_t m_state = MARKER_STATE_NONE;
};
