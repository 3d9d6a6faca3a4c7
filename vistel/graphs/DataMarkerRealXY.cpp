#include "vistel/graphs/DataMarkerRealXY.h"

#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/graphs/DataMarkerSegmentTmpl.h"

#include <algorithm>

int32_t PollXYTrigger(const CDeviceInfo& trigger, CAbstractDataMarkerSegment& segment,
                      bool& wantBlock)
{
    wantBlock = false;
    uint16_t word = 0;
    if (CGraphicMemWrap::GetDevData(trigger, &word, 2) != DEV_STATUS_VALID)
        return -1;
    if (word != 0) {
        const uint16_t taken = 0;
        CActionMemWrap::SetDevData(trigger, &taken, 2, 1, 0);
    }
    int32_t level = (word & XY_TRIGGER_CLEAR) ? MARKER_STATE_REPAINT : MARKER_STATE_NONE;
    if (word & XY_TRIGGER_BLOCK) {
        uint32_t flags = 0;
        if (segment.UpdateRanges(&flags))
            level = MARKER_STATE_REPAINT;
        if (flags & SEGMENT_FLAG_VALID) {
            wantBlock = true;
            level = std::max(level, MARKER_STATE_NEW);
        }
    }
    return level;
}

CDataMarkerRealXY::CDataMarkerRealXY() { SetClassName(QStringLiteral("CDataMarkerRealXY")); }

CDataMarkerRealXY::~CDataMarkerRealXY() { Stop(); }

void CDataMarkerRealXY::Run()
{
    while (!WaitForStop(kXYPollMs)) {
        if (m_state.load() != MARKER_STATE_NONE)
            continue;
        int32_t state = MARKER_STATE_NONE;
        for (auto& channel : m_channels) {
            if (!channel->trigger)
                continue;
            bool wantBlock = false;
            const int32_t level = PollXYTrigger(*channel->trigger, *channel->segment, wantBlock);
            if (wantBlock) {
                if (channel->IsInternal())
                    channel->ReadBlock();
                channel->pending = true;
            }
            state = std::max(state, level);
        }
        m_state = state;
    }
}

void CDataMarkerRealXY::Draw(QPainter& dc, const QRect& plot, bool)
{
    uint8_t time[7];
    StampNow(time);
    bool primaryTaken = false;
    for (auto& channel : m_channels) {
        if (!channel->pending)
            continue;
        channel->Draw(time, primaryTaken, true, dc, plot);
        channel->pending = false;
    }
    m_state = MARKER_STATE_NONE;
}
