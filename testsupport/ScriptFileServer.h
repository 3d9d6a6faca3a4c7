#pragma once

#include "platform/ByteReader.h"
#include "scriven/machine/STKMC.h"

#include <QByteArray>

namespace testsupport {

// Makes every script machine run `file` (a script.dat, as the script
// assembler builds it) in place of the project's. The caller keeps the bytes
// alive while machines may run, and restores the loader with
// STKMC::SetScriptLoader({}). Header only: only tests that link the script
// engine include it.
inline void ServeScriptFile(const QByteArray& file)
{
    STKMC::CreateGlobalData();
    STKMC::SetScriptLoader([&file](const QString&, STKMC::ScriptFile& script) {
        script.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.constData()),
                                                size_t(file.size()));
        platform::ByteReader head(script.bytes);
        head.Skip(6);
        script.count = head.ReadU16();
        return true;
    });
}

}  // namespace testsupport
