#include "vistel/graphs/DataMarkerTrend.h"

#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/graphs/DataMarkerSegment.h"

#include <algorithm>

namespace {

constexpr uint32_t kUnitMs = 100;
// A period device reads in units of 100 ms up to ten minutes.
constexpr uint32_t kMaxUnits = 6000;
// The wait after a period device could not be read.
constexpr uint32_t kUnreadPeriodMs = 1000;

}  // namespace

CDataMarkerTrend::CDataMarkerTrend() { SetClassName(QStringLiteral("CDataMarkerTrend")); }

CDataMarkerTrend::~CDataMarkerTrend() { Stop(); }

void CDataMarkerTrend::SetPeriod(uint16_t units)
{
    // Kept in ms at full width, so that every period a record can hold
    // fits; a period of 0 would keep the thread from ever waiting.
    m_periodMs = std::max<uint32_t>(units, 1) * kUnitMs;
}

void CDataMarkerTrend::SetPeriodDevice(CDeviceInfo* device) { m_periodDevice.reset(device); }

uint32_t CDataMarkerTrend::NextPeriod(bool& valid) const
{
    valid = true;
    if (!m_periodDevice)
        return m_periodMs;
    uint16_t units = 0;
    if (CGraphicMemWrap::GetDevData(*m_periodDevice, &units, 2) != DEV_STATUS_VALID) {
        valid = false;
        return kUnreadPeriodMs;
    }
    if (units == 0)
        return kUnitMs;
    return std::min<uint32_t>(units, kMaxUnits) * kUnitMs;
}

void CDataMarkerTrend::Run()
{
    for (;;) {
        bool valid = false;
        const uint32_t period = NextPeriod(valid);
        if (valid && IsRunning()) {
            for (auto& channel : m_channels) {
                // The acquisition keeps external blocks current.
                if (channel->IsInternal())
                    channel->ReadBlock();
                uint32_t flags = 0;
                channel->segment->UpdateRanges(&flags);
            }
            m_state = MARKER_STATE_REDRAW;
        }
        if (WaitForStop(period))
            return;
    }
}

void CDataMarkerTrend::Draw(QPainter& dc, const QRect& plot, bool)
{
    // A pass that the period did not ask for (the screen redrawing what
    // lies over the graph) shows the samples again without taking one.
    if (m_state.exchange(MARKER_STATE_NONE) == MARKER_STATE_NONE) {
        for (auto& channel : m_channels)
            channel->segment->Draw(dc, BoxOf(plot));
        return;
    }
    uint8_t time[7];
    StampNow(time);
    bool primaryTaken = false;
    for (auto& channel : m_channels)
        channel->Draw(time, primaryTaken, false, dc, plot);
}
