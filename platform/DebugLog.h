#pragma once

#include <QString>

#include <functional>

namespace platform {

// Diagnostic lines of the libraries (a refused record, a short file, a dropped
// datagram). They go to standard error when FARVIEW_DEBUG is set; tests may
// install a sink to see them. This is not the panel's own debug log file.
void DebugLog(const QString& line);

using DebugSink = std::function<void(const QString&)>;
// Installs a sink (an empty one restores the default) and returns the old one.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform
