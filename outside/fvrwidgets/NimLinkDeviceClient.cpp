/*
 * Asks a panel to read or write device values, one request and one answer at a time, over a UDP
 * link of its own. Init has to succeed first: it opens the link, registers an endpoint under a
 * free instance number and creates the factory, without which Exchange refuses. The reads and
 * writes describe their parameters as Param lists for Exchange, which has Request fill the block,
 * sends it with SendReceive and lets TakeValues check and copy the answer. m_lock covers a whole
 * exchange, so the kept request and the last answer are used by one thread at a time.
 */
#include "outside/fvrwidgets/NimLinkDeviceClient.h"

#include "include/DeviceRecord.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// One full round of the non-zero values an 8-bit instance number can take.
constexpr int kInstanceAttempts = 255;
// A request up to this size is kept for the next exchange of its shape; a
// larger one (a long write) is not held on to.
constexpr uint32_t kKeptRequestLimit = 512;
// Shared by the clients of the process; atomic, so that two clients in Init at once draw different
// numbers.
std::atomic<uint8_t> g_nextInstance{1};

void Log(const QString& line)
{
    platform::DebugLog(QStringLiteral("device client: ") + line);
}

}  // namespace

CNimLinkDeviceClient::CNimLinkDeviceClient() = default;

CNimLinkDeviceClient::~CNimLinkDeviceClient()
{
    Exit();
}

int CNimLinkDeviceClient::Init()
{
    std::lock_guard lock(m_lock);
    m_pManager = CNimLLinkManager::GetInstance();
    m_pLinkManager = m_pManager;
    if (!m_pManager) {
        Log(QStringLiteral("no link manager: every request fails"));
        return LINK_RESULT_ERROR;
    }
    // Port 0: the system picks a free one for the client's own link.
    if (m_pManager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, 0, 0, m_linkKey) != 0 ||
        !m_linkKey) {
        m_linkKey = 0;
        Log(QStringLiteral("no local port could be opened"));
        return LINK_RESULT_ERROR;
    }
    // The low 16 bits of the link key are the port the system picked: a key ending in 0xC350 means
    // port 50000.
    m_localPort = static_cast<uint16_t>(m_linkKey & 0xFFFF);
    for (int attempt = 0; attempt < kInstanceAttempts && !m_endpointKey; ++attempt) {
        uint8_t instance = g_nextInstance++;
        // The counter wraps from 255 to 0, and 0 is not used as an instance number; the second
        // draw then gives 1.
        if (instance == 0)
            instance = g_nextInstance++;
        const uint64_t key =
            CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_REMOTE, LINK_CLASS_DEVICE_CLIENT, 1, instance);
        // A negative result leaves m_endpointKey at 0, and the loop goes on with the next number.
        if (m_pManager->RegisterAppCallback(key, &CNimLApp::sCallbackNotify, this) >= 0) {
            m_endpointKey = key;
            m_instanceNo = instance;
        }
    }
    // The link stays open on this failure; Exit closes it, as m_linkKey is still set.
    if (!m_endpointKey) {
        Log(QStringLiteral("no instance number was free"));
        return LINK_RESULT_ERROR;
    }
    m_pManager->StartServer();
    m_kept.reset();
    m_pFactory = new CNimLPayloadFactory;
    EnableReceivePayload();
    return LINK_RESULT_OK;
}

void CNimLinkDeviceClient::Exit()
{
    // Comes before the lock because a running exchange holds m_lock during its whole wait; the
    // lock below then waits for that exchange to return before anything it uses is deleted.
    DisableReceivePayload();
    std::lock_guard lock(m_lock);
    m_kept.reset();
    m_spent.reset();
    delete m_pFactory;
    m_pFactory = nullptr;
    // Null when Init found no manager or Exit has already run, so the destructor can follow an
    // explicit Exit.
    if (!m_pManager)
        return;
    if (m_endpointKey)
        m_pManager->DeregisterAppCallback(m_endpointKey);
    if (m_linkKey)
        m_pManager->CloseLink(m_linkKey);
    m_endpointKey = 0;
    m_linkKey = 0;
    m_pManager = nullptr;
}

void CNimLinkDeviceClient::SetRemoteAddress(uint32_t address, uint16_t port)
{
    m_remoteAddress = address;
    m_remotePort = port;
}

void CNimLinkDeviceClient::SetLocalAddress(uint32_t address, uint16_t port)
{
    m_localAddress = address;
    // Port 0 keeps the port in use. Init overwrites the port when its link opens, so a port given
    // here lasts only if it is set after Init.
    m_localPort = port ? port : m_localPort;
}

uint16_t CNimLinkDeviceClient::RemotePort() const
{
    return m_remotePort ? m_remotePort : LINK_PANEL_PORT;
}

// Returns the panel's own code when that reports a failure, and LINK_RESULT_ERROR when the answer
// is malformed. The copy comes after the last check, which is what keeps the caller's buffer
// untouched on failure.
int CNimLinkDeviceClient::TakeValues(const CNimLMethod* method, uint8_t* answer, int expected)
{
    const CNimLParam* ret = method ? method->GetReturnParameter() : nullptr;
    if (!ret)
        return LINK_RESULT_ERROR;
    platform::ByteReader result(ret->GetData(), static_cast<size_t>(ret->GetDataSize()));
    const uint32_t code = result.ReadU32();
    if (!result.Ok())
        return LINK_RESULT_ERROR;
    if (code != LINK_DEVICE_RESULT_OK)
        return static_cast<int>(code);
    // A write expects no data, so its answer is judged by the return code alone.
    if (expected == 0)
        return LINK_RESULT_OK;
    const CNimLParam* data = method->GetParameterCount() == 2 ? method->GetParameter(0) : nullptr;
    const CNimLParam* length = method->GetParameterCount() == 2 ? method->GetParameter(1) : nullptr;
    if (!data || !length)
        return LINK_RESULT_ERROR;
    platform::ByteReader lengthReader(length->GetData(), static_cast<size_t>(length->GetDataSize()));
    const uint32_t announced = lengthReader.ReadU32();
    // Exactly what was asked for: a longer or shorter answer belongs to
    // another request or a confused panel, and must not shift the values.
    if (!lengthReader.Ok() || announced != uint32_t(expected) || data->GetDataSize() != uint64_t(expected)) {
        Log(QStringLiteral("answer of %1 bytes (%2 announced) where %3 were asked for")
                .arg(data->GetDataSize())
                .arg(announced)
                .arg(expected));
        return LINK_RESULT_ERROR;
    }
    if (answer)
        std::memcpy(answer, data->GetData(), size_t(expected));
    return LINK_RESULT_OK;
}

// Compares shapes, not values, since Request overwrites the values anyway. A list read of 3
// records can reuse the request of another 3, while 4 records change the block's unitSize and
// force a new one. The block pointer is compared because the stored value addresses point into
// that block.
bool CNimLinkDeviceClient::KeptFits(uint16_t methodId, std::initializer_list<Param> params, uint16_t option) const
{
    const KeptShape& k = m_shape;
    if (!m_kept || m_kept->GetBlock() != k.block || k.methodId != methodId || k.count != params.size() ||
        k.option != option || k.localAddress != m_localAddress || k.localPort != m_localPort ||
        k.instance != m_instanceNo || k.remoteAddress != m_remoteAddress || k.remotePort != RemotePort())
        return false;
    size_t index = 0;
    for (const Param& p : params) {
        const auto& kept = k.params[index++];
        if (kept.typeId != p.typeId || kept.unitSize != p.unitSize || kept.count != p.count)
            return false;
    }
    return true;
}

CNimLPayloadInfo* CNimLinkDeviceClient::Request(uint16_t methodId, std::initializer_list<Param> params,
                                                uint16_t option)
{
    if (!KeptFits(methodId, params, option)) {
        m_kept.reset(m_pFactory->CreatePayload(LINK_TYPE_UDP, m_localAddress, m_localPort, LINK_CCODE_REMOTE,
                                               LINK_CLASS_DEVICE_CLIENT, 1, m_instanceNo, LINK_TYPE_UDP,
                                               m_remoteAddress, RemotePort(), LINK_CCODE_RUNTIME,
                                               LINK_CLASS_DEVICE, 1, 1));
        // Written here with the option the send would set, as the send of a
        // written payload rewrites only its ID.
        m_kept->GetHeaderInfo()->SetProtocolOption(option);
        CNimLMethod* method = m_pFactory->CreateMethod(methodId, LINK_METHOD_SUB_DEFAULT);
        method->SetParameterCount(static_cast<int>(params.size()));
        int index = 0;
        for (const Param& p : params) {
            auto* param = new CNimLParam;
            param->SetDataSpace(LINK_DCODE_BASIC, p.typeId, p.unitSize, p.count);
            method->InsertParameter(index++, param);
        }
        m_kept->GetCIDInfo()->AddMethod(method);
        // The count is checked before the loop below fills k.params, which has room for
        // kKeptParams entries.
        if (params.size() > kKeptParams || !m_kept->WritePayload()) {
            m_kept.reset();
            return nullptr;
        }
        KeptShape& k = m_shape;
        k = KeptShape{methodId, option, m_localAddress, m_localPort, m_instanceNo, m_remoteAddress, RemotePort(),
                      m_kept->GetBlock(), params.size()};
        index = 0;
        for (const Param& p : params) {
            const CNimLParam* param = method->GetParameter(index);
            uint8_t* at = param->WrittenData();
            // The room written for the values is exactly theirs.
            if (!at || param->GetDataSize() != uint64_t(p.unitSize) * p.count) {
                // Dropping m_kept also invalidates the half-filled m_shape, as KeptFits looks at
                // m_kept first.
                m_kept.reset();
                return nullptr;
            }
            k.params[index++] = {p.typeId, p.unitSize, p.count, at};
        }
    }
    // The values go straight into the written block.
    size_t index = 0;
    // Runs for a new and a reused request alike. A parameter without data is zeroed, or a reused
    // block would send the previous exchange's bytes.
    for (const Param& p : params) {
        uint8_t* at = m_shape.params[index++].at;
        const size_t size = size_t(p.unitSize) * p.count;
        if (p.data)
            std::memcpy(at, p.data, size);
        else
            std::memset(at, 0, size);
    }
    return m_kept.get();
}

int CNimLinkDeviceClient::Exchange(uint16_t methodId, std::initializer_list<Param> params, uint8_t* answer,
                                   int expected)
{
    std::lock_guard lock(m_lock);
    if (!m_pFactory || !m_linkKey)
        return LINK_RESULT_ERROR;
    // Read once, so that the option and the wait agree even if another thread changes the time-out
    // in between.
    const uint32_t timeoutMs = m_timeoutMs;
    CNimLPayloadInfo* request = Request(methodId, params, timeoutMs != 0 ? LINK_OPT_RESPONSE_WANTED : 0);
    if (!request)
        return LINK_RESULT_ERROR;
    CNimLPayloadInfo* response = nullptr;
    // The last exchange's answer goes once this request is out, while the
    // panel works on it, not between an answer and the next request; its
    // memory takes the next answer this thread reads.
    int result = SendReceive(m_linkKey, request, timeoutMs, m_retries, response,
                             [this] { CNimLPayloadFactory::Reuse(std::move(m_spent)); });
    if (result == LINK_RESULT_OK)
        result = response ? TakeValues(response->GetCIDInfo()->GetMethod(0), answer, expected) : LINK_RESULT_ERROR;
    // Takes ownership of the answer only after TakeValues has read from it; a null response just
    // empties m_spent.
    m_spent.reset(response);
    // A block of 512 bytes is kept, one of 513 is deleted. The request pointer is dead after this.
    if (request->GetBlockSize() > kKeptRequestLimit)
        m_kept.reset();
    return result;
}

int CNimLinkDeviceClient::ReadMultipleDevice(const uint8_t* records, int count, uint8_t* answer, int length)
{
    if (!records || count <= 0 || length < 0)
        return LINK_RESULT_ERROR;
    const uint32_t recordCount = uint32_t(count);
    // The pointers to locals suffice, because Request copies the values into the block before
    // Exchange returns.
    return Exchange(LINK_DEVICE_INTERNAL_READ,
                    {{LINK_TYPE_DWORD, 4, 1, &recordCount},
                     {LINK_TYPE_BLOCK, uint32_t(count) * kRecordSize, 1, records}},
                    answer, length);
}

int CNimLinkDeviceClient::Write(uint16_t methodId, const CDevice& device, uint16_t count, const void* source,
                                int length)
{
    if (!source || count == 0 || length <= 0)
        return LINK_RESULT_ERROR;
    const DeviceRecord record = MakeDeviceRecord(device);
    return Exchange(methodId,
                    {{LINK_TYPE_BLOCK, kRecordSize, 1, record.data()},
                     {LINK_TYPE_WORD, 2, 1, &count},
                     {LINK_TYPE_BLOCK, uint32_t(length), 1, source}},
                    nullptr, 0);
}

int CNimLinkDeviceClient::WriteContinuousDevice(const CDevice& device, uint16_t count, const void* source,
                                                uint8_t* status, bool)
{
    // The values of a write are count elements of the device's size.
    const int length = int(count) * std::max<int>(device.m_nSize & 0xFF, 1);
    // The low byte of m_nSize is the element size, with 0 taken as 1: ten elements of size 2 make
    // 20 bytes. A count of 0 gives length 0, which Write refuses.
    const int result = Write(LINK_DEVICE_INTERNAL_WRITE, device, count, source, length);
    // Only the low byte fits in *status; the return value carries the whole code.
    if (status)
        *status = static_cast<uint8_t>(result);
    return result;
}

int CNimLinkDeviceClient::ReadPlcDevice(const CDevice& device, uint16_t count, uint8_t* answer, int length)
{
    const DeviceRecord record = MakeDeviceRecord(device);
    return Exchange(LINK_DEVICE_PLC_READ, {{LINK_TYPE_BLOCK, kRecordSize, 1, record.data()}, {LINK_TYPE_WORD, 2, 1, &count}},
                    answer, length);
}

// The byte length is the caller's here, not derived from the device's size as in
// WriteContinuousDevice.
int CNimLinkDeviceClient::WritePlcDevice(const CDevice& device, uint16_t count, const void* source, int length)
{
    return Write(LINK_DEVICE_PLC_WRITE, device, count, source, length);
}
