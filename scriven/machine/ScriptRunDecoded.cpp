#include "scriven/machine/ScriptRun.h"

#include <algorithm>
#include <span>

// The loop over decoded instructions. The machine's registers live in locals
// while quick forms run and go back to the machine before anything else
// looks at them: a handler, the clock and step checks, a trap, the run's end.
// The device forms keep the internal memory's lock over their run in the
// same way and give it back at those same points, so it is held only while
// quick forms run: at most one window between checks, and not even that
// once another thread wants it.
//
// A quick form does only what its handler would do when every check passes;
// where one would fail (a cell off the stack or needing it to grow, too few
// words, a division by zero, a call too deep) it changes nothing and leaves
// the instruction to its handler, which fails or grows exactly as before.
// The clock is looked at after the same instructions as in the fetching loop
// and the step bound stops the run after the same count, so the two loops
// cannot be told apart by what a script sees.

int32_t CScriptRun::StepsBeforeCheck(uint64_t limit) const
{
    uint64_t steps = uint64_t(kClockEvery - m_sinceClock);
    if (limit != 0)
        steps = std::min(steps, limit - m_steps);
    return int32_t(steps);
}

// Jumps to labels where the compiler has them (GCC, Clang), a switch
// elsewhere or when built with SCRIPT_SWITCH_DISPATCH.
#if defined(__GNUC__) && !defined(SCRIPT_SWITCH_DISPATCH)
#define SCRIPT_COMPUTED_GOTO 1
#else
#define SCRIPT_COMPUTED_GOTO 0
#endif

void CScriptRun::ExecuteDecoded()
{
    using Decoded = CScriptCode::Decoded;
#if SCRIPT_COMPUTED_GOTO
    // Each decoded instruction holds the address of its form's code.
    static const void* const kForms[] = {
#define SCRIPT_FORM_LABEL(name) &&form##name,
        SCRIPT_CODE_FORMS(SCRIPT_FORM_LABEL)
#undef SCRIPT_FORM_LABEL
    };
    static_assert(std::size(kForms) == CScriptCode::kFormCount);
#define DISPATCH() goto* d->label
#else
    const void* const* const kForms = nullptr;
#define DISPATCH() goto dispatch
#endif
    CScriptCode& code = m.DecodedCode();
    code.Reset(std::span<const uint8_t>(m.m_pCodeBase, m.m_nCodeSize), kForms);
    const uint64_t limit = STKMC::t_stepLimit.load();
    // The monitored loop treats a return to the outermost level as an error.
    const int returnFloor = m_direct ? 1 : 2;
    m_steps = 0;

    // Registers held 64 bits wide, so that indexing needs no widening; they
    // keep the machine's 32-bit values all the same.
    int64_t sp = 0, bp = 0, mp = 0;
    int level = 0;
    int32_t* st = nullptr;
    int64_t size = 0;
    const auto load = [&] {
        sp = m.m_nSP;
        bp = m.m_nBP;
        mp = m.m_nMP;
        level = m_callLevel;
        st = m.m_stack.data();
        size = m.m_nStackSize;
    };
    const auto store = [&] {
        m_hold.Release();
        m.m_nSP = int32_t(sp);
        m.m_nBP = int32_t(bp);
        m.m_nMP = int32_t(mp);
        m_callLevel = level;
    };
    // Whether a cell is on the stack as it is.
    const auto on = [&](int64_t index) { return uint64_t(index) < uint64_t(size); };
    // Whether the top `words` cells are there to pop: words <= sp <= size.
    const auto has = [&](int words) {
        return uint64_t(int64_t(sp) - words) <= uint64_t(size - words);
    };
    // The same with room for a push above them: words <= sp < size.
    const auto room = [&](int words) {
        return uint64_t(int64_t(sp) - words) < uint64_t(size - words);
    };
    // The value a local's address and a VAL push at sp, for a cell on the
    // stack: the address pushed first is the value read when it is the cell.
#define LOCAL_VALUE(cell) ((cell) == sp ? int32_t(cell) : st[cell])

    // The DAD that pushed a device last: a VAD or DTA whose device words are
    // still its operands takes the device it keeps, without a look-up.
    Decoded* pushed = nullptr;
    const auto DeviceAt = [&](int64_t at) -> const KnownDevice& {
        if (pushed && st[at] == pushed->operands.b[0] && st[at + 1] == pushed->operands.w[0] &&
            st[at + 2] == pushed->operands.w[1])
            return DecodedDevice(*pushed);
        return CachedDevice(st[at], st[at + 1], st[at + 2]);
    };

    Decoded* d = code.At(m.m_nPC);
    // The instruction after each level's call, as a hint for its return: a
    // return usually comes back there, and is then spared the look-up. Only
    // a hint: the return goes where its frame says, found by its offset when
    // the two differ.
    Decoded* returns[STKMC::kCallLevels] = {};
    int32_t budget = 0;  // instructions still to run before the next check
    load();

    // `steps` more instructions ran, the last of them `last`; on to `n`, past
    // the checks when they are due.
#define ADVANCE(steps, last, n)                                                                   \
    do {                                                                                          \
        Decoded* const n_ = (n);                                                                  \
        budget -= (steps);                                                                        \
        if (budget == 0) {                                                                        \
            m_opcodePC = (last)->pc;                                                              \
            d = n_;                                                                               \
            goto checks;                                                                          \
        }                                                                                         \
        d = n_;                                                                                   \
        DISPATCH();                                                                               \
    } while (0)
    // On `steps` instructions that lie one after the other, the last of them
    // right before the one it goes on to.
#define STEP_ON(steps)                                                                            \
    do {                                                                                          \
        d += (steps);                                                                             \
        budget -= (steps);                                                                        \
        if (budget == 0) {                                                                        \
            m_opcodePC = (d - 1)->pc;                                                             \
            goto checks;                                                                          \
        }                                                                                         \
        DISPATCH();                                                                               \
    } while (0)
    // A device access that may have waited for its device ends the window,
    // so the clock is looked at before the next instruction; one that
    // reached only this process's memory goes on as any other.
#define CONTINUE_LOOKING(steps)                                                                   \
    do {                                                                                          \
        if (!m_clockDue)                                                                          \
            STEP_ON(steps);                                                                       \
        d += (steps);                                                                             \
        budget -= (steps);                                                                        \
        m_window -= budget;                                                                       \
        budget = 0;                                                                               \
        m_opcodePC = (d - 1)->pc;                                                                 \
        goto checks;                                                                              \
    } while (0)
#define CONTINUE_AT(n) ADVANCE(1, d, n)
    // On to the next instruction: the entry after in memory (see CScriptCode),
    // so the processor need not wait for a pointer to it.
#define CONTINUE() STEP_ON(1)
    // A pair ran: on after its second instruction, which lies right after it.
#define CONTINUE_PAIR() STEP_ON(2)
#define JUMP_IF(taken) CONTINUE_AT((taken) ? d->jump : d->follow)
    // `left` takes the operator's result; `l` and `r` are the operands unsigned.
#define APPLY(expression)                                                                         \
    do {                                                                                          \
        const uint32_t l = uint32_t(left), r = uint32_t(right);                                   \
        (void)l, (void)r;                                                                         \
        left = int32_t(expression);                                                               \
    } while (0)
    // The cell of a local whose offset an entry's word gives.
#define LOCAL_CELL(entry) int32_t(uint32_t(bp) + uint32_t((entry).operands.w[0]))
#define BINARY(expression)                                                                        \
    do {                                                                                          \
        if (!has(2))                                                                              \
            goto formHandler;                                                                     \
        const int32_t right = st[sp - 1];                                                         \
        int32_t& left = st[sp - 2];                                                               \
        APPLY(expression);                                                                        \
        --sp;                                                                                     \
        CONTINUE();                                                                               \
    } while (0)
    // A literal and the operator after it: the literal's cell keeps it above
    // the stack, as the two instructions leave it.
#define LITERAL_BINARY(expression)                                                                \
    do {                                                                                          \
        if (budget < 2 || !room(1))                                                               \
            goto formLiteral;                                                                     \
        const int32_t right = st[sp] = d->operands.w[0];                                          \
        int32_t& left = st[sp - 1];                                                               \
        APPLY(expression);                                                                        \
        CONTINUE_PAIR();                                                                          \
    } while (0)
    // A literal, its comparison and the BZE after it: the literal's cell and
    // the comparison's stay above the stack, as the three instructions leave
    // them. Each way goes on by a jump of its own rather than one jump to a
    // chosen instruction, so the processor predicts the way taken and need
    // not wait for the comparison before it reads the next instruction.
#define LITERAL_BRANCH(expression)                                                                \
    do {                                                                                          \
        if (budget < 3 || !room(1))                                                               \
            goto formLiteral;                                                                     \
        const int32_t right = st[sp] = d->operands.w[0];                                          \
        int32_t& left = st[sp - 1];                                                               \
        left = int32_t(expression);                                                               \
        --sp;                                                                                     \
        if (left == 0)                                                                            \
            ADVANCE(3, d + 2, d[2].jump);                                                         \
        STEP_ON(3);                                                                               \
    } while (0)
    // A local's value (ADR, VAL) and the operator after it: the value's cell
    // keeps it above the stack, as the three instructions leave it.
#define LOCAL_BINARY(expression)                                                                  \
    do {                                                                                          \
        const int64_t cell = LOCAL_CELL(*d);                                                      \
        if (budget < 3 || !room(1) || !on(cell))                                                  \
            goto formLoadLocal;                                                                   \
        const int32_t right = st[sp] = LOCAL_VALUE(cell);                                         \
        int32_t& left = st[sp - 1];                                                               \
        APPLY(expression);                                                                        \
        STEP_ON(3);                                                                               \
    } while (0)
    // A local's value, a literal, their comparison and the BZE after it: the
    // value's cell holds the comparison and the literal's cell the literal,
    // as the five instructions leave them.
#define LOCAL_LITERAL_BRANCH(expression)                                                          \
    do {                                                                                          \
        const int64_t cell = LOCAL_CELL(*d);                                                      \
        if (budget < 5 || sp < 0 || !on(sp + 1) || !on(cell))                                     \
            goto formLoadLocal;                                                                   \
        const int32_t left = LOCAL_VALUE(cell);                                                   \
        const int32_t right = st[sp + 1] = d[2].operands.w[0];                                    \
        const bool holds = (expression);                                                          \
        st[sp] = holds;                                                                           \
        if (!holds)                                                                               \
            ADVANCE(5, d + 4, d[4].jump);                                                         \
        STEP_ON(5);                                                                               \
    } while (0)
    // A local's value, a literal and the operator after them: the literal's
    // cell keeps it above the stack, as the four instructions leave it.
#define LOCAL_LITERAL_BINARY(expression)                                                          \
    do {                                                                                          \
        const int64_t cell = LOCAL_CELL(*d);                                                      \
        if (budget < 4 || sp < 0 || !on(sp + 1) || !on(cell))                                     \
            goto formLoadLocal;                                                                   \
        int32_t& left = st[sp];                                                                   \
        left = LOCAL_VALUE(cell);                                                                 \
        const int32_t right = st[sp + 1] = d[2].operands.w[0];                                    \
        APPLY(expression);                                                                        \
        ++sp;                                                                                     \
        STEP_ON(4);                                                                               \
    } while (0)
    // A literal, its operator and the STA after them: the literal's cell and
    // the result's keep them above the stack, as the three instructions
    // leave them.
#define LITERAL_STORE(name, expression)                                                           \
    do {                                                                                          \
        if (budget < 3 || sp < 2 || !on(sp) || !on(st[sp - 2]))                                   \
            goto formLiteral##name;                                                               \
        const int32_t right = st[sp] = d->operands.w[0];                                          \
        int32_t& left = st[sp - 1];                                                               \
        APPLY(expression);                                                                        \
        st[st[sp - 2]] = d[2].operands.b[0] == kScriptTypeBool ? left != 0 : left;                \
        sp -= 2;                                                                                  \
        STEP_ON(3);                                                                               \
    } while (0)
    // An operator and the STA after it: the operands' cells keep the result
    // and the right operand, as the two instructions leave them.
#define BINARY_STORE(name, expression)                                                            \
    do {                                                                                          \
        if (budget < 2 || !has(3) || !on(st[sp - 3]))                                             \
            goto form##name;                                                                      \
        const int32_t right = st[sp - 1];                                                         \
        int32_t& left = st[sp - 2];                                                               \
        APPLY(expression);                                                                        \
        st[st[sp - 3]] = d[1].operands.b[0] == kScriptTypeBool ? left != 0 : left;                \
        sp -= 3;                                                                                  \
        STEP_ON(2);                                                                               \
    } while (0)
#define OPERATOR(name, expression)                                                                \
    form##name : BINARY(expression);                                                              \
    form##name##Store : BINARY_STORE(name, expression);                                           \
    formLiteral##name : LITERAL_BINARY(expression);                                               \
    formLiteral##name##Store : LITERAL_STORE(name, expression);                                   \
    formLocal##name : LOCAL_BINARY(expression);                                                   \
    formLocalLiteral##name : LOCAL_LITERAL_BINARY(expression)
#define UNARY(expression)                                                                         \
    do {                                                                                          \
        if (!has(1))                                                                              \
            goto formHandler;                                                                     \
        int32_t& top = st[sp - 1];                                                                \
        top = int32_t(expression);                                                                \
        CONTINUE();                                                                               \
    } while (0)
#define PUSH(value)                                                                               \
    do {                                                                                          \
        if (!on(sp))                                                                              \
            goto formHandler;                                                                     \
        st[sp++] = (value);                                                                       \
        CONTINUE();                                                                               \
    } while (0)

open:
    if (limit != 0 && m_steps >= limit) {
        m.m_nErrorCode = STKMC::ERR_WATCHDOG;
        store();
        return;
    }
    m_window = budget = StepsBeforeCheck(limit);
    DISPATCH();

#if !SCRIPT_COMPUTED_GOTO
dispatch:
    switch (d->form) {
#define SCRIPT_FORM_CASE(name)                                                                    \
    case CScriptCode::k##name:                                                                    \
        goto form##name;
        SCRIPT_CODE_FORMS(SCRIPT_FORM_CASE)
#undef SCRIPT_FORM_CASE
    default:
        goto formHandler;
    }
#endif

    // The window's instructions all ran quickly: the same checks as after
    // any instruction, the last one counted by the watchdog's own step.
checks:
    store();
    m.m_nPC = d->pc;
    m_steps += uint64_t(m_window);
    m_sinceClock += m_window - 1;
    CheckWatchdog();
    CatchError();
    if (m.m_nErrorCode != STKMC::ERR_RUNNING)
        return;
    if (m.m_nPC != d->pc)
        d = code.At(m.m_nPC);
    load();
    goto open;

formHandler:
formFetchFails:
    store();
    RunDecoded(*d);
    // A handler that went on to the next instruction with nothing for the
    // checks to see (no error, no wait, no warning) counts in the window as
    // a quick form does.
    if (m.m_nErrorCode == STKMC::ERR_RUNNING && !m_clockDue && !m_warning &&
        m.m_nPC == d->next && d->follow) {
        load();
        CONTINUE();
    }
    goto finish;

    // A quick form whose device failed after it changed the registers.
deviceFailed:
    store();
    m_opcodePC = d->pc;
    m.m_nPC = d->next;
    Fail(STKMC::ERR_DIRECT_MEMORY);
    goto finish;

    // The instruction at `d` ran outside the window's count.
finish : {
    const int32_t done = m_window - budget;
    m_steps += uint64_t(done) + 1;
    m_sinceClock += done;
}
    FinishStep();
    if (m.m_nErrorCode != STKMC::ERR_RUNNING)
        return;
    d = m.m_nPC == d->next && d->follow ? d->follow : code.At(m.m_nPC);
    load();
    goto open;

    // Not an instruction: no step.
formFollow:
    d = d->follow;
    DISPATCH();

formNop:
    CONTINUE();

formHalt:
    store();
    m_opcodePC = d->pc;
    m.m_nPC = d->next;
    m.m_nErrorCode = STKMC::ERR_STOPPED;
    return;

formLiteral:
    PUSH(d->operands.w[0]);
formAddress:
    PUSH(LOCAL_CELL(*d));

formDevicePush:
    if (sp < 0 || !on(int64_t(sp) + 2))
        goto formHandler;
    st[sp] = d->operands.b[0];
    st[sp + 1] = d->operands.w[0];
    st[sp + 2] = d->operands.w[1];
    sp += 3;
    pushed = d;
    CONTINUE();

formStackMark:
    if (!on(int64_t(sp) + 4))
        goto formHandler;
    st[sp + 4] = int32_t(mp);
    mp = sp;
    sp += 5;
    CONTINUE();

formShiftSP : {
    const int64_t moved = int64_t(sp) + d->operands.w[0];
    if (moved < std::numeric_limits<int32_t>::min() || moved > std::numeric_limits<int32_t>::max())
        goto formHandler;
    sp = int32_t(moved);
    CONTINUE();
}

formDrop:
    if (!has(1))
        goto formHandler;
    --sp;
    CONTINUE();

formLoad:
    if (!has(1) || !on(st[sp - 1]))
        goto formHandler;
    st[sp - 1] = st[st[sp - 1]];
    CONTINUE();

formLoadTemp:
    UNARY(m.m_nTempValue);

formStoreLocal : {
    if (!has(2) || !on(st[sp - 2]))
        goto formHandler;
    const int32_t value = st[sp - 1];
    st[st[sp - 2]] = d->operands.b[0] == kScriptTypeBool ? value != 0 : value;
    sp -= 2;
    CONTINUE();
}

formStoreTemp:
    if (!has(2))
        goto formHandler;
    m.m_nTempValue = uint32_t(st[sp - 1]);
    sp -= 2;
    CONTINUE();

    OPERATOR(Add, l + r);
    OPERATOR(Subtract, l - r);
    OPERATOR(Multiply, l * r);
    OPERATOR(And, l & r);
    OPERATOR(Xor, l ^ r);
    OPERATOR(Or, l | r);
    OPERATOR(Equal, left == right);
    OPERATOR(NotEqual, left != right);
    OPERATOR(Less, left < right);
    OPERATOR(NotLess, left >= right);
    OPERATOR(Greater, left > right);
    OPERATOR(NotGreater, left <= right);

    // A literal's comparison and the BZE after it, alone and after a local's value.
#define COMPARISON(name, expression)                                                              \
    formLiteral##name##Branch : LITERAL_BRANCH(expression);                                       \
    formLocalLiteral##name##Branch : LOCAL_LITERAL_BRANCH(expression)
    COMPARISON(Equal, left == right);
    COMPARISON(NotEqual, left != right);
    COMPARISON(Less, left < right);
    COMPARISON(NotLess, left >= right);
    COMPARISON(Greater, left > right);
    COMPARISON(NotGreater, left <= right);
#undef COMPARISON

formShiftLeft:
    BINARY(Shifted(l, right, true));
formShiftRight:
    BINARY(Shifted(l, right, false));

    // Unsigned when the kind of an unsigned 32-bit device lies three cells
    // below the left operand (see Binary).
formDivide:
formRemainder : {
    if (!has(2) || st[sp - 1] == 0)
        goto formHandler;
    const bool isUnsigned = sp >= 5 && st[sp - 5] == 2;
    const bool divide = d->form == CScriptCode::kDivide;
    const int32_t right = st[sp - 1];
    int32_t& left = st[sp - 2];
    const uint32_t l = uint32_t(left), r = uint32_t(right);
    if (isUnsigned)
        left = int32_t(divide ? l / r : l % r);
    else
        left = divide ? SignedDivide(left, right) : SignedRemainder(left, right);
    --sp;
    CONTINUE();
}

formComplement:
    UNARY(~top);
formNegate:
    UNARY(0u - uint32_t(top));
formLogicalNot:
    UNARY(top == 0);

formIncrementLocal:
formDecrementLocal : {
    if (!has(1) || !on(st[sp - 1]))
        goto formHandler;
    const uint32_t delta = d->form == CScriptCode::kIncrementLocal ? 1u : ~0u;
    int32_t& cell = st[st[sp - 1]];
    cell = int32_t(uint32_t(cell) + delta);
    --sp;
    CONTINUE();
}

    // A local's value: ADR then VAL.
formLoadLocal : {
    const int32_t cell = LOCAL_CELL(*d);
    if (budget < 2 || !on(sp) || !on(cell))
        goto formAddress;
    st[sp] = LOCAL_VALUE(cell);
    ++sp;
    CONTINUE_PAIR();
}

    // A local's address and then a local's value: ADR, ADR, VAL.
formAddressLoadLocal : {
    const int32_t cell = LOCAL_CELL(d[1]);
    if (budget < 3 || sp < 0 || !on(sp + 1) || !on(cell))
        goto formAddress;
    st[sp] = LOCAL_CELL(*d);
    // The value's own address is pushed first, and read when it is the cell.
    st[sp + 1] = cell == sp + 1 ? cell : st[cell];
    sp += 2;
    STEP_ON(3);
}

    // A local stepped: ADR then PPP or MMM; the address stays above the stack.
formIncrementAt:
formDecrementAt : {
    const int32_t cell = LOCAL_CELL(*d);
    if (budget < 2 || !on(sp) || !on(cell))
        goto formAddress;
    st[sp] = cell;
    const uint32_t delta = d[1].single == CScriptCode::kIncrementLocal ? 1u : ~0u;
    st[cell] = int32_t(uint32_t(st[cell]) + delta);
    CONTINUE_PAIR();
}

    // The same and the BRN after it: the step at the end of a loop.
formStepAtBranch : {
    const int32_t cell = LOCAL_CELL(*d);
    if (budget < 3 || !on(sp) || !on(cell))
        goto formIncrementAt;
    st[sp] = cell;
    const uint32_t delta = d[1].single == CScriptCode::kIncrementLocal ? 1u : ~0u;
    st[cell] = int32_t(uint32_t(st[cell]) + delta);
    ADVANCE(3, d + 2, d[2].jump);
}

    // A device read: DAD then VAD; the device's words stay above the stack.
formReadDeviceAt : {
    if (budget < 2 || sp < 0 || !on(int64_t(sp) + 2))
        goto formDevicePush;
    const ScriptOperands& o = d->operands;
    st[sp] = o.b[0];
    st[sp + 1] = o.w[0];
    st[sp + 2] = o.w[1];
    uint32_t value = 0;
    const bool read = ReadDevice(DecodedDevice(*d), value, false, &m_hold);
    st[sp++] = int32_t(value);
    if (!read) {
        --budget;
        d = d->follow;
        goto deviceFailed;
    }
    CONTINUE_LOOKING(2);
}

    // A device's value stored in a local: ADR, DAD, VAD, then STA. The cells
    // above the stack keep what the four instructions leave there. A read
    // that failed or may have waited ends the step after the VAD, as does a
    // local the STA's handler must grow the stack for or refuse.
formReadDeviceInto : {
    if (budget < 4 || sp < 0 || !on(sp + 3))
        goto formAddress;
    const ScriptOperands& o = d[1].operands;
    const int32_t address = LOCAL_CELL(*d);
    st[sp] = address;
    st[sp + 1] = o.b[0];
    st[sp + 2] = o.w[0];
    st[sp + 3] = o.w[1];
    uint32_t value = 0;
    const bool read = ReadDevice(DecodedDevice(d[1]), value, false, &m_hold);
    st[sp + 1] = int32_t(value);
    if (!read) {
        sp += 2;
        budget -= 2;
        d += 2;
        goto deviceFailed;
    }
    if (m_clockDue) {
        sp += 2;
        d += 3;
        budget -= 3;
        m_window -= budget;
        budget = 0;
        m_opcodePC = (d - 1)->pc;
        goto checks;
    }
    if (!on(address)) {
        sp += 2;
        d += 3;
        budget -= 3;
        goto formHandler;
    }
    st[address] = d[3].operands.b[0] == kScriptTypeBool ? value != 0 : int32_t(value);
    STEP_ON(4);
}

formBranch:
    CONTINUE_AT(d->jump);

formBranchIfZero:
formBranchUnlessZero : {
    if (!has(1))
        goto formHandler;
    const bool zero = st[--sp] == 0;
    JUMP_IF(zero == (d->form == CScriptCode::kBranchIfZero));
}

formKeepIfZero:
formKeepUnlessZero : {
    if (!has(1))
        goto formHandler;
    const bool taken = (st[sp - 1] == 0) == (d->form == CScriptCode::kKeepIfZero);
    if (!taken)
        --sp;
    JUMP_IF(taken);
}

formCall:
    if (level >= STKMC::kCallLevels || int64_t(mp) + 1 < 0 || !on(int64_t(mp) + 3))
        goto formHandler;
    st[mp + 1] = m.m_process.display[size_t(level)];
    st[mp + 2] = int32_t(bp);
    st[mp + 3] = d->next;
    m.m_process.display[size_t(level)] = int32_t(mp);
    returns[level] = d->follow;
    bp = mp;
    ++level;
    CONTINUE_AT(d->jump);

formReturn : {
    const int64_t kept = int64_t(bp) + d->operands.w[0];
    if (level < returnFloor || int64_t(bp) + 1 < 0 || !on(int64_t(bp) + 4) ||
        kept < std::numeric_limits<int32_t>::min() || kept > std::numeric_limits<int32_t>::max())
        goto formHandler;
    const int64_t frame = bp;
    --level;
    m.m_process.display[size_t(level)] = st[frame + 1];
    sp = int32_t(kept);
    mp = st[frame + 4];
    const int32_t pc = st[frame + 3];
    bp = st[frame + 2];
    Decoded* const back = returns[level];
    CONTINUE_AT(back && back->pc == pc ? back : code.At(pc));
}

formReadDevice : {
    if (!has(3))
        goto formHandler;
    sp -= 3;
    uint32_t value = 0;
    const bool read = ReadDevice(DeviceAt(sp), value, false, &m_hold);
    st[sp++] = int32_t(value);
    if (!read)
        goto deviceFailed;
    CONTINUE_LOOKING(1);
}

formWriteDevice : {
    if (!has(4))
        goto formHandler;
    sp -= 4;
    const bool written =
        WriteDevice(DeviceAt(sp), uint32_t(st[sp + 3]), &m_hold);
    if (!written)
        goto deviceFailed;
    CONTINUE_LOOKING(1);
}

    // A pointer's descriptor pushed above its index, for an index the pointer
    // may reach: PSTR.
formPointerPush : {
    if (!has(1) || !on(int64_t(sp) + 2))
        goto formHandler;
    const ScriptOperands& o = d->operands;
    const ScriptPointer pointer{st[sp - 1], ScriptPointer::MakeInfo(o.b[0], o.b[1], o.b[2]),
                                int32_t(uint32_t(bp) + uint32_t(o.w[0])), o.w[1]};
    if (pointer.Check(pointer.index) != 0)
        goto formHandler;
    st[sp] = pointer.info;
    st[sp + 1] = pointer.base;
    st[sp + 2] = pointer.length;
    sp += 3;
    CONTINUE();
}

#undef PUSH
#undef UNARY
#undef OPERATOR
#undef LITERAL_BINARY
#undef LITERAL_BRANCH
#undef LOCAL_BINARY
#undef LITERAL_STORE
#undef BINARY_STORE
#undef LOCAL_LITERAL_BINARY
#undef LOCAL_LITERAL_BRANCH
#undef LOCAL_VALUE
#undef LOCAL_CELL
#undef APPLY
#undef BINARY
#undef CONTINUE_PAIR
#undef JUMP_IF
#undef CONTINUE
#undef CONTINUE_AT
#undef CONTINUE_LOOKING
#undef STEP_ON
#undef ADVANCE
#undef DISPATCH
}
