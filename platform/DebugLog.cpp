/*
 * Hands each diagnostic line to the installed sink, or without one to standard error if
 * FARVIEW_DEBUG is set.
 */
#include "platform/DebugLog.h"

#include <mutex>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
std::mutex g_mutex;
DebugSink g_sink;
}  // namespace

void DebugLog(const QString& line)
{
    // Copied so the call runs unlocked: a sink may call SetDebugSink, and a replaced one may still
    // get this line.
    DebugSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(line);
        return;
    }
    static const bool enabled = std::getenv("FARVIEW_DEBUG") != nullptr;
    if (enabled)
        std::fprintf(stderr, "farview: %s\n", line.toUtf8().constData());
}

DebugSink SetDebugSink(DebugSink sink)
{
    std::lock_guard lock(g_mutex);
    DebugSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

}  // namespace platform
