/*
 * Serialises a security section for a fixture. The scheme byte decides the shape of every level
 * record, so one section cannot mix devices with passwords. The bytes go straight to the caller's
 * writer, after whatever it already holds.
 */
#include "testsupport/SecurityBlockWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

void WriteCountedText(platform::ByteWriter& out, const QString& text)
{
    out.WriteU8(static_cast<uint8_t>(text.size()));
    out.WriteUtf16(text.left(255));
}

}  // namespace

void WriteSecuritySection(platform::ByteWriter& out, const SecuritySection& section)
{
    namespace sb = security_block;
    const uint8_t count = static_cast<uint8_t>(section.levels.size() & sb::kLevelCountMask);
    // Three levels with a scheme give 0x83. Without a scheme this byte is the whole section, even
    // if its count is not zero.
    out.WriteU8(static_cast<uint8_t>((section.withScheme ? sb::kHasScheme : 0) | count));
    if (!section.withScheme)
        return;
    out.WriteU8(section.scheme);
    for (const SecuritySection::Level& level : section.levels) {
        out.WriteU8(level.level);
        // The device bit wins over the user-id bit when both are set. A device size of 0 leaves
        // just the size byte, with no code after it.
        if (section.scheme & kSecurityDevice) {
            out.WriteU8(level.deviceSize);
            if (level.deviceSize != 0)
                WriteDeviceCode(out, level.device, level.deviceSize == security_block::kSizeInCode);
        } else if (section.scheme & kSecurityUserId) {
            WriteCountedText(out, level.password);
            WriteCountedText(out, level.userId);
        } else {
            WriteCountedText(out, level.password);
        }
        if (section.scheme & kSecurityTimeouts)
            out.WriteU32(level.timeout);
    }
    if (section.scheme & kSecurityUserKeypad)
        out.WriteU16(section.userKeypad);
}

}  // namespace testsupport
