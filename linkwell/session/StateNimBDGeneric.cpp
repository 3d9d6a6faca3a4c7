/*
 * Gives the session states their common reply building: _DoPostProcess copies a record into the
 * reply, patches its first two words and names the next state, which the machine enters after
 * ProcessToken returns.
 */
#include "linkwell/session/StateNimBDGeneric.h"

#include "linkwell/services/CommManager.h"
#include "platform/ByteWriter.h"

namespace {

// Low byte first: 0x2001 is stored as 01 20. A buffer too short for both bytes is left as it is.
void StoreU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    if (bytes.size() < at + 2)
        return;
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

CStateNimBDGeneric::CStateNimBDGeneric(CAbstractStatemachine* machine, uint32_t stateId,
                                       const QString& name, uint32_t timeoutMs, bool timerEnabled)
    : CAbstractState(machine, timeoutMs)
{
    m_stateId = stateId;
    m_name = name;
    m_timerEnabled = timerEnabled;
}

void CStateNimBDGeneric::_MakeDefaultFrame(uint16_t, const uint8_t*, uint32_t,
                                           std::vector<uint8_t>& reply)
{
    reply.assign(kHeaderBytes, 0);
    StoreU16(reply, 0, CCommManager::GetInstance()->GetEngineState());
    StoreU16(reply, 2, kCodeHeld);
}

void CStateNimBDGeneric::_DoPostProcess(std::vector<uint8_t>& reply, uint32_t status,
                                        std::span<const uint8_t> record, CAbstractState* next,
                                        bool keepFirstWord)
{
    // The record must not be a view of reply itself, because assign overwrites what it would be
    // reading.
    reply.assign(record.begin(), record.end());
    // Only the upper half of status is sent: 0x20010000 puts 0x2001 at byte 2. A zero status keeps
    // the record's own bytes there.
    if (status != 0)
        StoreU16(reply, 2, static_cast<uint16_t>(status >> 16));
    if (!keepFirstWord)
        StoreU16(reply, 0, CCommManager::GetInstance()->GetEngineState());
    if (next)
        SetNextState(next);
}

std::vector<uint8_t> CStateNimBDGeneric::PathReply(const QString& path)
{
    platform::ByteWriter out;
    out.WriteUtf16(path);
    out.WriteU16(0);
    const auto bytes = out.Bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QString CStateNimBDGeneric::WideText(std::span<const uint8_t> bytes)
{
    QString text;
    // An odd last byte is ignored, and text ends at the first zero unit: 41 00 42 00 00 00 gives
    // "AB".
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}
