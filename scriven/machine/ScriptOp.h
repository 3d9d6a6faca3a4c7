/*
 * Gives each instruction of the script byte code its number, which is the byte that stands for it
 * in the code. The numbers come from position alone, and the handler table in ScriptRun.cpp is
 * indexed by them, so both lists must keep the same order.
 */
#pragma once

#include <cstdint>

// The opcodes of the script byte code, by number; the names are the
// machine's own mnemonics.
enum class ScriptOp : uint8_t {
    NOP, CAL, FNC, RET, ADR, DAD, TAD, FRK, CBG, LIT,  // 0-9
    DSP, BRN, BAN, BOR, BZE, BZN, PRS, WGT, SIG, CND,  // 10-19
    NFN, MST, IND, DMP, HLT, INN, INU, INB, ICH, PRN,  // 20-29
    PRU, PRB, PRC, NLN, ADD, SUB, MUL, DVD, MOD, BAD,  // 30-39
    BEO, BBR, NOT, TLS, TGT, EQL, NEQ, LSS, GEQ, GTR,  // 40-49
    // Store families share one order of suffixes, A C E G I K M O Q S U, so an operator has the
    // same distance from the start of its family: STI is 58 + 4, GTI is 129 + 4.
    LEQ, NEG, LNG, VAL, VAD, VAT, PPP, MMM, STA, STC,  // 50-59
    STE, STG, STI, STK, STM, STO, STQ, STS, STU, PPD,  // 60-69
    MMD, DTA, DTC, DTE, DTG, DTI, DTK, DTM, DTO, DTQ,  // 70-79
    DTS, DTU, PPT, MMT, TTA, TTC, TTE, TTG, TTI, TTK,  // 80-89
    TTM, TTO, TTQ, TTS, TTU, ERS, ERR, FLIT, TB2F, TUS2F,  // 90-99
    TS2F, TUI2F, TI2F, TTB2F, TTUS2F, TTS2F, TTUI2F, TTI2F, TF2B, TF2US,  // 100-109
    TF2S, TF2UI, TF2I, FNEG, FMUL, FDVD, FADD, FSUB, FEQL, FNEQ,  // 110-119
    FLSS, FLEQ, FGTR, FGEQ, TC2F, TTC2F, TF2C, PPG, MMG, GTA,  // 120-129
    GTC, GTE, GTG, GTI, GTK, GTM, GTO, GTQ, GTS, GTU,  // 130-139
    GAD, VAG, PVAL, PPPP, PMMM, PSTA, PSTC, PSTE, PSTG, PSTI,  // 140-149
    PSTK, PSTM, PSTO, PSTQ, PSTS, PSTU, RSTA, RSTC, RSTE, RSTG,  // 150-159
    RSTI, RSTK, RSTM, RSTO, RSTQ, RSTS, RSTU, PSTR, FRT, NUL,  // 160-169
};
