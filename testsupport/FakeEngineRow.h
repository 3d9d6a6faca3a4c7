#pragma once

#include "farview/engines/EngineRow.h"
#include "platform/DebugLog.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// What stand-in engines were asked to do, in order, from any thread:
// "alarms:Start", "logging:load ff09 2", ...
class EngineCalls {
public:
    void Add(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::string> All() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The calls that end with the step's name (":Start"), in order.
    std::vector<std::string> Of(const std::string& step) const
    {
        std::vector<std::string> found;
        for (const std::string& call : All()) {
            if (call.size() > step.size() && call.ends_with(":" + step))
                found.push_back(call);
        }
        return found;
    }
    size_t Count(const std::string& call) const
    {
        const auto all = All();
        return static_cast<size_t>(std::count(all.begin(), all.end(), call));
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

inline const char* EngineName(EngineKind kind)
{
    switch (kind) {
    case EngineKind::Alarms: return "alarms";
    case EngineKind::Logging: return "logging";
    case EngineKind::Recipes: return "recipes";
    case EngineKind::Schedules: return "schedules";
    }
    return "?";
}

// A stand-in engine. Its sections hold records that each start with their
// own 16-bit length; it reads them through the bounded reader it is given
// and keeps their bytes. Every step it is asked for is noted in the calls.
class FakeEngineRow : public CEngineRow {
public:
    FakeEngineRow(EngineKind kind, std::vector<uint16_t> codes, std::shared_ptr<EngineCalls> calls)
        : m_kind(kind), m_codes(std::move(codes)), m_calls(std::move(calls))
    {
    }
    ~FakeEngineRow() override { JoinFilterThreads(); }

    // Filters with a thread of their own, started by StartFilters (as the
    // recipe filter is) and by StartThreadFilters (as the alarm filters are):
    // each raises the running count, waits for the stop event and lowers it.
    int threadFiltersAtStart = 0;
    int threadFiltersInControl = 0;
    // Whether the logging poll finds polled filters.
    bool pollsLogging = false;
    // The records read, in the order read: code and bytes.
    std::vector<std::pair<uint16_t, QByteArray>> records;

    EngineKind Kind() const override { return m_kind; }
    std::span<const uint16_t> Sections() const override { return m_codes; }

    void Prepare(CEngineHost&) override { Note("Prepare"); }
    void LoadSection(const CSectionHead& head, platform::ByteReader& body, CEngineHost&) override
    {
        Note(QStringLiteral("load %1 %2").arg(head.code, 0, 16).arg(head.count).toStdString());
        for (uint16_t i = 0; i < head.count; ++i) {
            const uint16_t length = body.ReadU16();
            const auto bytes = body.Take(length);
            if (body.Failed()) {
                platform::DebugLog(QStringLiteral("stand-in engine: record %1 of section 0x%2 "
                                                  "runs past the end")
                                       .arg(i)
                                       .arg(head.code, 0, 16));
                return;
            }
            records.emplace_back(head.code, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<qsizetype>(bytes.size())));
        }
    }
    void Loaded(CEngineHost&) override { Note("Loaded"); }
    void Start(CEngineHost&) override { Note("Start"); }
    void StartFilters(CEngineHost& host) override
    {
        Note("StartFilters");
        StartFilterThreads(host, threadFiltersAtStart);
    }
    void StartThreadFilters(CEngineHost& host) override
    {
        Note("StartThreadFilters");
        StartFilterThreads(host, threadFiltersInControl);
    }
    void FilterControlPass(CEngineHost&) override { Note("FilterControlPass"); }
    void DevicePollPass(CEngineHost&) override { Note("DevicePollPass"); }
    bool LoggingPollPass(CEngineHost&) override
    {
        Note("LoggingPollPass");
        return pollsLogging;
    }
    void ClearStorage(uint32_t flags, uint32_t id) override
    {
        Note(QStringLiteral("ClearStorage %1 %2").arg(flags).arg(id).toStdString());
    }
    void BackupHistory() override { Note("BackupHistory"); }
    void ShutdownFilters() override { Note("ShutdownFilters"); }
    void Stop() override
    {
        Note("Stop");
        JoinFilterThreads();
    }
    void Release() override { Note("Release"); }

private:
    void Note(const std::string& step) { m_calls->Add(std::string(EngineName(m_kind)) + ":" + step); }
    void StartFilterThreads(CEngineHost& host, int count)
    {
        for (int i = 0; i < count; ++i) {
            ++host.RunningThreads();
            m_filterThreads.emplace_back([&host] {
                host.StopEvent().Wait();
                --host.RunningThreads();
            });
        }
    }
    void JoinFilterThreads()
    {
        for (std::thread& t : m_filterThreads)
            t.join();
        m_filterThreads.clear();
    }

    EngineKind m_kind;
    std::vector<uint16_t> m_codes;
    std::shared_ptr<EngineCalls> m_calls;
    std::vector<std::thread> m_filterThreads;
};

}  // namespace testsupport
