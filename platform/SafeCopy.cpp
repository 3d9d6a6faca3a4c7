/*
 * Streams the source into a QSaveFile, which replaces the target only at commit, so each earlier
 * return leaves the old target as it was.
 */
#include "platform/SafeCopy.h"

#include <QFile>
#include <QSaveFile>

namespace platform {

bool CopyFileThroughTemporary(const QString& source, const QString& target)
{
    return CopyThroughTemporary(source, target) == CopyResult::kCopied;
}

CopyResult CopyThroughTemporary(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return CopyResult::kSourceNotOpened;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return CopyResult::kTargetNotOpened;
    constexpr qint64 kChunk = 64 * 1024;
    // An empty source skips the loop and commits an empty target; 150 KiB goes as chunks of 64, 64
    // and 22 KiB.
    while (!in.atEnd()) {
        // Nothing read before the end is a read fault, never a reason to
        // go round again.
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty()) {
            out.cancelWriting();
            return CopyResult::kReadFailed;
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return CopyResult::kWriteFailed;
        }
    }
    // Buffered bytes may first fail to reach the disk here, so a failed commit counts as a write
    // failure.
    return out.commit() ? CopyResult::kCopied : CopyResult::kWriteFailed;
}

}  // namespace platform
