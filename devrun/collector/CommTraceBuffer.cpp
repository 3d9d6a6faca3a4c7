/*
 * Collects trace lines in memory and writes a shortened copy to a file when the object is
 * destroyed or Flush is called. One mutex guards the list of lines, so lines can be added and
 * counted from several threads; the connection number and the limit are read without it.
 */
#include "devrun/collector/CommTraceBuffer.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/AnsiCodePage.h"
#include "platform/DebugLog.h"

#include <QSaveFile>

#include <algorithm>

CommTraceBuffer::~CommTraceBuffer()
{
    Flush();
}

void CommTraceBuffer::AddLine(const QString& line)
{
    std::lock_guard lock(m_mutex);
    m_lines.append(line);
}

int CommTraceBuffer::GetLineCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.size());
}

QString CommTraceBuffer::PanelPath() const
{
    return CProductInfo::PathText(PATH_PLCDRVS) + QStringLiteral("PLC%1.trc").arg(m_nConnection);
}

bool CommTraceBuffer::Flush() const
{
    // The text is put together under the lock and written after it is released, so AddLine does
    // not wait for the disk.
    QString text;
    {
        std::lock_guard lock(m_mutex);
        const int count = static_cast<int>(m_lines.size());
        if (count <= 1)
            return false;
        text = m_lines[0] + QLatin1Char('\n');
        for (int i = std::max(1, count - std::max(m_nLimit, 0)); i < count; ++i)
            text += m_lines[i] + QLatin1Char('\n');
    }

    const QString local = CPanelPath::ToLocal(PanelPath());
    if (local.isEmpty())
        return false;
    QByteArray bytes = platform::WideToAnsi(text);
    bytes.append('\0');
    // A trace shorter than the last one must not keep the old one's tail, so
    // the file is replaced whole rather than written over from its start.
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        platform::DebugLog(QStringLiteral("Trace file %1 could not be written.").arg(local));
        return false;
    }
    return true;
}
