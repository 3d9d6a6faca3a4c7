/*
 * Reads XY blocks of varying length in the sampling thread and hands them to Draw. Run polls the
 * trigger words, ReadBlock fills a channel's values under its lock, and the pending mark tells
 * Draw to consume them. m_state is the handshake: Run polls only while it is MARKER_STATE_NONE,
 * and Draw puts it back. Channels have to be added before Open, which sizes the shared read buffer
 * from them.
 */
#include "vistel/graphs/DataMarkerRealXYVar.h"

#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/graphs/DataMarkerRealXY.h"
#include "vistel/graphs/DataMarkerSegment.h"

#include <algorithm>
#include <cstring>

CDataMarkerRealXYVar::CDataMarkerRealXYVar(uint16_t maximum) : m_maximum(maximum)
{
    SetClassName(QStringLiteral("CDataMarkerRealXYVar"));
}

// Stops while the channels and the read buffer that Run works on still exist; they are destroyed
// after this body.
CDataMarkerRealXYVar::~CDataMarkerRealXYVar() { Stop(); }

void CDataMarkerRealXYVar::AddChannel(uint16_t index, CDeviceInfo* trigger, CDeviceInfo* count,
                                      CDeviceInfo* offset, CDeviceInfo* data,
                                      CAbstractDataMarkerSegment* segment)
{
    auto channel = std::make_unique<Channel>();
    channel->index = index;
    channel->trigger.reset(trigger);
    channel->count.reset(count);
    channel->offset.reset(offset);
    channel->data.reset(data);
    channel->segment.reset(segment);
    // Checked only after the channel has taken ownership, so a refused channel deletes its devices
    // and its segment on return.
    if (!trigger || !count || !data || !segment)
        return;
    AddChild(segment);
    m_channels.push_back(std::move(channel));
}

void CDataMarkerRealXYVar::Open()
{
    // ReadBlock fills the buffer in the thread, so it must not be reallocated while sampling runs.
    if (IsSampling())
        return;
    // Sized by the widest channel: a block of 32-bit values read after the
    // buffer was sized for 16-bit ones would run past it.
    int widest = 2;
    for (const auto& channel : m_channels)
        widest = std::max(widest, channel->ElementSize());
    // A maximum of 100 with one 32-bit channel gives 400 bytes, enough for the 16-bit channels as
    // well.
    m_readBuffer.assign(size_t(m_maximum) * size_t(widest), 0);
}

void CDataMarkerRealXYVar::ReadBlock(Channel& channel)
{
    uint16_t count = 0;
    if (CGraphicMemWrap::GetDevData(*channel.count, &count, 2) != DEV_STATUS_VALID)
        return;
    if (count == 0) {
        std::lock_guard guard(channel.lock);
        channel.values.clear();
        return;
    }
    uint16_t start = 0;
    if (channel.offset &&
        CGraphicMemWrap::GetDevData(*channel.offset, &start, 2) != DEV_STATUS_VALID)
        return;
    std::lock_guard guard(channel.lock);
    count = std::min(count, m_maximum);
    const int size = channel.ElementSize();
    if (m_readBuffer.size() < size_t(count) * size_t(size))
        return;
    if (channel.values.size() != count)
        channel.values.assign(count, 0);
    uint8_t status = 0;
    CGraphicMemWrap::GetOffsetDevDataBulkUrgently(*channel.data, start, count, m_readBuffer.data(),
                                                  &status);
    if (status != DEV_STATUS_VALID)
        return;
    for (uint16_t i = 0; i < count; ++i) {
        if (size == 4) {
            std::memcpy(&channel.values[i], m_readBuffer.data() + size_t(i) * 4, 4);
        } else {
            // Zero-extended: the word 0xFFFF is stored as 65535, not as -1.
            uint16_t word = 0;
            std::memcpy(&word, m_readBuffer.data() + size_t(i) * 2, 2);
            channel.values[i] = word;
        }
    }
}

void CDataMarkerRealXYVar::Run()
{
    while (!WaitForStop(kXYPollMs)) {
        if (m_state.load() != MARKER_STATE_NONE)
            continue;
        int32_t state = MARKER_STATE_NONE;
        for (auto& channel : m_channels) {
            bool wantBlock = false;
            const int32_t level = PollXYTrigger(*channel->trigger, *channel->segment, wantBlock);
            if (wantBlock) {
                ReadBlock(*channel);
                // Set after ReadBlock has released the lock. A count of 0 also gets here, with no
                // values, and Draw then only takes the mark back.
                channel->pending = true;
            }
            // The highest level among the channels wins. Starting from MARKER_STATE_NONE, the
            // result cannot fall below it, whatever a failed poll answers.
            state = std::max(state, level);
        }
        m_state = state;
    }
}

void CDataMarkerRealXYVar::Draw(QPainter& dc, const QRect& plot, bool)
{
    uint8_t time[7];
    StampNow(time);
    bool primaryTaken = false;
    for (auto& channel : m_channels) {
        if (!channel->pending)
            continue;
        // Keeps ReadBlock from resizing the values while DrawSegment works on the raw pointer.
        std::lock_guard guard(channel->lock);
        if (!channel->values.empty())
            DrawSegment(*channel->segment, channel->values.data(),
                        uint16_t(channel->values.size()), time, false, primaryTaken, true, dc,
                        plot);
        channel->pending = false;
        channel->values.clear();
    }
    m_state = MARKER_STATE_NONE;
}
