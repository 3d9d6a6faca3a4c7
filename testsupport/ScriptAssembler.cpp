/*
 * Assembles script byte code for tests through chained calls that append to one code buffer.
 * Script and Label record positions in that buffer, while To and Call leave four zero bytes and a
 * fixup naming the label. The entry table grows with each script and lies before the code, so
 * Build resolves the offsets last, patches a copy of the code and joins the two. Offsets asked for
 * earlier change when another script is added.
 */
#include "testsupport/ScriptAssembler.h"

#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ProjectFiles.h"

#include <bit>

namespace testsupport {

namespace {
constexpr int32_t kHead = 8;
// One table entry as Build writes it: 2 + 10 + 4 + 1 bytes.
constexpr int32_t kEntry = 17;
}  // namespace

ScriptAssembler& ScriptAssembler::Script(uint16_t key)
{
    m_scripts.emplace_back(key, size_t(m_code.size()));
    return *this;
}

ScriptAssembler& ScriptAssembler::Label(const std::string& name)
{
    // A repeated name replaces the earlier position, even for jumps already added, because labels
    // are looked up in Build.
    m_labels[name] = size_t(m_code.size());
    return *this;
}

// Appends the low byte first: 0x12345678 becomes 78 56 34 12.
void ScriptAssembler::I32(int32_t v)
{
    for (int i = 0; i < 4; ++i)
        U8(uint8_t(uint32_t(v) >> (8 * i)));
}

ScriptAssembler& ScriptAssembler::Op(ScriptOp op)
{
    U8(uint8_t(op));
    return *this;
}

ScriptAssembler& ScriptAssembler::B(ScriptOp op, uint8_t b)
{
    U8(uint8_t(op));
    U8(b);
    return *this;
}

ScriptAssembler& ScriptAssembler::BB(ScriptOp op, uint8_t b1, uint8_t b2)
{
    U8(uint8_t(op));
    U8(b1);
    U8(b2);
    return *this;
}

ScriptAssembler& ScriptAssembler::W(ScriptOp op, int32_t w)
{
    U8(uint8_t(op));
    I32(w);
    return *this;
}

ScriptAssembler& ScriptAssembler::BW(ScriptOp op, uint8_t b, int32_t w)
{
    U8(uint8_t(op));
    U8(b);
    I32(w);
    return *this;
}

ScriptAssembler& ScriptAssembler::BBBWW(ScriptOp op, uint8_t b1, uint8_t b2, uint8_t b3, int32_t w1, int32_t w2)
{
    U8(uint8_t(op));
    U8(b1);
    U8(b2);
    U8(b3);
    I32(w1);
    I32(w2);
    return *this;
}

ScriptAssembler& ScriptAssembler::To(ScriptOp op, const std::string& label)
{
    U8(uint8_t(op));
    // Taken after the opcode, so that it points at the placeholder. The label may be defined
    // later.
    m_fixups.push_back({size_t(m_code.size()), label});
    I32(0);
    return *this;
}

ScriptAssembler& ScriptAssembler::Flit(float value)
{
    // Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000.
    return W(ScriptOp::FLIT, std::bit_cast<int32_t>(value));
}

ScriptAssembler& ScriptAssembler::Dad(uint8_t kind, const CDeviceInfo& device)
{
    U8(uint8_t(ScriptOp::DAD));
    U8(kind);
    platform::ByteWriter code;
    WriteDeviceCode(code, device, false);
    m_code.append(code.Data());
    return *this;
}

ScriptAssembler& ScriptAssembler::Call(const std::string& label)
{
    U8(uint8_t(ScriptOp::CAL));
    U8(0);
    // The zero byte above comes before the offset, so the position is taken after it.
    m_fixups.push_back({size_t(m_code.size()), label});
    I32(0);
    return *this;
}

ScriptAssembler& ScriptAssembler::Bytes(const QByteArray& bytes)
{
    m_code.append(bytes);
    return *this;
}

int32_t ScriptAssembler::CodeStart() const
{
    return kHead + kEntry * int32_t(m_scripts.size());
}

int32_t ScriptAssembler::OffsetOf(const std::string& label) const
{
    const auto found = m_labels.find(label);
    // Real offsets start at 8, so -1 is free to mean an unknown label. With two scripts, code
    // position 5 gives 8 + 34 + 5 = 47.
    return found == m_labels.end() ? -1 : CodeStart() + int32_t(found->second);
}

QByteArray ScriptAssembler::Build() const
{
    QByteArray code = m_code;
    for (const Fixup& fixup : m_fixups) {
        const int32_t target = OffsetOf(fixup.label);
        // One undefined label makes the whole result an empty array.
        if (target < 0)
            return {};
        for (int i = 0; i < 4; ++i)
            code[qsizetype(fixup.at) + i] = char(uint32_t(target) >> (8 * i));
    }
    platform::ByteWriter table;
    for (const auto& [key, start] : m_scripts) {
        table.WriteU16(key);
        table.WriteZeros(10);
        table.WriteU32(uint32_t(CodeStart() + int32_t(start)));
        table.WriteZeros(1);
    }
    return WriteScriptFile(uint16_t(m_scripts.size()), table.Data() + code);
}

}  // namespace testsupport
