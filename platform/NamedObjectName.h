#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

// The POSIX name under which this user's processes share the named kernel
// object `name` (a named lock or a block of shared memory): "/<name>.<uid>".
// Windows keeps such names apart for each logon session; POSIX names are one
// set for the whole machine, so the name carries its user. Another user's
// object of the same name (one left with owner-only access, or a lock held)
// then neither keeps this user's program out nor blocks it, and no object
// has to be opened to other users, who could otherwise take or free a lock
// this user's processes rely on. The name is one plain component; the
// callers check it.
QByteArray NamedObjectPosixName(const QString& name);
// The same for the user given.
QByteArray NamedObjectPosixName(const QString& name, uid_t user);

}  // namespace platform
