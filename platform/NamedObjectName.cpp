#include "platform/NamedObjectName.h"

#include <QFile>

#include <unistd.h>

namespace platform {

QByteArray NamedObjectPosixName(const QString& name)
{
    // The effective user owns what this process creates, and its access is
    // the one checked.
    return NamedObjectPosixName(name, ::geteuid());
}

QByteArray NamedObjectPosixName(const QString& name, uid_t user)
{
    return '/' + QFile::encodeName(name) + '.' + QByteArray::number(user);
}

}  // namespace platform
