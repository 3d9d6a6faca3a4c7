// The logging engine's row: the logging section of logging.dat, and the
// steps the manager's threads run on the logging filters.
#include "diarist/factory/LoggingSection.h"
#include "diarist/recorder/LoggingInfo.h"
#include "farview/engines/EngineRows.h"

#include <algorithm>

namespace {

class CLoggingEngineRow final : public CEngineRow {
public:
    ~CLoggingEngineRow() override { Release(); }

    EngineKind Kind() const override { return EngineKind::Logging; }
    std::span<const uint16_t> Sections() const override { return kSections; }

    void Prepare(CEngineHost&) override { CLoggingInfo::Instance()->Init(); }

    // A record that runs past the body ends the section; the reader is
    // failed so that the manager names the file.
    void LoadSection(const CSectionHead& head, platform::ByteReader& body, CEngineHost& host) override
    {
        const std::span<const uint8_t> bytes = body.Take(body.Remaining());
        std::vector<CDeviceInfo> devices;
        if (!LoadLoggingSection(bytes.data(), bytes.size(), head.count, &host.StopEvent(), m_filters, devices))
            body.Fail();
        host.RegisterDevices(devices);
        host.UseRegion(ARCHIVE_LOG);
    }

    void StartThreadFilters(CEngineHost& host) override
    {
        StartLoggingThreads(m_filters, &host.StopEvent(), &host.RunningThreads());
    }
    void FilterControlPass(CEngineHost&) override { PollLoggingControls(m_filters, WT_THREAD); }
    void DevicePollPass(CEngineHost&) override { PollLoggingControls(m_filters, WT_POLLED); }

    bool LoggingPollPass(CEngineHost& host) override
    {
        const bool anyPolled = std::any_of(m_filters.begin(), m_filters.end(),
                                           [](const CLoggingFilter* f) { return f->GetType() == WT_POLLED; });
        if (anyPolled && host.WaitForScreenSwitch())
            VerifyPolledLoggingFilters(m_filters);
        return anyPolled;
    }

    void ClearStorage(uint32_t flags, uint32_t id) override
    {
        if (flags & 1)
            ClearLogging(uint8_t(id));
    }

    // The time batches' destructors wait for their threads.
    void Release() override
    {
        for (CLoggingFilter* filter : m_filters)
            delete filter;
        m_filters.clear();
        if (CLoggingInfo* info = CLoggingInfo::GetInstance())
            info->Init();
    }

private:
    static constexpr uint16_t kSections[] = {SECTION_LOGGING};
    std::vector<CLoggingFilter*> m_filters;
};

}  // namespace

std::unique_ptr<CEngineRow> MakeLoggingEngine()
{
    return std::make_unique<CLoggingEngineRow>();
}
