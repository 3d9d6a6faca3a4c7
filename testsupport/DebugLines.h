/*
 * Replaces the debug sink for the lifetime of an object and gathers the lines under a mutex,
 * handing out copies.
 */
#pragma once

#include "platform/DebugLog.h"

#include <QStringList>

#include <mutex>

namespace testsupport {

// Collects the debug-log lines written (from any thread) while it lives.
class DebugLines {
public:
    // The sink holds a pointer to this object, which is why copying is disabled.
    DebugLines()
    {
        m_previous = platform::SetDebugSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // Puts back the earlier sink, so nested collectors must end in reverse order.
    ~DebugLines() { platform::SetDebugSink(std::move(m_previous)); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    QStringList Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    platform::DebugSink m_previous;
};

}  // namespace testsupport
