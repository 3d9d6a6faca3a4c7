#pragma once

#include "linkwell/transport/SerialWnd.h"
#include "linkwell/frames/ZFrames.h"
#include "platform/Event.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace linkwell {

// The 32-bit CRC of the serial frames (IEEE 802.3: reflected polynomial
// 0xEDB88320, started at 0xFFFFFFFF, sent complemented). Run over a block and
// its sent CRC, it leaves kCrc32Residue.
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
inline constexpr uint32_t kCrc32Residue = 0xDEBB20E3u;
uint32_t UpdateCrc32(uint8_t byte, uint32_t crc);
uint32_t UpdateCrc32(std::span<const uint8_t> bytes, uint32_t crc);

}  // namespace linkwell

// The link's typed frames (zframe types) over a serial line, in the line code
// of ZMODEM: the listener thread collects what arrives, and one link thread
// decodes frames from it byte by byte and sends frames.
//
//   header:  ZPAD ZDLE, then escaped: type, 4 header bytes (a u32 value,
//            least significant first), 4 CRC bytes (over type and header)
//   block:   escaped data, ZDLE, end code (104-107, as is), 4 escaped CRC
//            bytes (over data and end code); an XON after ZCRCW
// Escaping: a byte with bit 5 or 6 set goes as it is; of the others 0x0D,
// 0x10, 0x11, 0x13, 0x18, 0x8D, 0x90, 0x91 and 0x93 go as ZDLE, byte ^ 0x40.
// 0x7F and 0xFF may also arrive as ZDLE 'l' and ZDLE 'm'.
// XON and XOFF on the line are flow control and never data.
//
// Receiving results are those of the Ethernet channel (-1 time-out, -2
// stopped, 67 bad CRC) and: 65 for five ZDLE in a row, 71 for a code that
// cannot stand inside a block, 0 for a block longer than twice the block
// size. Sends give 0 or -2.
class CCommSerial : public CSerialWnd,
                    public linkwell::ZFrameSends<CCommSerial>,
                    public linkwell::ZChannelSettings {
public:
    static constexpr uint8_t ZPAD = '*';
    static constexpr uint8_t ZDLE = 0x18;
    static constexpr uint8_t XON = 0x11;
    static constexpr uint8_t XOFF = 0x13;
    // zdlread's codes beside data bytes: a block end (0x100 + end code) and
    // a cancel (five ZDLE).
    static constexpr int kGotEnd = 0x100;
    static constexpr int kGotCancel = 0x100 | ZDLE;

    CCommSerial();
    ~CCommSerial() override;

    using CSerialWnd::Open;
    // Opens the port, starts the listener when asked and clears the output.
    long Open(const QString& device, uint32_t inQueue = 0, uint32_t outQueue = 0,
              bool startListener = false) override;
    CSerial* GetCommInterface() { return this; }
    void OnEvent(EEvent events, EError errors) override;

    // The next received byte; -1 after the time-out, -2 when stopped.
    int readline();
    // The next byte without bit 7, XON and XOFF skipped.
    int noxrd7();
    // The next decoded byte (0-255), a block end (0x168-0x16B), a cancel
    // (0x118), -1 for a garbled escape or a time-out, -2 when stopped.
    int zdlread();
    // Decodes a header's type, `length` (at most 4) header bytes and its CRC:
    // the type, 67 for a wrong CRC, or what interrupted it.
    int zrbhd(unsigned char* header, int length);
    // The next header, skipping line noise before it.
    int zgethdr(unsigned char* header);
    // The next block into the buffer, which holds twice the block size: its
    // end code + 0x100 (callers take the low byte), or a result above.
    int zrdata(unsigned char* buffer, unsigned long& length);

    int zsbhdr(int length, int type, const unsigned char* header);
    int zsdata(const unsigned char* data, int length, unsigned char endCode);
    // 0 empties the transmit buffer; otherwise it is written out: 0, -1
    // after a write error, -2 when stopped.
    int zflush(int write);
    void xsendline(uint8_t byte);
    void zsendline(uint8_t byte);


protected:
    // Appends received bytes behind the unread ones, as the listener does.
    void AppendReceived(const uint8_t* data, size_t size);
    size_t UnreadBytes();
    // Signalled while received bytes wait.
    platform::Event& DataEvent() { return m_dataEvent; }
    // Drops every received byte not yet taken.
    void DropReceived();

private:
    void DropReceivedLocked();
    void AppendEscapedCrc(uint32_t crc);
    int WriteOut();

    std::recursive_mutex m_recvLock;
    std::vector<uint8_t> m_received;
    size_t m_readPos = 0;
    platform::Event m_dataEvent{true, false};

    // Grows to what a frame needs: a block whose every byte is escaped takes
    // twice its length and 11 bytes more.
    std::recursive_mutex m_sendLock;
    std::vector<uint8_t> m_transmit;
};
