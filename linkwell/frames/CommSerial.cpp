/*
 * Turns the raw serial stream into checked frames and frames back into escaped bytes. The
 * listener's OnEvent appends what arrived to m_received and sets the data event; the link thread
 * takes it out through readline, one byte at a time. zdlread undoes the escaping on top of that,
 * and zrbhd and zrdata run the CRC over the decoded bytes. Sending builds a frame in m_transmit
 * and writes it in one go through zflush(1). Both locks are recursive because methods that hold
 * one call helpers that take it again.
 */
#include "linkwell/frames/CommSerial.h"

#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <array>
#include <utility>

namespace linkwell {

namespace {

// Entry n is what eight shift steps make of the byte n. For n = 128, seven steps shift the bit
// down to 1 and the eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t UpdateCrc32(uint8_t byte, uint32_t crc)
{
    return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

uint32_t UpdateCrc32(std::span<const uint8_t> bytes, uint32_t crc)
{
    for (const uint8_t b : bytes)
        crc = UpdateCrc32(b, crc);
    return crc;
}

}  // namespace linkwell

using linkwell::kCrc32Residue;
using linkwell::kCrc32Start;
using linkwell::UpdateCrc32;

namespace {

constexpr int kCrcBytes = 4;
constexpr int kHeaderBytes = 4;

// Bit 7 is masked off first, so 0x91 and 0x93 count as flow control just as 0x11 and 0x13 do. That
// is why zsendline escapes all four.
bool IsFlowControl(int c)
{
    const int low = c & 0x7F;
    return low == CCommSerial::XON || low == CCommSerial::XOFF;
}

// The range is 0x168 to 0x16B, so the cancel code 0x118 falls outside it and is told apart by the
// callers.
bool IsBlockEnd(int c)
{
    return c >= (CCommSerial::kGotEnd | zframe::ZCRCE) && c <= (CCommSerial::kGotEnd | zframe::ZCRCW);
}

}  // namespace

// A 5000 ms time-out and a block size of 1024, with which zrdata accepts blocks of up to 2048
// bytes.
CCommSerial::CCommSerial() : ZChannelSettings(5000, 1024) {}

CCommSerial::~CCommSerial()
{
    // The listener calls OnEvent of this class: it stops before the buffers go.
    CSerialWnd::Close();
}

long CCommSerial::Open(const QString& device, uint32_t inQueue, uint32_t outQueue, bool startListener)
{
    const long code = CSerialEx::Open(device, inQueue, outQueue, startListener);
    if (code == 0)
        Flush();
    return code;
}

void CCommSerial::OnEvent(EEvent events, EError errors)
{
    static_cast<void>(errors);
    if (!(events & EEventRecv))
        return;
    const int waiting = CountRecvBuff();
    if (waiting <= 0)
        return;
    std::vector<uint8_t> chunk(static_cast<size_t>(waiting));
    uint32_t got = 0;
    // A failed read keeps what it read.
    Read(chunk.data(), chunk.size(), &got, kInfinite);
    // Passes on `got` bytes, not the chunk's size: after a short read the rest of the chunk is
    // just zero filling.
    AppendReceived(chunk.data(), got);
    platform::CurrentClock().Sleep(1);
}

void CCommSerial::AppendReceived(const uint8_t* data, size_t size)
{
    std::lock_guard lock(m_recvLock);
    // Cuts off the part already read before adding, so m_readPos must go back to 0 in the same
    // locked step. With 10 bytes held and 4 read, 6 stay and the new ones follow them.
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(m_readPos));
    m_readPos = 0;
    m_received.insert(m_received.end(), data, data + size);
    if (!m_received.empty())
        m_dataEvent.Set();
}

size_t CCommSerial::UnreadBytes()
{
    std::lock_guard lock(m_recvLock);
    return m_received.size() - m_readPos;
}

void CCommSerial::DropReceived()
{
    std::lock_guard lock(m_recvLock);
    DropReceivedLocked();
}

void CCommSerial::DropReceivedLocked()
{
    m_received.clear();
    m_received.shrink_to_fit();
    m_readPos = 0;
    m_dataEvent.Reset();
}

int CCommSerial::readline()
{
    // The position in this array gives the meaning of the wait result: index 1 is data, and
    // anything else but a time-out, a failed wait included, ends as stopped.
    platform::Event* events[] = {&StopEvent(), &m_dataEvent};
    for (;;) {
        // The time-out covers one byte, not a frame: a slow frame may take far longer in total as
        // long as no single gap reaches the limit.
        const uint32_t woke = platform::Event::WaitMultiple(events, false, GetTimeOut());
        if (woke == platform::kWaitTimeout)
            return zframe::kTimedOut;
        if (woke != platform::kWaitObject0 + 1)
            return zframe::kStopped;
        std::lock_guard lock(m_recvLock);
        if (m_readPos < m_received.size()) {
            const int byte = m_received[m_readPos++];
            // Taking the last byte resets the event under the same lock, so an append cannot fall
            // between the test and the reset and lose its signal.
            if (m_readPos == m_received.size())
                DropReceivedLocked();
            return byte;
        }
        m_dataEvent.Reset();
    }
}

int CCommSerial::noxrd7()
{
    for (;;) {
        const int c = readline();
        // Tested before the mask, which would turn -1 into the ordinary byte 0x7F.
        if (c < 0)
            return c;
        const int low = c & 0x7F;
        if (low != XON && low != XOFF)
            return low;
    }
}

int CCommSerial::zdlread()
{
    int c = 0;
    for (;;) {
        c = readline();
        // Bytes with bit 5 or 6 set are never escaped by the sender and need no decoding, so most
        // text passes here directly.
        if (c < 0 || (c & 0x60))
            return c;
        if (c == ZDLE)
            break;
        if (!IsFlowControl(c))
            return c;
    }
    for (;;) {
        c = readline();
        // Up to three more ZDLE are read past; a fifth in a row cancels.
        for (int i = 0; i < 3 && c == ZDLE; ++i)
            c = readline();
        if (c < 0)
            return c;
        if (c == ZDLE)
            return kGotCancel;
        if (c >= zframe::ZCRCE && c <= zframe::ZCRCW)
            return kGotEnd | c;
        if (c == 'l')
            return 0x7F;
        if (c == 'm')
            return 0xFF;
        // Flow control may fall between ZDLE and the byte it escapes; it is skipped and the escape
        // stays open.
        if (IsFlowControl(c))
            continue;
        // Takes 0x40 to 0x5F and 0xC0 to 0xDF, the images of the control bytes: 0x58 gives back
        // 0x18 and 0xD1 gives 0x91.
        if ((c & 0x60) == 0x40)
            return c ^ 0x40;
        return zframe::kTimedOut;
    }
}

int CCommSerial::zrbhd(unsigned char* header, int length)
{
    uint32_t crc = kCrc32Start;
    int c = zdlread();
    // Catches both kinds of non-byte at once: negative results, and codes from 0x100 up such as a
    // block end or a cancel.
    if (c & ~0xFF)
        return c;
    const int type = c;
    crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
    const int count = std::clamp(length, 0, kHeaderBytes);
    // One loop reads header and CRC, with only the first `count` bytes stored. For 4 header bytes
    // n runs from 0 to 7, and the CRC taken over its own sent bytes must end at the residue.
    for (int n = 0; n < count + kCrcBytes; ++n) {
        c = zdlread();
        if (c & ~0xFF)
            return c;
        if (n < count && header)
            header[n] = static_cast<unsigned char>(c);
        crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
    }
    return crc == kCrc32Residue ? type : zframe::kBadFrame;
}

int CCommSerial::zgethdr(unsigned char* header)
{
    if (StopEvent().IsSet()) {
        std::lock_guard lock(m_recvLock);
        DropReceivedLocked();
        return zframe::kStopped;
    }
    for (;;) {
        int c = readline();
        if (c < 0)
            return c;
        if ((c & 0x7F) != ZPAD)
            continue;
        for (;;) {
            do {
                c = readline();
                if (c < 0)
                    return c;
                c &= 0x7F;
            } while (c == XON || c == XOFF);
            if (c == ZDLE)
                return zrbhd(header, kHeaderBytes);
            // A further ZPAD keeps the search alive, so "**" before ZDLE also opens a header;
            // another byte sends it back to looking for a ZPAD.
            if (c != ZPAD)
                break;
        }
    }
}

int CCommSerial::zrdata(unsigned char* buffer, unsigned long& length)
{
    length = 0;
    if (StopEvent().IsSet()) {
        std::lock_guard lock(m_recvLock);
        DropReceivedLocked();
        return zframe::kStopped;
    }
    // The caller's buffer holds twice the block size: the length is checked
    // before a byte is stored.
    const unsigned long capacity = 2ul * GetBlockSize();
    uint32_t crc = kCrc32Start;
    int c = zdlread();
    if (c < 0)
        return c;
    for (;; c = zdlread()) {
        if (c >= 0 && c <= 0xFF) {
            // Tested before storing: with a capacity of 2048, a block of exactly that length
            // passes and byte 2049 ends the call.
            if (length >= capacity) {
                platform::DebugLog(QStringLiteral("zrdata - ERROR(0)"));
                return 0;
            }
            buffer[length++] = static_cast<unsigned char>(c);
            crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
            continue;
        }
        if (IsBlockEnd(c)) {
            const int end = c;
            // The end code is part of the CRC as it was on the line, without the 0x100 that
            // zdlread added.
            crc = UpdateCrc32(static_cast<uint8_t>(c & 0xFF), crc);
            int n = 0;
            for (; n < kCrcBytes; ++n) {
                c = zdlread();
                // Leaves `c` as it is, so the tests below name what cut the CRC short; a second
                // block end here comes out as garbled.
                if (c & ~0xFF)
                    break;
                crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
            }
            if (n == kCrcBytes)
                return crc == kCrc32Residue ? end : zframe::kBadFrame;
        }
        if (c == kGotCancel) {
            platform::DebugLog(QStringLiteral("zrdata - got can"));
            return zframe::kGotCancel;
        }
        if (c == zframe::kTimedOut) {
            platform::DebugLog(QStringLiteral("zrdata - timeout"));
            return zframe::kTimedOut;
        }
        platform::DebugLog(QStringLiteral("zrdata - garbled data"));
        return zframe::kGarbled;
    }
}

void CCommSerial::xsendline(uint8_t byte)
{
    std::lock_guard lock(m_sendLock);
    m_transmit.push_back(byte);
}

void CCommSerial::zsendline(uint8_t byte)
{
    std::lock_guard lock(m_sendLock);
    if (byte & 0x60) {
        m_transmit.push_back(byte);
        return;
    }
    // ZDLE is in the list itself, or the receiver would take it for the start of an escape: 0x18
    // goes as 0x18 0x58.
    switch (byte) {
    case 0x0D: case 0x10: case 0x11: case 0x13: case 0x18:
    case 0x8D: case 0x90: case 0x91: case 0x93:
        m_transmit.push_back(ZDLE);
        m_transmit.push_back(byte ^ 0x40);
        break;
    default:
        m_transmit.push_back(byte);
        break;
    }
}

void CCommSerial::AppendEscapedCrc(uint32_t crc)
{
    // Complemented and least significant byte first, which is what makes the receiver's CRC end at
    // the residue. The four bytes may need escaping like data.
    crc = ~crc;
    for (int i = 0; i < kCrcBytes; ++i)
        zsendline(static_cast<uint8_t>(crc >> (8 * i)));
}

int CCommSerial::WriteOut()
{
    // Folds a write error (-1) into -2, so callers of the sends see one failure value.
    return zflush(1) == 0 ? 0 : zframe::kStopped;
}

int CCommSerial::zsbhdr(int length, int type, const unsigned char* header)
{
    // Held from the first byte to the write, so that frames sent by two threads cannot mix in
    // m_transmit.
    std::lock_guard lock(m_sendLock);
    xsendline(ZPAD);
    xsendline(ZDLE);
    uint32_t crc = UpdateCrc32(static_cast<uint8_t>(type), kCrc32Start);
    zsendline(static_cast<uint8_t>(type));
    const int count = header ? std::clamp(length, 0, kHeaderBytes) : 0;
    for (int n = 0; n < count; ++n) {
        crc = UpdateCrc32(header[n], crc);
        zsendline(header[n]);
    }
    AppendEscapedCrc(crc);
    return WriteOut();
}

int CCommSerial::zsdata(const unsigned char* data, int length, unsigned char endCode)
{
    std::lock_guard lock(m_sendLock);
    m_transmit.clear();
    // A negative length has to be refused before the cast below, which would make it huge. Null
    // data with length 0 is a valid empty block.
    if (length < 0 || (length > 0 && !data))
        return zframe::kStopped;
    m_transmit.reserve(2 * static_cast<size_t>(length) + 2 + 2 * kCrcBytes + 1);
    uint32_t crc = kCrc32Start;
    for (int n = 0; n < length; ++n) {
        crc = UpdateCrc32(data[n], crc);
        zsendline(data[n]);
    }
    xsendline(ZDLE);
    // Sent raw behind a raw ZDLE, the pair zdlread reports as a block end. The CRC takes in the
    // end code but not this ZDLE.
    xsendline(endCode);
    crc = UpdateCrc32(endCode, crc);
    AppendEscapedCrc(crc);
    if (endCode == zframe::ZCRCW)
        xsendline(XON);
    return WriteOut();
}

int CCommSerial::zflush(int write)
{
    std::lock_guard lock(m_sendLock);
    if (!write) {
        m_transmit.clear();
        return 0;
    }
    if (StopEvent().IsSet())
        return zframe::kStopped;
    if (m_transmit.empty())
        return 0;
    uint32_t written = 0;
    // Runs with the send lock held and no time limit, so other senders wait until this write
    // returns.
    const long code = Write(m_transmit.data(), m_transmit.size(), &written, kInfinite);
    // Whatever happened, the frame is gone from the buffer: a failed frame
    // is sent again whole, never appended to.
    m_transmit.clear();
    return code == 0 ? 0 : -1;
}
