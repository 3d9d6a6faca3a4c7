/*
 * Runs a sampling thread with an ordered start and stop, and keeps the blocks of device values
 * that are filled for drawing. Opening sizes the channel buffers, starting hands external blocks
 * to the acquisition and then launches the thread, and stopping joins the thread before the
 * devices are withdrawn. The buffers are shared with the acquisition, so they are filled and
 * copied under the channel's lock, and painting works on a copy.
 */
#include "vistel/graphs/SamplingDataMarker.h"

#include "platform/Clock.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "vistel/graphs/DataMarkerSegment.h"

#include <cstring>

// By now the overrides of a derived class are gone, so the WithdrawDevices reached from here is
// the empty one of this class. A derived class with devices or a Run body must call Stop in its
// own destructor.
CSamplingDataMarker::~CSamplingDataMarker() { CSamplingDataMarker::Stop(); }

void CSamplingDataMarker::Start()
{
    if (m_thread.joinable())
        return;
    RegisterDevices();
    m_registered = true;
    // The flag and the event have to be ready before the thread starts, because its WaitForStop
    // uses both.
    m_running = true;
    m_stop = std::make_unique<platform::Event>(true, false);
    m_thread = std::thread([this] { Run(); });
}

void CSamplingDataMarker::Stop()
{
    // Flag and event both tell the thread to leave. The event may be freed only after the join,
    // since WaitForStop may still be waiting on it.
    m_running = false;
    if (m_stop)
        m_stop->Set();
    if (m_thread.joinable())
        m_thread.join();
    m_stop.reset();
    if (m_registered) {
        m_registered = false;
        WithdrawDevices();
    }
}

bool CSamplingDataMarker::WaitForStop(uint32_t ms)
{
    if (!m_running)
        return true;
    return m_stop->Wait(ms) == platform::kWaitObject0 || !m_running;
}

PlotBox CSamplingDataMarker::BoxOf(const QRect& plot)
{
    // Right and bottom are one past the last pixel, unlike QRect::right(): a plot at 10, 20 of 100
    // by 50 gives 10, 20, 110, 70.
    return PlotBox{plot.left(), plot.top(), plot.left() + plot.width(),
                   plot.top() + plot.height()};
}

void CSamplingDataMarker::StampNow(uint8_t time[7])
{
    const platform::LocalTime now = platform::CurrentClock().Now();
    time[0] = uint8_t(now.year % 100);
    time[1] = uint8_t(now.month);
    time[2] = uint8_t(now.day);
    time[3] = uint8_t(now.hour);
    time[4] = uint8_t(now.minute);
    time[5] = uint8_t(now.second);
    time[6] = 0;
}

void CSamplingDataMarker::DrawSegment(CAbstractDataMarkerSegment& segment, const int32_t* values,
                                      uint16_t count, const uint8_t* time, bool invalid,
                                      bool& primaryTaken, bool mapFirst, QPainter& dc,
                                      const QRect& plot)
{
    const PlotBox box = BoxOf(plot);
    segment.SetSamples(values, count, time, 0, invalid ? 1 : 0);
    segment.CommitSamples();
    if (mapFirst)
        segment.MapPoints(box, nullptr, nullptr, nullptr, nullptr);
    // An invalid segment is still mapped and drawn, but it leaves the primary place to a later
    // valid one.
    if (segment.IsValid()) {
        segment.SetPrimary(!primaryTaken);
        primaryTaken = true;
    }
    if (!mapFirst)
        segment.MapPoints(box, nullptr, nullptr, nullptr, nullptr);
    segment.Draw(dc, box);
}

int BlockChannel::ElementSize() const
{
    return data && data->m_Device.m_nSize == 4 ? 4 : 2;
}

void BlockChannel::AllocateBuffers()
{
    std::lock_guard guard(lock);
    // The acquisition keeps pointers into the buffers from the start on.
    if (registered)
        return;
    values.assign(size_t(count) * size_t(ElementSize()), 0);
    status.assign(std::max<size_t>(count, 1), 0);
}

void BlockChannel::ReadBlock()
{
    std::lock_guard guard(lock);
    if (values.empty() || !data)
        return;
    std::fill(values.begin(), values.end(), 0);
    std::fill(status.begin(), status.end(), 0);
    uint16_t start = 0;
    // Without an offset device the block starts at 0. If the offset cannot be read, the zeroed
    // values and statuses are what remains.
    if (offset && CGraphicMemWrap::GetDevData(*offset, &start, 2) != DEV_STATUS_VALID)
        return;
    CGraphicMemWrap::GetOffsetDevDataBulkUrgently(*data, start, count, values.data(),
                                                  status.data());
}

void BlockChannel::Register()
{
    // Empty buffers end the call, so AllocateBuffers has to run first: Open comes before Start.
    if (!data || data->m_bInternal || values.empty() || registered)
        return;
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    if (!acq)
        return;
    registered = true;
    if (offset)
        acq->InsertBulkDevice(&data->m_Device, offset.get(), count, values.data(), status.data(),
                              &lock, false);
    else
        acq->InsertBulkDevice(&data->m_Device, count, values.data(), status.data(), &lock, false);
}

void BlockChannel::Withdraw()
{
    if (!registered)
        return;
    registered = false;
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->RemoveBulkDevice(&data->m_Device, count, values.data(), status.data());
}

void BlockChannel::Draw(const uint8_t* time, bool& primaryTaken, bool mapFirst, QPainter& dc,
                        const QRect& plot)
{
    if (!segment)
        return;
    std::vector<int32_t> samples(count, 0);
    bool invalid = true;
    {
        std::lock_guard guard(lock);
        if (!status.empty() && status[0] == DEV_STATUS_VALID &&
            values.size() >= size_t(count) * size_t(ElementSize())) {
            invalid = false;
            const int size = ElementSize();
            for (uint16_t i = 0; i < count; ++i) {
                if (size == 4) {
                    std::memcpy(&samples[i], values.data() + size_t(i) * 4, 4);
                } else {
                    // A 16-bit value is widened without a sign: 0xFFFF becomes 65535.
                    uint16_t word = 0;
                    std::memcpy(&word, values.data() + size_t(i) * 2, 2);
                    samples[i] = word;
                }
            }
        }
    }
    // The lock is released by now, so slow painting does not hold up the acquisition.
    CSamplingDataMarker::DrawSegment(*segment, samples.data(), count, time, invalid, primaryTaken,
                                     mapFirst, dc, plot);
}

CBlockDataMarker::~CBlockDataMarker() { Stop(); }

void CBlockDataMarker::AddChannel(uint16_t index, uint16_t count, CDeviceInfo* trigger,
                                  CDeviceInfo* offset, CDeviceInfo* data,
                                  CAbstractDataMarkerSegment* segment)
{
    auto channel = std::make_unique<BlockChannel>();
    channel->index = index;
    channel->count = count;
    channel->trigger.reset(trigger);
    channel->offset.reset(offset);
    channel->data.reset(data);
    channel->segment.reset(segment);
    // The channel already owns the devices and the segment, so leaving here frees them.
    if (!data || !segment)
        return;
    AddChild(segment);
    m_channels.push_back(std::move(channel));
}

void CBlockDataMarker::Open()
{
    for (auto& channel : m_channels)
        channel->AllocateBuffers();
}

void CBlockDataMarker::RegisterDevices()
{
    for (auto& channel : m_channels)
        channel->Register();
}

void CBlockDataMarker::WithdrawDevices()
{
    for (auto& channel : m_channels)
        channel->Withdraw();
}
