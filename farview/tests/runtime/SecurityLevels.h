#pragma once

#include "kernit/security/SecurityManager.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "testsupport/SecurityBlockWriter.h"

// Makes the security manager and gives it the section as a project's
// security block does; false when it refuses the block.
inline bool LoadSecuritySection(const testsupport::SecuritySection& section)
{
    platform::ByteWriter out;
    testsupport::WriteSecuritySection(out, section);
    const QByteArray bytes = out.Take();
    platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
    const uint8_t head = in.ReadU8();
    CSecurityManager* security = CSecurityManager::Instance();
    security->Init();
    return security->ParseSecurityInfo(head & 0x80, head & 0x7F, in) > 0;
}
