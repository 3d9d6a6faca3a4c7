#pragma once

#include "vistel/graphs/SamplingDataMarker.h"

// The root marker of a real-time XY scatter whose blocks vary in length: a
// count device says how many values the next block holds, at most the
// marker's maximum. The blocks of all channels are read through one buffer
// large enough for the widest channel.
class CDataMarkerRealXYVar : public CSamplingDataMarker {
public:
    explicit CDataMarkerRealXYVar(uint16_t maximum);
    ~CDataMarkerRealXYVar() override;

    // Takes the devices and the segment (null devices are absent; a channel
    // without trigger, count or data device or without segment is not added).
    void AddChannel(uint16_t index, CDeviceInfo* trigger, CDeviceInfo* count, CDeviceInfo* offset,
                    CDeviceInfo* data, CAbstractDataMarkerSegment* segment);
    void Open() override;
    void Draw(QPainter& dc, const QRect& plot, bool touched) override;

    size_t GetChannelCount() const { return m_channels.size(); }
    CAbstractDataMarkerSegment* GetSegment(size_t i) const
    {
        return i < m_channels.size() ? m_channels[i]->segment.get() : nullptr;
    }
    uint16_t GetMaximum() const { return m_maximum; }

private:
    struct Channel {
        uint16_t index = 0;
        std::unique_ptr<CDeviceInfo> trigger;
        std::unique_ptr<CDeviceInfo> count;
        std::unique_ptr<CDeviceInfo> offset;
        std::unique_ptr<CDeviceInfo> data;
        std::unique_ptr<CAbstractDataMarkerSegment> segment;
        std::atomic<bool> pending{false};
        std::recursive_mutex lock;
        // The last block, one entry per value; empty when there is none.
        std::vector<int32_t> values;

        int ElementSize() const { return data->m_Device.m_nSize == 4 ? 4 : 2; }
    };

    void Run() override;
    void ReadBlock(Channel& channel);

    uint16_t m_maximum;
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::vector<uint8_t> m_readBuffer;
};
