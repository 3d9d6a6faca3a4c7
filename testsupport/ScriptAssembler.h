#pragma once

#include "include/DeviceInfo.h"
#include "scriven/machine/ScriptOp.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Writes script.dat from instructions: the 8-byte head, one 17-byte table
// entry per script, then the byte code. Branch, call and trap targets are
// labels, resolved to byte offsets from the start of the file; device
// operands are written as the project's 8-byte device codes.
//
//   ScriptAssembler a;
//   a.Script(7).Lit(2).Op(ScriptOp::HLT);
//   QByteArray file = a.Build();
class ScriptAssembler {
public:
    // The next instruction is the first of the script of `key`.
    ScriptAssembler& Script(uint16_t key);
    // The next instruction's position.
    ScriptAssembler& Label(const std::string& name);

    // One instruction by its operand layout.
    ScriptAssembler& Op(ScriptOp op);
    ScriptAssembler& B(ScriptOp op, uint8_t b);
    ScriptAssembler& BB(ScriptOp op, uint8_t b1, uint8_t b2);
    ScriptAssembler& W(ScriptOp op, int32_t w);
    ScriptAssembler& BW(ScriptOp op, uint8_t b, int32_t w);
    ScriptAssembler& BBBWW(ScriptOp op, uint8_t b1, uint8_t b2, uint8_t b3, int32_t w1, int32_t w2);
    // A w operand that is a label's offset (BRN, BZE, ..., ERS).
    ScriptAssembler& To(ScriptOp op, const std::string& label);

    // Shorthands for the common ones.
    ScriptAssembler& Lit(int32_t value) { return W(ScriptOp::LIT, value); }
    ScriptAssembler& Flit(float value);
    ScriptAssembler& Adr(int32_t offset) { return BW(ScriptOp::ADR, 0, offset); }
    ScriptAssembler& Gad(int32_t address) { return BW(ScriptOp::GAD, 0, address); }
    ScriptAssembler& Dad(uint8_t kind, const CDeviceInfo& device);
    ScriptAssembler& Call(const std::string& label);
    ScriptAssembler& Ret(int32_t keep) { return BW(ScriptOp::RET, 0, keep); }
    // Raw bytes, for damaged code.
    ScriptAssembler& Bytes(const QByteArray& bytes);

    // The file offset a label will have (known only once every script is
    // declared), and the whole file. Build fails (returns empty) on an
    // undefined label.
    int32_t OffsetOf(const std::string& label) const;
    QByteArray Build() const;

private:
    struct Fixup {
        size_t at;
        std::string label;
    };
    int32_t CodeStart() const;
    void U8(uint8_t v) { m_code.append(char(v)); }
    void I32(int32_t v);

    QByteArray m_code;
    std::vector<std::pair<uint16_t, size_t>> m_scripts;
    std::map<std::string, size_t> m_labels;
    std::vector<Fixup> m_fixups;
};

}  // namespace testsupport
