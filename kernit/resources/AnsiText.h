#pragma once

#include "platform/AnsiCodePage.h"

#include <QByteArray>
#include <QString>

// Byte text of the panel's small settings files in the ANSI code page. A text
// counts as convertible only when every byte becomes one character, so an
// embedded zero byte makes the whole text unreadable, as it does on the panel.
inline bool AnsiBytesToText(const QByteArray& bytes, QString* text)
{
    if (bytes.contains('\0'))
        return false;
    *text = platform::AnsiToWide(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}
