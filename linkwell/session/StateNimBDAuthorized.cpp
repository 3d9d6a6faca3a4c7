#include "linkwell/session/StateNimBDAuthorized.h"

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/session/AbstractStatemachine.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StateNimBDModUpdate.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "platform/Win32Error.h"

#include <algorithm>

namespace {

constexpr size_t kRegistryReply = 12;
constexpr size_t kWebConfigReply = 8;
constexpr qsizetype kServerReply = 8;
constexpr qsizetype kWebConfigBytes = 561;
// The state's buffers for a registry write, in characters.
constexpr size_t kKeyPathChars = 511;
constexpr size_t kValueNameChars = 99;
constexpr size_t kValueDataChars = 511;
// A keep-alive time (u32) and a panel alias (50 characters) start at byte 3.
constexpr size_t kSettingValueAt = 3;
constexpr qsizetype kAliasBytes = 100;

QByteArray Bytes(std::span<const uint8_t> data, size_t from, qsizetype count)
{
    QByteArray bytes(count, '\0');
    for (qsizetype i = 0; i < count && from + static_cast<size_t>(i) < data.size(); ++i)
        bytes[i] = static_cast<char>(data[from + static_cast<size_t>(i)]);
    return bytes;
}

// A counted UTF-16 field of a registry write: the count, then that many
// characters, of which the state keeps at most limit.
QString CountedText(platform::ByteReader& reader, size_t limit)
{
    const uint16_t count = reader.ReadU16();
    const QString text = reader.ReadUtf16(count);
    return text.left(static_cast<qsizetype>(limit));
}

}  // namespace

CStateNimBDAuthorized::CStateNimBDAuthorized(CAbstractStatemachine* machine)
    : CStateNimBDUnauthorized(machine, kId, QStringLiteral("StateNimBDAuthorized"), kTimeoutMs,
                              true)
{
}

CStateNimBDAuthorized* CStateNimBDAuthorized::Instance(CAbstractStatemachine* machine)
{
    return InstanceOf<CStateNimBDAuthorized>(
        machine, kId, [machine] { return new CStateNimBDAuthorized(machine); });
}

bool CStateNimBDAuthorized::ProcessToken(uint32_t& status, CAbstractStatemachine* machine,
                                         uint16_t token, const uint8_t* data, uint32_t length,
                                         std::vector<uint8_t>& reply, bool& stop)
{
    const std::span<const uint8_t> request =
        data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
    const bool served = Serve(status, machine, token, request, reply, stop, true);
    if (served || status != StatusOf(kCodeNotHandled))
        return served;
    // Not one of the shared table's: this state's own commands.
    reply.clear();
    status = 0;
    stop = true;
    CAbstractState* const initial = CStateNimBDInitial::Instance(machine);
    switch (token) {
    case 33: {
        uint16_t on = 0;
        for (size_t i = 0; i < std::min<size_t>(request.size(), 2); ++i)
            on |= static_cast<uint16_t>(request[i] << (8 * i));
        // Sent once the machine's lock is left: the main window's thread may
        // be waiting for it.
        machine->AfterUnlock([main = CProductInfo::GetMainWindow(), on] {
            platform::SendMsg(main, UM_SET_TOUCH_BUZZER, on != 0 ? 1 : 0, 0);
        });
        _DoPostProcess(reply, status, std::vector<uint8_t>(kHeaderBytes, 0), initial);
        return true;
    }
    case 28: {
        platform::ByteReader reader(request.data(), request.size());
        platform::LocalTime time;
        for (uint16_t* field : {&time.year, &time.month, &time.dayOfWeek, &time.day, &time.hour,
                                &time.minute, &time.second, &time.milliseconds})
            *field = reader.ReadU16();
        if (reader.Failed()) {
            // A clock is never set from a time cut short.
            return NotHandled(status, machine, reply);
        }
        const bool result = CNimBDUtil().SetSystemTime(status, time);
        _DoPostProcess(reply, status, std::vector<uint8_t>(kHeaderBytes, 0), initial);
        return result;
    }
    case 53:
    case 54:
        DeleteOrRename(status, token, request, reply, initial);
        return true;
    case 58: {
        // Starting or stopping a server is the main window's, whose thread
        // may be waiting for the machine's lock: it is asked once the command
        // has left the lock, and its answer goes into the reply, which the
        // command's caller still holds then.
        const bool asksWindow = !request.empty() && CNimBDUtil::AsksMainWindow(request[0]);
        QByteArray record(kServerReply, '\0');
        if (!asksWindow)
            CNimBDUtil().ControlServer(request, record);
        record.resize(kServerReply);
        _DoPostProcess(reply, status, std::vector<uint8_t>(record.begin(), record.end()), initial);
        if (asksWindow) {
            machine->AfterUnlock([asked = std::vector<uint8_t>(request.begin(), request.end()), answer = &reply] {
                QByteArray word(kServerReply, '\0');
                CNimBDUtil().ControlServer(asked, word);
                if (answer->size() >= 4)
                    std::copy_n(word.begin() + 2, 2, answer->begin() + 2);
            });
        }
        return true;
    }
    case 48:
    case 49:
        // A module update: its state takes the same command.
        SetNextState(CStateNimBDModUpdate::Instance(machine));
        stop = false;
        return true;
    case 52: return WriteRegistry(status, machine, request, reply);
    case 59: {
        QByteArray unused;
        CNimBDUtil().SetWebConfig(Bytes(request, 0, kWebConfigBytes), unused);
        _DoPostProcess(reply, status, std::vector<uint8_t>(kWebConfigReply, 0), initial);
        return true;
    }
    case 100: return SetUserSetting(status, machine, request, reply);
    default: return NotHandled(status, machine, reply);
    }
}

bool CStateNimBDAuthorized::WriteRegistry(uint32_t& status, CAbstractStatemachine* machine,
                                          std::span<const uint8_t> request,
                                          std::vector<uint8_t>& reply)
{
    platform::ByteReader reader(request.data(), request.size());
    reader.Skip(4);
    const uint32_t rootKey = reader.ReadU32();
    const QString keyPath = CountedText(reader, kKeyPathChars);
    const QString valueName = CountedText(reader, kValueNameChars);
    const uint16_t type = reader.ReadU16();
    const uint16_t dataCount = reader.ReadU16();
    // The count is taken as characters here and handed on as the length in
    // bytes, as the tool sends it; never more than the state's buffer.
    const size_t characters = std::min<size_t>(dataCount, kValueDataChars);
    QByteArray value(static_cast<qsizetype>(characters * 2), '\0');
    reader.ReadBytes(value.data(), characters * 2);
    uint32_t error = 0;
    if (reader.Failed())
        error = ERROR_INVALID_DATA;
    else
        error = CNimBDUtil().SetRegistryValue(
            rootKey, keyPath, valueName, type,
            std::min<uint32_t>(dataCount, static_cast<uint32_t>(value.size())), value);
    platform::ByteWriter body;
    body.WriteU32(error != 0 ? 1 : 0);
    body.WriteU32(error);
    std::vector<uint8_t> record(kRegistryReply, 0);
    std::copy_n(body.Bytes().begin(), 8, record.begin() + kHeaderBytes);
    _DoPostProcess(reply, status, record, CStateNimBDInitial::Instance(machine));
    return true;
}

bool CStateNimBDAuthorized::SetUserSetting(uint32_t& status, CAbstractStatemachine* machine,
                                           std::span<const uint8_t> request,
                                           std::vector<uint8_t>& reply)
{
    const uint8_t mode = request.empty() ? 0 : request[0];
    if (mode != 1 && mode != 2)
        return NotHandled(status, machine, reply);
    const QByteArray value = Bytes(request, kSettingValueAt, mode == 1 ? 4 : kAliasBytes);
    const bool result = CNimBDUtil().SetEnvSetting(status, 0, mode == 1 ? 2 : 3, value);
    if (result && mode == 1) {
        platform::ByteReader keepAlive(value.constData(), static_cast<size_t>(value.size()));
        CEngineEnvSettings::CheckKeepAlive(keepAlive.ReadU32());
    }
    platform::ByteWriter record;
    record.WriteU16(CCommManager::GetInstance()->GetEngineState());
    record.WriteU32(status);
    record.WriteU16(0);
    record.WriteU8(mode);
    record.WriteU16(0);
    const auto bytes = record.Bytes();
    _DoPostProcess(reply, 0, std::vector<uint8_t>(bytes.begin(), bytes.end()),
                   CStateNimBDInitial::Instance(machine), true);
    return result;
}
