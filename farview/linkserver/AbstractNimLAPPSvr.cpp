/*
 * Answers link requests on a thread of its own. Run repeats ServeStep until receiving fails; each
 * step takes one payload, lets Answer build the response and sends it under the same link key.
 * Answer drops requests from other senders and passes methods to the derived class's Serve, which
 * reads input through Params, collects output in a Reply and turns it into link parameters with
 * Fill. The thread reads m_linkKey without a lock, so it is set before Start.
 */
#include "farview/linkserver/AbstractNimLAPPSvr.h"

#include "include/LinkMethods.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLCIDInfo.h"
#include "meshwire/NimLHeaderInfo.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLParam.h"
#include "meshwire/NimLPayloadFactory.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

// A derived destructor has to call Stop itself, because the thread calls the virtual Serve, which
// is gone by the time this one runs.
CAbstractNimLAPPSvr::~CAbstractNimLAPPSvr() { CAbstractNimLAPPSvr::Stop(); }

void CAbstractNimLAPPSvr::Start()
{
    if (m_thread)
        return;
    // Reset before the thread starts, or a quick Run could set the event first and lose it,
    // leaving Stop waiting.
    m_serverEnded.Reset();
    EnableReceivePayload();
    m_thread = std::make_unique<std::thread>([this] { Run(); });
}

void CAbstractNimLAPPSvr::Stop()
{
    // Receive in ServeStep waits without limit, so the waits below rely on this call to make it
    // return with an error.
    DisableReceivePayload();
    if (!m_thread)
        return;
    m_serverEnded.Wait();
    m_thread->join();
    m_thread.reset();
}

void CAbstractNimLAPPSvr::Run()
{
    while (ServeStep() == 0) {
    }
    m_serverEnded.Set();
}

int CAbstractNimLAPPSvr::ServeStep()
{
    CNimLPayloadInfo* request = nullptr;
    const int received = Receive(request, LINK_WAIT_FOREVER, m_linkKey);
    if (received != LINK_RESULT_OK)
        return received;
    // Both payloads are freed at the end of the step, so Send must be done with the response when
    // it returns.
    const std::unique_ptr<CNimLPayloadInfo> asked(request);
    const std::unique_ptr<CNimLPayloadInfo> response(Answer(request));
    if (response)
        Send(m_linkKey, response.get(), 0);
    return 0;
}

CNimLPayloadInfo* CAbstractNimLAPPSvr::Answer(const CNimLPayloadInfo* request)
{
    if (!request)
        return nullptr;
    // The address the datagram really came from, not the one its header names.
    const uint32_t sender = static_cast<uint32_t>(request->GetHeaderInfo()->GetClientAddr());
    if (sender != m_peer.load()) {
        platform::DebugLog(QStringLiteral("link server: request from %1, which is not the node of its link, dropped")
                               .arg(sender, 8, 16, QLatin1Char('0')));
        return nullptr;
    }
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* response = factory.CreateResponsePayload(request);
    const CNimLCIDInfo* asked = request->GetCIDInfo();
    for (int i = 0; i < asked->GetMethodCount(); ++i) {
        const CNimLMethod* method = asked->GetMethod(i);
        CNimLMethod* answer = factory.CreateMethod(method->GetMethodID(), method->GetMethodSubID());
        // Serve's result is not used: an unknown ID or another sub-ID still gets its method in the
        // response, just an empty one.
        if (method->GetMethodSubID() == LINK_METHOD_SUB_DEFAULT)
            Serve(*method, *answer);
        response->GetCIDInfo()->AddMethod(answer);
    }
    return response;
}

// ---- Parameters ----

std::span<const uint8_t> CAbstractNimLAPPSvr::Params::Bytes(int index, uint64_t need)
{
    // need is a minimum: a longer parameter is returned whole. A failure clears m_ok for good, so
    // callers can read everything and test Ok once.
    const CNimLParam* p = m_method.GetParameter(index);
    if (!p || p->GetDataSize() < need || (p->GetDataSize() > 0 && !p->GetData())) {
        m_ok = false;
        return {};
    }
    if (p->GetDataSize() == 0)
        return {};
    return {p->GetData(), static_cast<size_t>(p->GetDataSize())};
}

uint32_t CAbstractNimLAPPSvr::Params::U32(int index)
{
    const std::span<const uint8_t> bytes = Bytes(index, 4);
    platform::ByteReader reader(bytes.data(), bytes.size());
    const uint32_t value = reader.ReadU32();
    m_ok = m_ok && reader.Ok();
    return value;
}

QString CAbstractNimLAPPSvr::Params::Text(int index)
{
    // Text uses two parameters, so the next one is at index + 2. For "AB" the length must be 4 and
    // the text 4 bytes.
    const uint32_t byteLength = U32(index);
    const std::span<const uint8_t> bytes = Bytes(index + 1, 0);
    if (!m_ok || byteLength % 2 != 0 || byteLength != bytes.size()) {
        m_ok = false;
        return {};
    }
    platform::ByteReader reader(bytes.data(), bytes.size());
    return reader.ReadUtf16(bytes.size() / 2);
}

// ---- Replies ----

void CAbstractNimLAPPSvr::Reply::Bytes(const QByteArray& data)
{
    // The count has 16 bits: 65535 bytes go as 65535 units of 1, 65536 bytes as 1 unit of 65536.
    if (data.size() <= 0xFFFF)
        params.push_back({LINK_TYPE_BYTE, 1, static_cast<uint16_t>(data.size()), data});
    else
        params.push_back({LINK_TYPE_BYTE, static_cast<uint32_t>(data.size()), 1, data});
}

void CAbstractNimLAPPSvr::Reply::Block(const QByteArray& data)
{
    params.push_back({LINK_TYPE_BLOCK, static_cast<uint32_t>(data.size()), 1, data});
}

void CAbstractNimLAPPSvr::Reply::U32(uint32_t value)
{
    platform::ByteWriter writer;
    writer.WriteU32(value);
    params.push_back({LINK_TYPE_DWORD, 4, 1, writer.Data()});
}

void CAbstractNimLAPPSvr::Reply::BytesAndLength(const QByteArray& data)
{
    Bytes(data);
    U32(static_cast<uint32_t>(data.size()));
}

void CAbstractNimLAPPSvr::Reply::BlockAndLength(const QByteArray& data)
{
    Block(data);
    U32(static_cast<uint32_t>(data.size()));
}

void CAbstractNimLAPPSvr::Fill(CNimLMethod& response, const Reply& reply)
{
    CNimLPayloadFactory factory;
    if (!reply.params.empty())
        response.SetParameterCount(static_cast<int>(reply.params.size()));
    for (size_t k = 0; k < reply.params.size(); ++k) {
        const Reply::Param& p = reply.params[k];
        response.InsertParameter(static_cast<int>(k),
                                 factory.CreateParameter(LINK_DCODE_BASIC, p.typeId, p.unitSize, p.count,
                                                         reinterpret_cast<const uint8_t*>(p.data.constData())));
    }
    // The result travels as the return parameter, apart from the counted ones, and is 0 unless the
    // handler set it.
    const uint32_t result = reply.result;
    response.SetReturnParameter(factory.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_RESULT, 4, 1,
                                                        reinterpret_cast<const uint8_t*>(&result)));
}
