#pragma once

#include "diarist/filters/LoggingFilter.h"
#include "include/DeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class Event;
}

// The host's side of the logging engine: loading the logging section and the
// steps its engine threads run on the filters.

// Builds the loggings of a logging section body (the engine file after its
// 8-byte head: the project's synchronisation id, then `count` records). The
// filters built are appended to `filters` (the caller owns them) and the
// devices to monitor to `devices`. A record that runs past the body ends the
// section, keeping what was built: the result is then false.
bool LoadLoggingSection(const uint8_t* body, size_t size, uint16_t count, platform::Event* stopEvent,
                          std::vector<CLoggingFilter*>& filters, std::vector<CDeviceInfo>& devices);

// At engine start: every filter with its own thread is started.
void StartLoggingThreads(const std::vector<CLoggingFilter*>& filters, platform::Event* stopEvent,
                         LoggingThreadCounter* running);
// The verification step of the polled filters: each is verified, then each runs.
void VerifyPolledLoggingFilters(const std::vector<CLoggingFilter*>& filters);
// The control step for the filters of one watcher type: aborts of running
// jobs, backups and clears asked for on the control bits.
void PollLoggingControls(const std::vector<CLoggingFilter*>& filters, E_WatcherType type);
// The host's clear-logging command; false for an unknown id.
bool ClearLogging(uint8_t id);
