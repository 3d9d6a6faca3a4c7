// The schedule engine's row: the schedule section of scheduler.dat, the
// schedule worker, and the polling of the schedules on the filter-control
// thread.
#include "farview/engines/EngineRows.h"
#include "timekeep/exec/ScheduleExecWorker.h"
#include "timekeep/factory/ScheduleSection.h"
#include "timekeep/filter/ScheduleFilter.h"

namespace {

class CScheduleEngineRow final : public CEngineRow {
public:
    ~CScheduleEngineRow() override { Release(); }

    EngineKind Kind() const override { return EngineKind::Schedules; }
    std::span<const uint16_t> Sections() const override { return kSections; }

    void LoadSection(const CSectionHead& head, platform::ByteReader& body,
                     CEngineHost& host) override
    {
        std::vector<CDeviceInfo> scriptDevices;
        LoadScheduleSection(head.count, body, &host.StopEvent(), m_filters, scriptDevices);
        host.RegisterDevices(scriptDevices);
    }

    // The worker exists only while there are schedules to run.
    void Start(CEngineHost&) override
    {
        if (m_filters.empty())
            return;
        CScheduleExecWorker* worker = CScheduleExecWorker::GetInstance();
        if (!worker) {
            worker = CScheduleExecWorker::Instance();
            worker->Init();
        }
        worker->Start();
    }

    // In load order; a schedule that went inactive is not tested again.
    void FilterControlPass(CEngineHost& host) override
    {
        for (auto& filter : m_filters) {
            if (!host.IsRunning())
                return;
            if (filter->GetRunningOK() && filter->IsVerified())
                filter->Execute();
        }
    }

    void Stop() override { delete CScheduleExecWorker::GetInstance(); }

    // The worker first: its thread may be running the schedules' actions.
    void Release() override
    {
        delete CScheduleExecWorker::GetInstance();
        m_filters.clear();
    }

private:
    static constexpr uint16_t kSections[] = {SECTION_SCHEDULE};
    std::vector<std::unique_ptr<CScheduleFilter>> m_filters;
};

}  // namespace

std::unique_ptr<CEngineRow> MakeScheduleEngine() { return std::make_unique<CScheduleEngineRow>(); }
