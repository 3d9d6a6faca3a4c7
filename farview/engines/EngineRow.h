#pragma once

#include "include/ArchiveType.h"
#include "include/DeviceInfo.h"
#include "include/EngineSections.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"
#include "platform/Poster.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

// How an engine library (alarms, logging, recipes, schedules) plugs into the
// engine manager, so that the manager never names an engine's classes and an
// engine that is not built in is simply absent.
//
// The manager owns the engine files, its four threads, the stop event and the
// running-thread counter; an engine owns its filters, storages and workers. The
// manager hands an engine each section whose code it claims and calls its
// steps at fixed points of the run (below, in the order they come). A step an
// engine does not need keeps its empty default.
//
// What an engine keeps to:
// - A loader reads only through the reader it is given, which spans the body
//   after the 8-byte head and nothing else. A record that runs past the end
//   fails the reader; the engine stops at that record, keeps what it built and
//   writes a debug-log line (the manager adds one naming the file).
// - A filter with a thread of its own takes the host's stop event and
//   running-thread counter: it raises the counter while its thread runs,
//   lowers it as it ends, and ends once the stop event is set.
// - Pass steps run on the manager's threads: they return promptly, check
//   IsRunning between filters, and wait for a screen change only through
//   WaitForScreenSwitch, which lets go when the engines stop.

// The head of an engine file. A head whose content word is 0 never reaches
// an engine: the project has no such engine.
struct CSectionHead {
    uint16_t code = 0;
    uint32_t content = 0;
    uint16_t count = 0;
};

// What the manager lends an engine.
class CEngineHost {
public:
    virtual ~CEngineHost() = default;

    // Manual reset, shared by every filter that runs its own thread.
    virtual platform::Event& StopEvent() = 0;
    // Threads of filters still running; changed only by atomic steps.
    virtual std::atomic<int32_t>& RunningThreads() = 0;
    // Registers devices with shared memory so their values are kept current;
    // an empty list does nothing.
    virtual void RegisterDevices(std::vector<CDeviceInfo>& devices) = 0;
    // Marks an archive region as used by the project, so it is not cleared.
    virtual void UseRegion(ARCHIVE_TYPE region) = 0;
    // The program's main window, where the engines' notices go.
    virtual platform::WindowId MainWindow() const = 0;
    virtual platform::Poster& Poster() = 0;
    // False once the engines are stopping: a pass ends at its next filter.
    virtual bool IsRunning() const = 0;
    // Waits while a screen change runs; false when the engines are stopping.
    virtual bool WaitForScreenSwitch() = 0;
};

// Which engine a row is: the manager calls the engines of one step in the
// order that step needs, whatever the order of the rows.
enum class EngineKind : int {
    Alarms = 0,
    Logging = 1,
    Recipes = 2,
    Schedules = 3,
};

class CEngineRow {
public:
    virtual ~CEngineRow() = default;

    virtual EngineKind Kind() const = 0;
    // The section codes this engine parses.
    virtual std::span<const uint16_t> Sections() const = 0;

    // Loading, on the user-interface thread, before anything runs.
    // Before the first file: the engine's settings and storages.
    virtual void Prepare(CEngineHost&) {}
    // One engine file whose code the engine claims; files come in load order.
    virtual void LoadSection(const CSectionHead& head, platform::ByteReader& body,
                             CEngineHost& host) = 0;
    // After every file: workers that need the whole project.
    virtual void Loaded(CEngineHost&) {}

    // Start, on the user-interface thread: storages' Init, own workers.
    virtual void Start(CEngineHost&) {}
    // Start again only when the manager's threads are not running: filters
    // that the manager starts itself and the action queue.
    virtual void StartFilters(CEngineHost&) {}

    // On the filter-control thread (20 ms): once before its loop, to start
    // filters that run their own thread, then each pass while running.
    virtual void StartThreadFilters(CEngineHost&) {}
    virtual void FilterControlPass(CEngineHost&) {}
    // On the device-poll thread (20 ms), each pass while running.
    virtual void DevicePollPass(CEngineHost&) {}
    // On the logging-poll thread (20 ms); false when there was nothing to
    // poll, which ends that thread.
    virtual bool LoggingPollPass(CEngineHost&) { return false; }

    // Storage requests (a clear message, the alarm triggers): bit 0 clears
    // logging `id`, bit 1 the history alarms.
    virtual void ClearStorage(uint32_t /*flags*/, uint32_t /*id*/) {}
    // The alarm backup trigger went to 1.
    virtual void BackupHistory() {}

    // Stop, on the user-interface thread.
    // Before the threads are stopped: scans end after their current element.
    virtual void ShutdownFilters() {}
    // After every thread has ended: the engine's workers stop. May come again
    // (deleting the manager stops it once more); the second finds nothing.
    virtual void Stop() {}
    // Deletes filters, storages and workers; the engine may be loaded again.
    virtual void Release() {}
};
