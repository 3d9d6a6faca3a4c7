#pragma once

#include <QByteArray>
#include <QString>

// Byte text of the panel's small settings files in the ANSI code page of the PC
// build (Latin-1: one byte is one character). A text counts as convertible
// only when every byte becomes one character, so an embedded zero byte makes
// the whole text unreadable, as it does on the panel.
inline bool AnsiBytesToText(const QByteArray& bytes, QString* text)
{
    if (bytes.contains('\0'))
        return false;
    *text = QString::fromLatin1(bytes);
    return true;
}
