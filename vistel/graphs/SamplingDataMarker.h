#pragma once

#include "include/DeviceInfo.h"
#include "platform/Event.h"
#include "vistel/graphs/CoordinatesGenerator.h"
#include "vistel/graphs/DataMarkerActor.h"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CAbstractDataMarkerSegment;

// The real-time markers (trend and XY): a sampling thread of their own,
// started with the graph's devices and stopped by an event and joined, and
// the state it leaves for the refresh thread's next poll.
//
// The thread writes the state and the channel buffers; the refresh thread
// reads the state in Update and IsChanged, draws, and puts the state back
// to 0. An XY thread takes a new block only once the previous one was
// drawn (state 0), so a block is never replaced before it is shown.
class CSamplingDataMarker : public CAbstractDataMarker {
public:
    ~CSamplingDataMarker() override;

    int32_t Update() override { return m_state.load(); }
    bool IsChanged() override { return m_state.load() != MARKER_STATE_NONE; }
    void Start() override;
    // Stops and joins the thread, then withdraws the devices; a second call
    // does nothing.
    void Stop() override;

    bool IsSampling() const { return m_thread.joinable(); }

    // The plot rectangle as the segments take it.
    static PlotBox BoxOf(const QRect& plot);
    // The six-byte time of a segment sample and a zero byte, from the clock.
    static void StampNow(uint8_t time[7]);
    // One channel's drawing step: hand the samples to the segment, map and
    // draw them. The first valid segment of a pass becomes the primary one;
    // mapFirst maps the points before that choice (XY), else after (trend).
    static void DrawSegment(CAbstractDataMarkerSegment& segment, const int32_t* values,
                            uint16_t count, const uint8_t* time, bool invalid, bool& primaryTaken,
                            bool mapFirst, QPainter& dc, const QRect& plot);

protected:
    CSamplingDataMarker() = default;

    // Before the thread starts, and after it was joined.
    virtual void RegisterDevices() {}
    virtual void WithdrawDevices() {}
    // The thread's body; leaves when WaitForStop answers true.
    virtual void Run() = 0;
    // Waits up to ms on the stop event; true when the thread must leave.
    bool WaitForStop(uint32_t ms);
    bool IsRunning() const { return m_running.load(); }

    std::atomic<int32_t> m_state{MARKER_STATE_NONE};

private:
    std::unique_ptr<platform::Event> m_stop;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    bool m_registered = false;
};

// A channel that reads one block of count values from a data device (an
// offset device moving its start), as the trend and the fixed-size XY
// markers keep it. An external block is kept current by the acquisition,
// which fills the buffers under the channel's lock; an internal one is
// read by the sampling thread.
struct BlockChannel {
    uint16_t index = 0;
    uint16_t count = 1;
    std::unique_ptr<CDeviceInfo> trigger;
    std::unique_ptr<CDeviceInfo> offset;
    std::unique_ptr<CDeviceInfo> data;
    std::unique_ptr<CAbstractDataMarkerSegment> segment;
    std::atomic<bool> pending{false};
    // count x element size bytes, and count status bytes of which the first
    // tells whether the block is valid; made by Open.
    std::vector<uint8_t> values;
    std::vector<uint8_t> status;
    std::recursive_mutex lock;
    bool registered = false;

    // 2 or 4: the data device's value width.
    int ElementSize() const;
    bool IsInternal() const { return data && data->m_bInternal; }
    void AllocateBuffers();
    // An immediate read of the block into the buffers.
    void ReadBlock();
    void Register();
    void Withdraw();
    // Draws the block as it is now; a block that was not read is drawn as
    // invalid.
    void Draw(const uint8_t* time, bool& primaryTaken, bool mapFirst, QPainter& dc,
              const QRect& plot);
};

// The channels of a trend or fixed-size XY marker and what they share.
class CBlockDataMarker : public CSamplingDataMarker {
public:
    ~CBlockDataMarker() override;

    // Takes the devices and the segment (null devices are absent; a channel
    // without a data device or segment is not added).
    void AddChannel(uint16_t index, uint16_t count, CDeviceInfo* trigger, CDeviceInfo* offset,
                    CDeviceInfo* data, CAbstractDataMarkerSegment* segment);
    void Open() override;
    size_t GetChannelCount() const { return m_channels.size(); }
    CAbstractDataMarkerSegment* GetSegment(size_t i) const
    {
        return i < m_channels.size() ? m_channels[i]->segment.get() : nullptr;
    }

protected:
    void RegisterDevices() override;
    void WithdrawDevices() override;

    std::vector<std::unique_ptr<BlockChannel>> m_channels;
};
