#pragma once

#include "vistel/graphs/SamplingDataMarker.h"

// The root marker of a real-time trend: one value per channel, sampled at a
// fixed period or at one a device gives in units of 100 ms. Every pass
// draws every channel with its latest value.
class CDataMarkerTrend : public CBlockDataMarker {
public:
    CDataMarkerTrend();
    ~CDataMarkerTrend() override;

    // In units of 100 ms; 0 samples as fast as a device period of 0 does.
    void SetPeriod(uint16_t units);
    // Takes the device; null samples at the stored period.
    void SetPeriodDevice(CDeviceInfo* device);
    uint32_t GetPeriodMs() const { return m_periodMs; }

    void Draw(QPainter& dc, const QRect& plot, bool touched) override;

private:
    void Run() override;
    // The wait before the next sample and whether this one is taken.
    uint32_t NextPeriod(bool& valid) const;

    uint32_t m_periodMs = 1000;
    std::unique_ptr<CDeviceInfo> m_periodDevice;
};
