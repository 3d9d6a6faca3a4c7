#pragma once

// What the link-server fuzzer does with one input: the input is one method of
// a request to the PC's NVRAM or file server, laid out as a server byte (even:
// NVRAM, odd: file), a 16-bit method ID and then parameters, each a 16-bit
// length and that many bytes (a short last one ends the list). The method is
// served with no engines loaded, in the mirror the caller set (the target
// makes a temporary one), and the answer is dropped. The fuzz target calls it, the farview tests replay every kept input
// through it and write their hand-made requests in this layout as seeds.

#include "farview/linkserver/NimLinkFileServer.h"
#include "farview/linkserver/NimLinkNVRServer.h"
#include "include/LinkMethods.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLParam.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/ByteReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace linkserverfuzz {

// The input layout of a method with these parameters' bytes.
inline std::vector<uint8_t> Encode(bool file, uint16_t methodId, const std::vector<QByteArray>& params)
{
    std::vector<uint8_t> out = {uint8_t(file ? 1 : 0), uint8_t(methodId), uint8_t(methodId >> 8)};
    for (const QByteArray& param : params) {
        const size_t size = static_cast<size_t>(param.size());
        out.push_back(uint8_t(size));
        out.push_back(uint8_t(size >> 8));
        out.insert(out.end(), param.begin(), param.end());
    }
    return out;
}

inline void ServeRequest(const uint8_t* data, size_t size)
{
    platform::ByteReader in(data, size);
    const bool file = in.ReadU8() & 1;
    const uint16_t methodId = in.ReadU16();
    if (!in.Ok())
        return;
    CNimLPayloadFactory factory;
    std::vector<CNimLParam*> params;
    while (!in.AtEnd()) {
        const uint16_t length = in.ReadU16();
        const auto bytes = in.Take(length);
        if (!in.Ok())
            break;
        params.push_back(factory.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, length, bytes.data()));
    }
    const std::unique_ptr<CNimLMethod> request(factory.CreateMethod(methodId, LINK_METHOD_SUB_DEFAULT));
    if (!params.empty())
        request->SetParameterCount(static_cast<int>(params.size()));
    for (size_t i = 0; i < params.size(); ++i)
        request->InsertParameter(static_cast<int>(i), params[i]);
    const std::unique_ptr<CNimLMethod> response(factory.CreateMethod(methodId, LINK_METHOD_SUB_DEFAULT));
    if (file) {
        CNimLinkFileServer server;
        server.Serve(*request, *response);
    } else {
        CNimLinkNVRServer server;
        server.Serve(*request, *response);
    }
}

}  // namespace linkserverfuzz
