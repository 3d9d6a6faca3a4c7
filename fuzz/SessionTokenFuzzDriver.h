#pragma once

// One command of the authoring tool as the session machine takes it: two
// bytes of token, then the token's body. Each input is handed to a new
// machine twice, once with a connection password in use (the password
// state answers) and once without (the authorised state answers), in a
// mirror, settings folder and clock of the driver's own, so no input can
// reach the host's files, settings or time.
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sessionfuzz {

inline void HandToken(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "session_tokens";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    static QTemporaryDir mirror;
    static QTemporaryDir settings;
    static platform::FakeClock clock;
    if (!mirror.isValid() || !settings.isValid())
        return;
    const QString previousRoot = CProductInfo::PathText(PATH_PRJROOT);
    CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
    QDir(mirror.path()).mkpath(QStringLiteral("FlashDisk"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    platform::ScopedClock scopedClock(clock);
    // The clock is never the host's.
    CNimBDUtil::SetLocalTimeSetter([](const platform::LocalTime&) { return true; });

    const auto token = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint8_t* body = size > 2 ? data + 2 : nullptr;
    const auto length = static_cast<uint32_t>(size - 2);
    for (bool password : {true, false}) {
        CCommManager::GetInstance()->UsePassword(password);
        CStatemachineNimBD machine(0, QStringLiteral("CStatemachineNimBD"), 1, false);
        std::vector<uint8_t> reply;
        machine.ReceiveData(token, body, length, reply);
        // A file token's transfer ends with its plain token.
        if (token > 500 && token < 600) {
            reply.clear();
            machine.ReceiveData(static_cast<uint16_t>(token - 500), body, length, reply);
        }
    }
    // An update's finish runs on a worker that reads the mirror's paths.
    CCommManager::GetInstance()->WaitForWorkers();
    CNimBDUtil::SetLocalTimeSetter({});
    CProductInfo::SetPath(PATH_PRJROOT, previousRoot);
}

}  // namespace sessionfuzz
