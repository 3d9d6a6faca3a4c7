#pragma once

// The authoring tool's side of the TCP link, written from the frame layout
// alone (a type byte, then a u32 value; a data frame's value is the length of
// the block behind it), so that a test never checks the link with its own
// sender.
#include "linkwell/transport/TcpSocket.h"
#include "linkwell/frames/ZFrames.h"

#include <QString>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace linktest {

using Bytes = std::vector<uint8_t>;

struct Frame {
    int type = -1;  // -1: the connection ended or no whole frame came
    uint32_t value = 0;
    Bytes block;
};

inline void PutU32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes HeaderFrame(uint8_t type, uint32_t value)
{
    Bytes frame{type};
    PutU32(frame, value);
    return frame;
}

inline Bytes DataFrame(uint8_t type, const Bytes& block)
{
    Bytes frame = HeaderFrame(type, static_cast<uint32_t>(block.size()));
    frame.insert(frame.end(), block.begin(), block.end());
    return frame;
}

// The value of a command header: the id, and bit 24 when a data part follows.
inline uint32_t CommandValue(uint16_t id, bool withData) { return id | (withData ? 1u << 24 : 0u); }

inline bool SendBytes(CTcpSocket& socket, const Bytes& bytes)
{
    return socket.Send(bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

inline bool ReadExactly(CTcpSocket& socket, uint8_t* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const int n = socket.Receive(into + done, static_cast<int>(count - done), 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline Frame ReadFrame(CTcpSocket& socket)
{
    Frame frame;
    uint8_t head[5];
    if (!ReadExactly(socket, head, 5))
        return frame;
    frame.type = head[0];
    frame.value = static_cast<uint32_t>(head[1] | (head[2] << 8) | (head[3] << 16) | (uint32_t(head[4]) << 24));
    if (zframe::IsDataType(frame.type)) {
        frame.block.resize(frame.value);
        if (!ReadExactly(socket, frame.block.data(), frame.value))
            frame.type = -1;
    }
    return frame;
}

// The record that announces a file: size, attribute byte, three times, the
// name's byte length and the name (UTF-16LE), then, when given, the
// extension's byte length and the extension.
inline Bytes FileRecord(const QString& name, uint32_t size, const Bytes& extension = {})
{
    Bytes record;
    PutU32(record, size);
    record.push_back(0);
    for (int i = 0; i < 3; ++i)
        PutU32(record, 0);
    const auto nameBytes = static_cast<uint16_t>(name.size() * 2);
    record.push_back(static_cast<uint8_t>(nameBytes));
    record.push_back(static_cast<uint8_t>(nameBytes >> 8));
    for (const QChar c : name) {
        record.push_back(static_cast<uint8_t>(c.unicode()));
        record.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    if (!extension.empty()) {
        record.push_back(static_cast<uint8_t>(extension.size()));
        record.push_back(static_cast<uint8_t>(extension.size() >> 8));
        record.insert(record.end(), extension.begin(), extension.end());
    }
    return record;
}

// A connected tool: blocking reads bounded by 10 s, so that a failing test
// ends instead of hanging.
class ToolClient {
public:
    bool Connect(const QString& address, unsigned port)
    {
        const timeval bound{10, 0};
        return m_socket.Socket(SOCK_STREAM) == 1 && m_socket.Connect(address, port) == 1 &&
               m_socket.SetSockOpt(SO_RCVTIMEO, &bound, sizeof bound) == 1;
    }
    bool Send(const Bytes& bytes) { return SendBytes(m_socket, bytes); }
    // A send that makes no progress for this long fails.
    bool SetSendBound(const timeval& bound) { return m_socket.SetSockOpt(SO_SNDTIMEO, &bound, sizeof bound) == 1; }
    Frame Read() { return ReadFrame(m_socket); }
    void Close() { m_socket.Close(); }

    // A command and the host's reply: ZCOMMAND, the data as one ZCRCW part;
    // the reply's parts after ZDATA, acknowledged, then ZCOMPL. Nothing when
    // the exchange broke off.
    std::optional<Bytes> Command(uint16_t id, const Bytes& data = {})
    {
        if (!Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(id, !data.empty()))) ||
            (!data.empty() && !Send(DataFrame(zframe::ZCRCW, data))))
            return std::nullopt;
        Bytes reply;
        Frame frame = Read();
        if (frame.type == zframe::ZDATA) {
            for (;;) {
                frame = Read();
                if (frame.type != zframe::ZCRCG && frame.type != zframe::ZCRCW)
                    return std::nullopt;
                reply.insert(reply.end(), frame.block.begin(), frame.block.end());
                if (frame.type == zframe::ZCRCW)
                    break;
            }
            if (!Send(HeaderFrame(zframe::ZACK, 0)))
                return std::nullopt;
            frame = Read();
        }
        if (frame.type != zframe::ZCOMPL || frame.value != reply.size())
            return std::nullopt;
        return reply;
    }

private:
    CTcpSocket m_socket;
};

}  // namespace linktest
