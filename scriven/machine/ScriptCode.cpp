#include "scriven/machine/ScriptCode.h"

#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptOp.h"
#include "scriven/machine/ScriptRun.h"

#include <bit>
#include <cstring>

namespace {

constexpr size_t kFirstSlots = 64;

}  // namespace

CScriptCode::CScriptCode() : m_slots(kFirstSlots) {}

CScriptCode::~CScriptCode() = default;

size_t CScriptCode::OperandBytes(OperandLayout layout)
{
    switch (layout) {
    case OperandLayout::None: return 0;
    case OperandLayout::B: return 1;
    case OperandLayout::BB: return 2;
    case OperandLayout::W: return 4;
    case OperandLayout::BW: return 5;
    case OperandLayout::BWW: return 9;
    case OperandLayout::F: return 4;
    case OperandLayout::BBBWW: return 11;
    }
    return 0;
}

CScriptCode::Read CScriptCode::ReadInstruction(std::span<const uint8_t> code, int32_t pc,
                                               uint8_t& opcode, ScriptOperands& operands,
                                               int32_t& next)
{
    const size_t size = code.size();
    if (pc < 0 || size_t(pc) >= size)
        return Read::BadOpcode;
    const uint8_t* const base = code.data();
    size_t at = size_t(pc);
    if (base[at] >= STKMC::kOpcodeCount)
        return Read::BadOpcode;
    opcode = base[at++];
    // Every operand is read only after the whole instruction is known to lie
    // inside the file: an operand that runs past its end is damaged code.
    const OperandLayout layout = CScriptRun::At(opcode).layout;
    if (size - at < OperandBytes(layout))
        return Read::ShortOperands;
    const auto word = [&] {
        uint32_t v;
        std::memcpy(&v, base + at, 4);
        at += 4;
        return v;
    };
    switch (layout) {
    case OperandLayout::None:
        break;
    case OperandLayout::B:
        operands.b[0] = base[at++];
        break;
    case OperandLayout::BB:
        operands.b[0] = base[at++];
        operands.b[1] = base[at++];
        break;
    case OperandLayout::W:
        operands.w[0] = int32_t(word());
        break;
    case OperandLayout::BW:
        operands.b[0] = base[at++];
        operands.w[0] = int32_t(word());
        break;
    case OperandLayout::BWW:
        operands.b[0] = base[at++];
        operands.w[0] = int32_t(word());
        operands.w[1] = int32_t(word());
        break;
    case OperandLayout::F:
        operands.f = std::bit_cast<float>(word());
        break;
    case OperandLayout::BBBWW:
        for (uint8_t& b : operands.b)
            b = base[at++];
        operands.w[0] = int32_t(word());
        operands.w[1] = int32_t(word());
        break;
    }
    next = int32_t(at);
    return Read::Ok;
}

void CScriptCode::Reset(std::span<const uint8_t> code, const void* const* labels)
{
    m_code = code;
    m_labels = labels;
    if (m_count != 0) {
        for (Slot& slot : m_slots)
            slot = Slot{};
    }
    m_count = 0;
    m_decoded = 0;
    m_last = nullptr;
    m_unlinked.clear();
    m_unjumped.clear();
}

CScriptCode::Decoded* CScriptCode::NewEntry()
{
    const size_t chunk = m_count / kChunk;
    if (chunk == m_chunks.size())
        m_chunks.push_back(std::make_unique<Decoded[]>(kChunk));
    Decoded* d = &m_chunks[chunk][m_count % kChunk];
    *d = Decoded{};
    ++m_count;
    m_last = d;
    return d;
}

CScriptCode::Decoded* CScriptCode::NewDecoded()
{
    // An instruction in a chunk's last entry would have no entry after it.
    if (m_count % kChunk == kChunk - 1) {
        Decoded* const bridge = NewEntry();
        bridge->single = bridge->form = kFollow;
        bridge->follow = NewEntry();
        ++m_decoded;
        return bridge->follow;
    }
    ++m_decoded;
    return NewEntry();
}

bool CScriptCode::FallsThrough(Form form)
{
    return form != kHalt && form != kBranch && form != kReturn && form != kFetchFails;
}

bool CScriptCode::Jumps(Form form)
{
    switch (form) {
    case kBranch: case kBranchIfZero: case kBranchUnlessZero: case kKeepIfZero:
    case kKeepUnlessZero: case kCall:
        return true;
    default:
        return false;
    }
}

CScriptCode::Decoded* CScriptCode::DecodeFrom(int32_t pc)
{
    const size_t before = m_count;
    Decoded* const first = Find(pc);
    m_linked.clear();
    // Each run of instructions that fall through to the next is decoded
    // before any jump's target, so that it lies in order in memory. An
    // instruction is linked while it is the entry made last (Find queues at
    // most one new instruction, and it is linked next), so the entry after
    // it is still free when its follower was decoded before.
    for (;;) {
        while (!m_unlinked.empty()) {
            Decoded* d = m_unlinked.back();
            m_unlinked.pop_back();
            if (FallsThrough(d->single)) {
                const bool last = d == m_last;
                d->follow = Find(d->next);
                if (last && m_last == d) {
                    Decoded* const step = NewEntry();
                    step->single = step->form = kFollow;
                    step->follow = d->follow;
                }
            }
            if (Jumps(d->single))
                m_unjumped.push_back(d);
            m_linked.push_back(d);
        }
        if (m_unjumped.empty())
            break;
        Decoded* d = m_unjumped.back();
        m_unjumped.pop_back();
        d->jump = Find(d->operands.w[0]);
    }
    // A pair or a triple only where its instructions lie one after the other.
    // A pair's second instruction is linked by now, whichever came first.
    for (Decoded* d : m_linked) {
        if (d->follow != d + 1)
            continue;
        d->form = Paired(d->single, d->follow->single);
        if (d->form != d->single && d->follow->follow && d->follow->follow == d + 2)
            d->form = Branching(d->form, d->follow->follow->single);
    }
    // Then a local's value with the operator, or the literal comparison and
    // branch, that runs after it, a local's address with the device read and
    // the store after it, and a local stepped with the branch after it, now
    // that each of those has its form.
    for (Decoded* d : m_linked) {
        if (d->form == kLoadLocal && d->follow->follow == d + 2)
            d->form = WithLocal(d[2].form);
        else if (d->form == kAddress && d->follow == d + 1 && d[1].form == kReadDeviceAt &&
                 d[2].follow == d + 3 && d[3].single == kStoreLocal)
            d->form = kReadDeviceInto;
        else if ((d->form == kIncrementAt || d->form == kDecrementAt) && d[1].follow == d + 2 &&
                 d[2].single == kBranch)
            d->form = kStepAtBranch;
    }
    // And an address before a local's value that found nothing to run with.
    for (Decoded* d : m_linked) {
        if (d->form == kAddress && d->follow == d + 1 && d[1].form == kLoadLocal)
            d->form = kAddressLoadLocal;
    }
    for (size_t i = before; i < m_count; ++i) {
        Decoded* d = Entry(i);
        if (d->form == kFollow) {
            d->pc = d->follow->pc;
            d->next = d->follow->next;
        }
        if (m_labels)
            d->label = m_labels[d->form];
    }
    return first;
}

CScriptCode::Decoded* CScriptCode::Find(int32_t pc)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = Hash(pc) & mask;
    for (; m_slots[i].decoded; i = (i + 1) & mask) {
        if (m_slots[i].pc == pc)
            return m_slots[i].decoded;
    }
    Decoded* d = Decode(pc, i);
    m_unlinked.push_back(d);
    return d;
}

CScriptCode::Decoded* CScriptCode::Decode(int32_t pc, size_t slot)
{
    Decoded* d = NewDecoded();
    d->pc = pc;
    const Read read = ReadInstruction(m_code, pc, d->opcode, d->operands, d->next);
    d->single = d->form = read == Read::Ok ? FormOf(d->opcode, d->operands) : kFetchFails;
    m_slots[slot] = {pc, d};
    // At most half the slots full keeps the probes short.
    if (2 * m_decoded > m_slots.size())
        Grow();
    return d;
}

void CScriptCode::Grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.decoded)
            continue;
        size_t i = Hash(slot.pc) & mask;
        while (m_slots[i].decoded)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

// The quick forms cover what scripts do most: stack traffic, integer
// arithmetic and comparisons, branches, calls and single device values.
// Whatever needs more (floats, pointers but for their descriptors, globals,
// functions, output) keeps its handler.
CScriptCode::Form CScriptCode::FormOf(uint8_t opcode, const ScriptOperands& o)
{
    using Op = ScriptOp;
    switch (Op(opcode)) {
    case Op::NOP: return kNop;
    case Op::HLT: case Op::ERR: return kHalt;
    case Op::LIT: case Op::GAD: return kLiteral;
    case Op::ADR: return kAddress;
    case Op::DAD: return kDevicePush;
    case Op::MST: return kStackMark;
    case Op::DSP: return kShiftSP;
    case Op::FRT: return kDrop;
    case Op::VAL: return kLoad;
    case Op::VAT: return kLoadTemp;
    case Op::STA: return kStoreLocal;
    case Op::TTA: return kStoreTemp;
    case Op::ADD: return kAdd;
    case Op::SUB: return kSubtract;
    case Op::MUL: return kMultiply;
    case Op::DVD: return kDivide;
    case Op::MOD: return kRemainder;
    case Op::BAD: return kAnd;
    case Op::BEO: return kXor;
    case Op::BBR: return kOr;
    case Op::TLS: return kShiftLeft;
    case Op::TGT: return kShiftRight;
    case Op::EQL: return kEqual;
    case Op::NEQ: return kNotEqual;
    case Op::LSS: return kLess;
    case Op::GEQ: return kNotLess;
    case Op::GTR: return kGreater;
    case Op::LEQ: return kNotGreater;
    case Op::NOT: return kComplement;
    case Op::NEG: return kNegate;
    case Op::LNG: return kLogicalNot;
    // Only the plain form, which pops the cell's address; the others read
    // code before the instruction.
    case Op::PPP: case Op::MMM:
        if (o.b[1] != 0 || o.b[0] == kScriptTypeFloat)
            return kHandler;
        return Op(opcode) == Op::PPP ? kIncrementLocal : kDecrementLocal;
    case Op::BRN: return kBranch;
    case Op::BZE: return kBranchIfZero;
    case Op::BZN: return kBranchUnlessZero;
    case Op::BAN: return kKeepIfZero;
    case Op::BOR: return kKeepUnlessZero;
    case Op::CAL: return kCall;
    case Op::RET: return kReturn;
    case Op::VAD: return kReadDevice;
    case Op::DTA: return kWriteDevice;
    case Op::PSTR: return kPointerPush;
    default: return kHandler;
    }
}

// Pairs that scripts write all the time: a local's value (ADR, VAL), an
// operator with a literal (LIT, ADD), a local stepped (ADR, PPP), a device
// read (DAD, VAD) and an operator's result stored (ADD, STA).
CScriptCode::Form CScriptCode::Paired(Form first, Form second)
{
    switch (first) {
    case kAddress:
        switch (second) {
        case kLoad: return kLoadLocal;
        case kIncrementLocal: return kIncrementAt;
        case kDecrementLocal: return kDecrementAt;
        default: return first;
        }
    case kDevicePush:
        return second == kReadDevice ? kReadDeviceAt : first;
    case kLiteral:
        switch (second) {
#define SCRIPT_LITERAL_PAIR(name)                                                                  \
    case k##name:                                                                                 \
        return kLiteral##name;
            SCRIPT_CODE_OPERATORS(SCRIPT_LITERAL_PAIR)
#undef SCRIPT_LITERAL_PAIR
        default: return first;
        }
#define SCRIPT_STORE_PAIR(name)                                                                    \
    case k##name:                                                                                 \
        return second == kStoreLocal ? k##name##Store : first;
        SCRIPT_CODE_OPERATORS(SCRIPT_STORE_PAIR)
#undef SCRIPT_STORE_PAIR
    default:
        return first;
    }
}

CScriptCode::Form CScriptCode::Branching(Form pair, Form third)
{
    if (third == kStoreLocal) {
        switch (pair) {
#define SCRIPT_STORE_FORM(name)                                                                    \
    case kLiteral##name:                                                                          \
        return kLiteral##name##Store;
            SCRIPT_CODE_OPERATORS(SCRIPT_STORE_FORM)
#undef SCRIPT_STORE_FORM
        default: return pair;
        }
    }
    if (third != kBranchIfZero)
        return pair;
    switch (pair) {
    case kLiteralEqual: return kLiteralEqualBranch;
    case kLiteralNotEqual: return kLiteralNotEqualBranch;
    case kLiteralLess: return kLiteralLessBranch;
    case kLiteralNotLess: return kLiteralNotLessBranch;
    case kLiteralGreater: return kLiteralGreaterBranch;
    case kLiteralNotGreater: return kLiteralNotGreaterBranch;
    default: return pair;
    }
}

CScriptCode::Form CScriptCode::WithLocal(Form next)
{
    switch (next) {
#define SCRIPT_LOCAL_FORM(name)                                                                    \
    case k##name:                                                                                 \
        return kLocal##name;
        SCRIPT_CODE_OPERATORS(SCRIPT_LOCAL_FORM)
    // The local's value takes the operator; the STA runs on its own.
#define SCRIPT_LOCAL_STORED_FORM(name)                                                             \
    case k##name##Store:                                                                          \
        return kLocal##name;
        SCRIPT_CODE_OPERATORS(SCRIPT_LOCAL_STORED_FORM)
#undef SCRIPT_LOCAL_STORED_FORM
#define SCRIPT_LOCAL_LITERAL_FORM(name) SCRIPT_LOCAL_FORM(Literal##name)
        SCRIPT_CODE_OPERATORS(SCRIPT_LOCAL_LITERAL_FORM)
#undef SCRIPT_LOCAL_LITERAL_FORM
        SCRIPT_LOCAL_FORM(LiteralEqualBranch)
        SCRIPT_LOCAL_FORM(LiteralNotEqualBranch)
        SCRIPT_LOCAL_FORM(LiteralLessBranch)
        SCRIPT_LOCAL_FORM(LiteralNotLessBranch)
        SCRIPT_LOCAL_FORM(LiteralGreaterBranch)
        SCRIPT_LOCAL_FORM(LiteralNotGreaterBranch)
#undef SCRIPT_LOCAL_FORM
    default: return kLoadLocal;
    }
}
