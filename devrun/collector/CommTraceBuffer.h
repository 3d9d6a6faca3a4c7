#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// A connection's communication trace: text lines that a connection module adds
// while it talks to its PLC. When the trace goes away (with its collector) the
// first line and the last `limit` lines are kept in "PLC<n>.trc" in the PLC
// driver folder.
class CommTraceBuffer {
public:
    static constexpr int kDefaultLimit = 200;

    CommTraceBuffer() = default;
    // Flushes (see Flush).
    virtual ~CommTraceBuffer();
    CommTraceBuffer(const CommTraceBuffer&) = delete;
    CommTraceBuffer& operator=(const CommTraceBuffer&) = delete;

    void SetConnection(int connection) { m_nConnection = connection; }
    int GetConnection() const { return m_nConnection; }
    void SetLimit(int limit) { m_nLimit = limit; }
    int GetLimit() const { return m_nLimit; }

    void AddLine(const QString& line);
    int GetLineCount() const;

    // Writes the trace when it holds more than one line: line 0, then the last
    // `limit` lines after it, each ended by "\n", in the ANSI code page with a
    // terminating zero byte. The file is replaced whole; one that cannot be
    // written is skipped. Returns whether a file was written.
    bool Flush() const;
    // The panel path of the trace file.
    QString PanelPath() const;

private:
    mutable std::mutex m_mutex;
    int m_nConnection = 0;
    int m_nLimit = kDefaultLimit;
    QStringList m_lines;
};
