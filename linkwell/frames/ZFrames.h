#pragma once

#include <cstdint>
#include <utility>

// The typed frames that both link channels carry: header frames that hold a
// 32-bit value and data frames that hold a block. The numbers are those of the
// ZMODEM file-transfer protocol, whose frame roles the link borrows.
namespace zframe {

// Header frames.
inline constexpr uint8_t ZACK = 3;
inline constexpr uint8_t ZFILE = 4;
inline constexpr uint8_t ZNAK = 6;
inline constexpr uint8_t ZABORT = 7;
inline constexpr uint8_t ZFIN = 8;
inline constexpr uint8_t ZDATA = 10;
inline constexpr uint8_t ZEOF = 11;
inline constexpr uint8_t ZFERR = 12;
inline constexpr uint8_t ZCOMPL = 15;
inline constexpr uint8_t ZCAN = 16;
inline constexpr uint8_t ZCOMMAND = 18;
inline constexpr uint8_t ZSTDERR = 19;

// Data frames, named by how the block ends.
inline constexpr uint8_t ZCRCE = 'h';  // last block, no acknowledgement asked
inline constexpr uint8_t ZCRCG = 'i';  // more blocks follow, no acknowledgement asked
inline constexpr uint8_t ZCRCQ = 'j';  // more blocks follow, acknowledgement asked
inline constexpr uint8_t ZCRCW = 'k';  // last block, acknowledgement asked
// Accepted on receipt, never sent.
inline constexpr uint8_t ZDATA_L = 'l';
inline constexpr uint8_t ZDATA_M = 'm';

// Results of the receiving and sending operations besides a frame type.
inline constexpr int kTimedOut = -1;
inline constexpr int kStopped = -2;   // channel being closed, wait failed or send failed
inline constexpr int kBadHeader = 16;  // zgethdr: a type byte that is no frame of the channel
inline constexpr int kGotCancel = 65;  // serial: five ZDLE in a row
inline constexpr int kBadFrame = 67;   // a wrong CRC, an over-long block, or no frame type (zrdata)
inline constexpr int kGarbled = 71;    // serial: a code that cannot stand inside a block

// The largest block a data frame may carry on the Ethernet channel.
inline constexpr uint32_t kMaxDataLength = 0x8000;

inline constexpr bool IsHeaderType(int type)
{
    switch (type) {
    case ZACK: case ZFILE: case ZNAK: case ZABORT: case ZFIN: case ZDATA:
    case ZEOF: case ZFERR: case ZCOMPL: case ZCAN: case ZCOMMAND: case ZSTDERR:
        return true;
    default:
        return false;
    }
}

inline constexpr bool IsDataType(int type) { return type >= ZCRCE && type <= ZDATA_M; }

// The 4 header bytes hold a value least significant byte first.
inline void stohdr(unsigned char* header, unsigned long value)
{
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline unsigned long rclhdr(const unsigned char* header)
{
    return static_cast<unsigned long>(header[0]) | (static_cast<unsigned long>(header[1]) << 8) |
           (static_cast<unsigned long>(header[2]) << 16) | (static_cast<unsigned long>(header[3]) << 24);
}

}  // namespace zframe

namespace linkwell {

// The receive time-out, retry count and block size of a channel.
class ZChannelSettings {
public:
    ZChannelSettings(unsigned timeOutMs, unsigned blockSize) : m_timeOut(timeOutMs), m_blockSize(blockSize) {}

    // Both return the previous value.
    unsigned SetTimeOut(unsigned ms) { return std::exchange(m_timeOut, ms); }
    unsigned SetRetryCnt(unsigned count) { return std::exchange(m_retryCount, count); }
    unsigned GetTimeOut() const { return m_timeOut; }
    unsigned GetRetryCnt() const { return m_retryCount; }
    // The file block size of the link over the channel.
    unsigned GetBlockSize() const { return m_blockSize; }

private:
    unsigned m_timeOut;
    unsigned m_retryCount = 3;
    unsigned m_blockSize;
};

// The frame sends that both channels offer under the same names, built on
// the channel's own zsbhdr (one header frame) and zsdata (one data frame).
// A send with data gives the header's negative result, else the data frame's
// result; without data, the header's result when it failed, else 0.
template <typename Channel>
class ZFrameSends {
public:
    int SendZFILE(unsigned long value, const unsigned char* data = nullptr, unsigned long length = 0)
    {
        return HeaderThenData(zframe::ZFILE, value, data, length, zframe::ZCRCW);
    }
    int SendZCOMMAND(unsigned long value, const unsigned char* data = nullptr, unsigned long length = 0)
    {
        return HeaderThenData(zframe::ZCOMMAND, value, data, length, zframe::ZCRCW);
    }
    int SendZCOMMANDEX(unsigned long value, const unsigned char* data, unsigned long length, unsigned char endType)
    {
        return HeaderThenData(zframe::ZCOMMAND, value, data, length, endType);
    }
    int SendZSTDERR(unsigned long value, const unsigned char* data = nullptr, unsigned long length = 0)
    {
        return HeaderThenData(zframe::ZSTDERR, value, data, length, zframe::ZCRCW);
    }
    int SendZACK(unsigned long value) { return Header(zframe::ZACK, value); }
    int SendZABORT(unsigned long value) { return Header(zframe::ZABORT, value); }
    int SendZCAN(unsigned long value) { return Header(zframe::ZCAN, value); }
    int SendZEOF(unsigned long value) { return Header(zframe::ZEOF, value); }
    int SendZFIN(unsigned long value) { return Header(zframe::ZFIN, value); }
    int SendZDATA(unsigned long value) { return Header(zframe::ZDATA, value); }
    int SendZNAK(unsigned long value) { return Header(zframe::ZNAK, value); }
    int SendZCOMPL(unsigned long value) { return Header(zframe::ZCOMPL, value); }
    int SendZFERR(unsigned long value) { return Header(zframe::ZFERR, value); }

    static void stohdr(unsigned char* header, unsigned long value) { zframe::stohdr(header, value); }
    static unsigned long rclhdr(const unsigned char* header) { return zframe::rclhdr(header); }

private:
    Channel& Self() { return static_cast<Channel&>(*this); }

    int Header(uint8_t type, unsigned long value)
    {
        unsigned char header[4];
        zframe::stohdr(header, value);
        return Self().zsbhdr(4, type, header);
    }

    int HeaderThenData(uint8_t type, unsigned long value, const unsigned char* data, unsigned long length,
                       unsigned char endType)
    {
        const int sent = Header(type, value);
        if (sent < 0)
            return sent;
        if (!data || length == 0)
            return 0;
        return Self().zsdata(data, static_cast<int>(length), endType);
    }
};

}  // namespace linkwell
