#pragma once

#include "vistel/graphs/SamplingDataMarker.h"

// What a real-time XY marker's trigger word asks: bit 0 a new block, bit 1 a
// repaint that clears the points drawn before. The thread writes the word
// back to 0 when it took it.
inline constexpr uint16_t XY_TRIGGER_BLOCK = 0x01;
inline constexpr uint16_t XY_TRIGGER_CLEAR = 0x02;
// How often the thread looks at the trigger words.
inline constexpr uint32_t kXYPollMs = 10;

// The trigger poll the two XY markers share: reads a channel's word and
// answers the state it asks for (-1 when the word could not be read), with
// the block to be read when the range allows one.
int32_t PollXYTrigger(const CDeviceInfo& trigger, CAbstractDataMarkerSegment& segment,
                      bool& wantBlock);

// The root marker of a real-time XY scatter: a block of a fixed number of
// values per channel, taken when the channel's trigger word asks.
class CDataMarkerRealXY : public CBlockDataMarker {
public:
    CDataMarkerRealXY();
    ~CDataMarkerRealXY() override;

    void Draw(QPainter& dc, const QRect& plot, bool touched) override;

private:
    void Run() override;
};
