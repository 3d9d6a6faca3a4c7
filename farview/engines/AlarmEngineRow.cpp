#include "farview/engines/EngineRows.h"

#include "alertor/engine/AlarmExec.h"
#include "alertor/engine/AlarmFilter.h"
#include "alertor/factory/AlarmElementFactory.h"
#include "alertor/factory/AlarmSections.h"
#include "alertor/storage/FlowAlarmStorage.h"
#include "alertor/storage/HistoryAlarmStorage.h"
#include "alertor/storage/SystemAlarmStorage.h"

#include <array>

namespace {

// The alarm engine in the engine manager: the system, flow, history and
// sound alarm sections, the three alarm stores, the alarm filters (each with
// its own watch thread) and the alarm worker.
class CAlarmEngineRow : public CEngineRow {
public:
    ~CAlarmEngineRow() override { Release(); }

    EngineKind Kind() const override { return EngineKind::Alarms; }
    std::span<const uint16_t> Sections() const override { return kSections; }

    void Prepare(CEngineHost&) override
    {
        // Ids of one run are dense: 1 on for every alarm, 0x10001 on for
        // history alarms.
        CAlarmElementFactory::SetAlarmID(0);
        CAlarmElementFactory::SetHistoryAlarmID(0x10000);
        CAlarmElementFactory::AssignNewID(0);
        CSystemAlarmStorage::Instance()->Init();
        CHistoryAlarmStorage::Instance();
        CFlowAlarmStorage::Instance();
    }

    void LoadSection(const CSectionHead& head, platform::ByteReader& body,
                     CEngineHost& host) override
    {
        std::vector<CDeviceInfo> watched;
        LoadAlarmSection(head.code, head.count, body, &host.StopEvent(), m_filters, watched);
        host.RegisterDevices(watched);
        if (head.code == SECTION_HISTORY_ALARM)
            host.UseRegion(ARCHIVE_ALR);
    }

    void Loaded(CEngineHost&) override { CAlarmExec::Instance()->Init(); }

    // On the user-interface thread: the history store asks the main window
    // where the panel keeps its alarm region.
    void Start(CEngineHost&) override
    {
        CHistoryAlarmStorage::Instance()->Init();
        CFlowAlarmStorage::Instance()->Init();
    }

    void StartFilters(CEngineHost&) override
    {
        CAlarmExec* worker = CAlarmExec::GetInstance();
        if (!worker) {
            worker = CAlarmExec::Instance();
            worker->Init();
        }
        worker->Start();
    }

    void StartThreadFilters(CEngineHost& host) override
    {
        for (auto& filter : m_filters) {
            if (filter->GetType() == WT_THREAD)
                filter->StartFilter(&host.StopEvent(), &host.RunningThreads());
        }
    }

    void ClearStorage(uint32_t flags, uint32_t) override
    {
        CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance();
        if ((flags & 0x02) && store)
            store->Clear();
    }

    void BackupHistory() override
    {
        if (CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance())
            store->BackupToFile(false);
    }

    void ShutdownFilters() override
    {
        for (auto& filter : m_filters) {
            if (filter->GetType() == WT_THREAD)
                filter->SetDoFlag(false);
        }
    }

    void Stop() override
    {
        if (CAlarmExec* worker = CAlarmExec::GetInstance())
            worker->Stop();
    }

    void Release() override
    {
        // Filters first: their threads may still hand actions to the worker.
        m_filters.clear();
        delete CAlarmExec::GetInstance();
        delete CSystemAlarmStorage::GetInstance();
        delete CHistoryAlarmStorage::GetInstance();
        delete CFlowAlarmStorage::GetInstance();
    }

private:
    static constexpr std::array<uint16_t, 4> kSections{SECTION_SYSTEM_ALARM, SECTION_FLOW_ALARM,
                                                       SECTION_HISTORY_ALARM, SECTION_SOUND_ALARM};

    std::vector<std::unique_ptr<CAlarmFilter>> m_filters;
};

}  // namespace

std::unique_ptr<CEngineRow> MakeAlarmEngine() { return std::make_unique<CAlarmEngineRow>(); }
