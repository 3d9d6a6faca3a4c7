#pragma once

#include <QString>

namespace platform {

// Copies source over target through a temporary beside the target, in
// chunks, so a failed copy never leaves half a file where a whole one stood.
bool CopyFileThroughTemporary(const QString& source, const QString& target);

// The same copy, telling which step failed.
enum class CopyResult { kCopied, kSourceNotOpened, kTargetNotOpened, kReadFailed, kWriteFailed };
CopyResult CopyThroughTemporary(const QString& source, const QString& target);

}  // namespace platform
