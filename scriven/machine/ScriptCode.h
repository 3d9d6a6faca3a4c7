#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// How an instruction's operands follow its opcode byte: b an unsigned byte,
// w a 32-bit signed word, f an IEEE single float, all little-endian.
enum class OperandLayout : uint8_t { None, B, BB, W, BW, BWW, F, BBBWW };

// The value types an instruction's type operand names where it matters.
inline constexpr int32_t kScriptTypeBool = 1;
inline constexpr int32_t kScriptTypeFloat = 8;

// The operands of one instruction, as fetched.
struct ScriptOperands {
    uint8_t b[3] = {0, 0, 0};
    int32_t w[2] = {0, 0};
    float f = 0.0f;
};

// The integer operators with a quick form, alone and after a literal.
#define SCRIPT_CODE_OPERATORS(X)                                                                \
    X(Add) X(Subtract) X(Multiply) X(And) X(Xor) X(Or) X(Equal) X(NotEqual) X(Less) X(NotLess) \
    X(Greater) X(NotGreater)

// What the loop does with an instruction: one of its own quick forms, chosen
// by the opcode and, where they matter, the operands; or the instruction's
// handler (Handler), or the failure of a fetch (FetchFails). The forms after
// ReadDevice run an instruction together with the one that follows it
// (LoadLocal an ADR and its VAL, LiteralAdd a LIT and its ADD, ...), and the
// Branch forms a literal, its comparison and the BZE after it (the test of
// an if or a loop). The Local forms run a local's value (LoadLocal) with the
// operator after it, with a literal and its operator, or with a literal's
// comparison and the BZE after that.
// ReadDeviceInto is a local's address, a device read (ReadDeviceAt) and the
// STA that stores the value there; StepAtBranch a local stepped (IncrementAt
// or DecrementAt) and the BRN after it; AddressLoadLocal a local's address
// and a local's value (LoadLocal) after it, as an assignment starts; the
// Store forms an operator, or a literal and its operator, and the STA after
// them, as one ends.
// Follow is no instruction of the script: it stands where
// an instruction's follower could not be laid right after it, and steps on to
// that follower without counting as a step. One list, so the loop's table of
// forms cannot fall out of step with the names.
#define SCRIPT_CODE_FORMS(X)                                                                    \
    X(Handler) X(FetchFails) X(Follow) X(Nop) X(Halt) X(Literal) X(Address) X(DevicePush)     \
    X(StackMark)                                                                               \
    X(ShiftSP) X(Drop) X(Load) X(LoadTemp) X(StoreLocal) X(StoreTemp) X(Divide) X(Remainder)  \
    X(ShiftLeft) X(ShiftRight) X(Complement) X(Negate) X(LogicalNot) X(IncrementLocal)        \
    X(DecrementLocal) X(Branch) X(BranchIfZero) X(BranchUnlessZero) X(KeepIfZero)             \
    X(KeepUnlessZero) X(Call) X(Return) X(ReadDevice) X(WriteDevice) X(PointerPush)           \
    SCRIPT_CODE_OPERATORS(X)                                                                  \
    X(LoadLocal) X(IncrementAt) X(DecrementAt) X(ReadDeviceAt)                                \
    X(LiteralAdd) X(LiteralSubtract) X(LiteralMultiply) X(LiteralAnd) X(LiteralXor)          \
    X(LiteralOr) X(LiteralEqual) X(LiteralNotEqual) X(LiteralLess) X(LiteralNotLess)         \
    X(LiteralGreater) X(LiteralNotGreater)                                                     \
    X(LiteralEqualBranch) X(LiteralNotEqualBranch) X(LiteralLessBranch)                       \
    X(LiteralNotLessBranch) X(LiteralGreaterBranch) X(LiteralNotGreaterBranch)                \
    X(LocalAdd) X(LocalSubtract) X(LocalMultiply) X(LocalAnd) X(LocalXor) X(LocalOr)          \
    X(LocalEqual) X(LocalNotEqual) X(LocalLess) X(LocalNotLess) X(LocalGreater)               \
    X(LocalNotGreater)                                                                         \
    X(LocalLiteralEqualBranch) X(LocalLiteralNotEqualBranch) X(LocalLiteralLessBranch)       \
    X(LocalLiteralNotLessBranch) X(LocalLiteralGreaterBranch) X(LocalLiteralNotGreaterBranch) \
    X(LocalLiteralAdd) X(LocalLiteralSubtract) X(LocalLiteralMultiply) X(LocalLiteralAnd)     \
    X(LocalLiteralXor) X(LocalLiteralOr) X(LocalLiteralEqual) X(LocalLiteralNotEqual)         \
    X(LocalLiteralLess) X(LocalLiteralNotLess) X(LocalLiteralGreater)                         \
    X(LocalLiteralNotGreater) X(ReadDeviceInto) X(StepAtBranch) X(AddressLoadLocal)         \
    X(LiteralAddStore) X(LiteralSubtractStore) X(LiteralMultiplyStore) X(LiteralAndStore)     \
    X(LiteralXorStore) X(LiteralOrStore) X(LiteralEqualStore) X(LiteralNotEqualStore)         \
    X(LiteralLessStore) X(LiteralNotLessStore) X(LiteralGreaterStore)                         \
    X(LiteralNotGreaterStore) X(AddStore) X(SubtractStore) X(MultiplyStore) X(AndStore)      \
    X(XorStore) X(OrStore) X(EqualStore) X(NotEqualStore) X(LessStore) X(NotLessStore)        \
    X(GreaterStore) X(NotGreaterStore)

// The instructions of one run, each decoded once from the byte code: opcode
// and operands read, the byte offset after it known, and linked to the
// instruction that follows it and to the one its branch or call goes to. When
// the run first reaches a byte offset, everything the code there can reach
// without a return is decoded and linked with it; the run then steps from
// decoded instruction to decoded instruction without reading the code bytes
// again. A position the machine cannot fetch from (outside the file, an
// unknown opcode, operands past the end) decodes too, as a step that fails the
// way the fetch does, so a run's behaviour does not depend on what was decoded.
//
// A program is not decoded whole up front because any byte offset may be a
// target (a return reads its offset from the stack, which a script can
// write), and a fault in code that never runs must not stop a script that
// would not reach it.
class CScriptCode {
public:
    enum Form : uint8_t {
#define SCRIPT_FORM_ENUM(name) k##name,
        SCRIPT_CODE_FORMS(SCRIPT_FORM_ENUM)
#undef SCRIPT_FORM_ENUM
        kFormCount
    };

    struct Decoded {
        ScriptOperands operands;
        int32_t pc = 0;    // the opcode's byte offset
        int32_t next = 0;  // the byte offset after the operands
        Decoded* follow = nullptr;  // at `next`, unless the instruction never goes on there
        Decoded* jump = nullptr;    // the target of a branch or call
        const void* label = nullptr;  // where the loop runs `form`, when it gave its labels
        void* device = nullptr;  // the loop's own: the device a DAD names, once it resolved it
        uint8_t opcode = 0;
        Form single = kHandler;  // the instruction's form alone
        Form form = kHandler;    // the form the loop runs: single, or paired with `follow`
    };

    // What reading one instruction found.
    enum class Read : uint8_t { Ok, BadOpcode, ShortOperands };
    // Reads the instruction at `pc` of the code: its opcode (also when only
    // its operands fail), operands and the byte offset after it.
    static Read ReadInstruction(std::span<const uint8_t> code, int32_t pc, uint8_t& opcode,
                                ScriptOperands& operands, int32_t& next);
    static size_t OperandBytes(OperandLayout layout);

    CScriptCode();
    ~CScriptCode();
    CScriptCode(const CScriptCode&) = delete;
    CScriptCode& operator=(const CScriptCode&) = delete;

    // Forgets every decoded instruction and takes the code of the next run.
    // A loop that jumps to labels gives the address of each form's code, by
    // form, and finds it in every decoded instruction.
    void Reset(std::span<const uint8_t> code, const void* const* labels = nullptr);

    // The decoded instruction at byte offset `pc`, decoded now with all it
    // reaches if the run has not been there before. The address stays valid
    // until the next Reset.
    Decoded* At(int32_t pc)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Hash(pc) & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.decoded)
                return DecodeFrom(pc);
            if (slot.pc == pc)
                return slot.decoded;
        }
    }
    // Whether the loop may go on to `follow`, and whether `jump` is set.
    static bool FallsThrough(Form form);
    static bool Jumps(Form form);

    // How many instructions the run has decoded (Follow entries aside).
    size_t DecodedCount() const { return m_decoded; }

private:
    struct Slot {
        int32_t pc = 0;
        Decoded* decoded = nullptr;
    };
    static constexpr size_t kChunk = 256;

    static size_t Hash(int32_t pc)
    {
        const uint32_t h = uint32_t(pc) * 0x9E3779B1u;
        return h ^ (h >> 16);
    }
    Decoded* DecodeFrom(int32_t pc);
    // The instruction at `pc`, decoded and queued for linking when new.
    Decoded* Find(int32_t pc);
    Decoded* Decode(int32_t pc, size_t slot);
    // The next entry in memory, for an instruction: never a chunk's last
    // entry, which becomes a Follow to the next chunk's first.
    Decoded* NewDecoded();
    // The next entry in memory, whichever it is.
    Decoded* NewEntry();
    Decoded* Entry(size_t index) { return &m_chunks[index / kChunk][index % kChunk]; }
    void Grow();
    static Form FormOf(uint8_t opcode, const ScriptOperands& operands);
    static Form Paired(Form first, Form second);
    // The form of a literal's operator followed by a BZE (comparisons) or an
    // STA, else `pair`.
    static Form Branching(Form pair, Form third);
    // The form of a local's value followed by what runs as `next`, else LoadLocal.
    static Form WithLocal(Form next);

    std::span<const uint8_t> m_code;
    const void* const* m_labels = nullptr;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<Decoded[]>> m_chunks;
    std::vector<Decoded*> m_unlinked;
    std::vector<Decoded*> m_linked;  // linked by the current DecodeFrom
    std::vector<Decoded*> m_unjumped;  // linked but for their jumps
    size_t m_count = 0;    // entries, Follow entries included
    size_t m_decoded = 0;  // instructions
    Decoded* m_last = nullptr;  // the entry made last
};
