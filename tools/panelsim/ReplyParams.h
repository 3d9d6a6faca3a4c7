#pragma once

#include "include/LinkMethods.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLParam.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "tools/panelsim/PanelReply.h"

#include <QString>

// Reading a request's parameters and building the simulator's answers.
namespace panelsim {

// Reading the parameters of a request; a parameter that is missing or too
// short leaves ok false.
class Params {
public:
    explicit Params(const CNimLMethod& method) : m_method(method) {}

    uint32_t U32(int index) { return Reader(index, 4).ReadU32(); }
    uint16_t U16(int index) { return Reader(index, 2).ReadU16(); }
    uint8_t U8(int index) { return Reader(index, 1).ReadU8(); }
    QString Text(int index)
    {
        const CNimLParam* p = m_method.GetParameter(index);
        if (!p || p->GetTypeID() != LINK_TYPE_WSTRING) {
            m_ok = false;
            return {};
        }
        platform::ByteReader r(p->GetData(), static_cast<size_t>(p->GetDataSize()));
        QString text = r.ReadUtf16(static_cast<size_t>(p->GetDataSize() / 2));
        m_ok = m_ok && r.Ok();
        return text;
    }
    // The whole parameter, to read from.
    platform::ByteReader Bytes(int index) { return Reader(index, 0); }
    bool Ok() const { return m_ok; }

private:
    platform::ByteReader Reader(int index, size_t need)
    {
        const CNimLParam* p = m_method.GetParameter(index);
        platform::ByteReader r = p ? platform::ByteReader(p->GetData(), static_cast<size_t>(p->GetDataSize()))
                                   : platform::ByteReader();
        if (!r.Need(need))
            m_ok = false;
        return r;
    }

    const CNimLMethod& m_method;
    bool m_ok = true;
};

inline ReplyParam U32Param(uint32_t value)
{
    platform::ByteWriter w;
    w.WriteU32(value);
    return {LINK_TYPE_DWORD, 4, 1, w.Data()};
}

// "bytes": units of one byte, or one unit of the whole length when the count
// field cannot hold it.
inline ReplyParam BytesParam(const QByteArray& data)
{
    if (data.size() <= 0xFFFF)
        return {LINK_TYPE_BYTE, 1, static_cast<uint16_t>(data.size()), data};
    return {LINK_TYPE_BYTE, static_cast<uint32_t>(data.size()), 1, data};
}

inline ReplyParam BlockParam(const QByteArray& data)
{
    return {LINK_TYPE_BLOCK, static_cast<uint32_t>(data.size()), 1, data};
}

inline void DataReply(Reply& reply, const ReplyParam& data, uint32_t length)
{
    reply.params = {data, U32Param(length)};
}

}  // namespace panelsim
