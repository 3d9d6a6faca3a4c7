/*
 * Converts the serial line settings from and to their packed 28-byte form. Read and Write visit
 * the same fields in the same order, so a field moved in one must move in the other.
 */
#include "wireport/DCB.h"

DCB DCB::Read(platform::ByteReader& in)
{
    // A short input fails the reader, and every field reads as zero.
    DCB d;
    // Three 32-bit, three 16-bit, eight 8-bit and one 16-bit field: 12 + 6 + 8 + 2 = 28 bytes.
    d.DCBlength = in.ReadU32();
    d.BaudRate = in.ReadU32();
    d.Flags = in.ReadU32();
    d.wReserved = in.ReadU16();
    d.XonLim = in.ReadU16();
    d.XoffLim = in.ReadU16();
    d.ByteSize = in.ReadU8();
    d.Parity = in.ReadU8();
    d.StopBits = in.ReadU8();
    d.XonChar = in.ReadU8();
    d.XoffChar = in.ReadU8();
    d.ErrorChar = in.ReadU8();
    d.EofChar = in.ReadU8();
    d.EvtChar = in.ReadU8();
    d.wReserved1 = in.ReadU16();
    return d;
}

void DCB::Write(platform::ByteWriter& out) const
{
    out.WriteU32(DCBlength);
    out.WriteU32(BaudRate);
    out.WriteU32(Flags);
    out.WriteU16(wReserved);
    out.WriteU16(XonLim);
    out.WriteU16(XoffLim);
    out.WriteU8(ByteSize);
    out.WriteU8(Parity);
    out.WriteU8(StopBits);
    out.WriteU8(XonChar);
    out.WriteU8(XoffChar);
    out.WriteU8(ErrorChar);
    out.WriteU8(EofChar);
    out.WriteU8(EvtChar);
    out.WriteU16(wReserved1);
}
