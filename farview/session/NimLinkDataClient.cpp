#include "farview/session/NimLinkDataClient.h"

#include "farview/session/PanelLists.h"
#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kadkit/MainWindow.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "platform/SpareThreads.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <bit>
#include <charconv>
#include <string>

// Parameters are handed to the link as the bytes of host values.
static_assert(std::endian::native == std::endian::little);

uint16_t CNimLinkDataClient::t_nextLocalPort = LINK_CLIENT_PORT_BASE;
uint8_t CNimLinkDataClient::t_nextInstanceNo = 1;

namespace {

void Log(const QString& line) { platform::DebugLog(QStringLiteral("link client: ") + line); }

// The UTF-16LE bytes of a text, without terminator.
std::vector<uint8_t> Utf16Bytes(const QString& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(text.size()) * 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode()));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    return bytes;
}

// Copies the answer's data, when it has any, into `data`.
CNimLinkDataClient::DataUse CopyInto(std::vector<uint8_t>& data)
{
    return [&data](int result, std::span<const uint8_t> received) {
        if (!received.empty())
            data.assign(received.begin(), received.end());
        return result;
    };
}

// The answer of a block read: the whole block or a failure. A block the
// panel could not read comes back empty or short, and must never become a
// run of zeros in the caller's file or image. `what` names the block, for the
// log only.
template <class What>
int TakeBlock(int result, std::span<const uint8_t> data, uint32_t length,
              const std::function<bool(std::span<const uint8_t>)>& take, const What& what)
{
    if (result != LINK_RESULT_OK)
        return result;
    if (data.size() < length) {
        Log(QStringLiteral("%1: %2 of %3 bytes").arg(what()).arg(data.size()).arg(length));
        return LINK_RESULT_ERROR;
    }
    return take(data.first(length)) ? result : LINK_RESULT_ERROR;
}

}  // namespace

CNimLinkDataClient::CNimLinkDataClient() = default;

CNimLinkDataClient::~CNimLinkDataClient()
{
    // No callback may reach a client that is gone.
    Exit();
}

void CNimLinkDataClient::ResetCountersForTesting(uint16_t port, uint8_t instance)
{
    t_nextLocalPort = port;
    t_nextInstanceNo = instance;
}

bool CNimLinkDataClient::Init(CNimLLinkManager* manager)
{
    // Each Init has its Exit: an endpoint left registered from an earlier
    // Init would outlive this client in the manager.
    Exit();
    m_pManager = manager;
    m_pLinkManager = manager;
    bool opened = false;
    if (manager) {
        for (int attempt = 0; attempt < kInitAttempts; ++attempt) {
            uint64_t key = 0;
            if (manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, 0, t_nextLocalPort, key) == 0 &&
                key != 0) {
                m_linkKey = key;
                // The key carries the port bound; it differs from the
                // counter only when the counter wrapped to 0 and the
                // system chose one.
                m_localPort = static_cast<uint16_t>(key & 0xFFFF);
                opened = true;
                break;
            }
            ++t_nextLocalPort;
        }
    }
    if (opened) {
        bool registered = false;
        for (int attempt = 0; attempt < kInitAttempts && !registered; ++attempt) {
            if (t_nextInstanceNo == 0)
                t_nextInstanceNo = 1;
            m_instanceNo = t_nextInstanceNo++;
            m_endpointKey = CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1,
                                                                     m_instanceNo);
            registered = manager->RegisterAppCallback(m_endpointKey, &CNimLApp::sCallbackNotify, this) >= 0;
        }
        if (registered) {
            manager->StartServer();
        } else {
            // The last key tried is another endpoint's: Exit must not remove it.
            m_endpointKey = 0;
            Log(QStringLiteral("no instance number was free"));
        }
    } else {
        Log(QStringLiteral("no local port could be opened"));
    }
    m_pFactory = std::make_unique<CNimLPayloadFactory>();
    return opened;
}

void CNimLinkDataClient::Exit()
{
    // An exchange still in flight on another thread finishes first.
    std::lock_guard lock(m_lock);
    m_pFactory.reset();
    m_spareBlockRequest.reset();
    if (!m_pManager)
        return;
    if (m_endpointKey)
        m_pManager->DeregisterAppCallback(m_endpointKey);
    // Once only: the link may be shared, and a second close would drop
    // another endpoint's reference.
    if (m_linkKey)
        m_pManager->CloseLink(m_linkKey);
    m_endpointKey = 0;
    m_linkKey = 0;
    // The manager belongs to the connection and may be deleted next; the
    // next Init brings the new one.
    m_pManager = nullptr;
    m_pLinkManager = nullptr;
}

CNimLPayloadInfo* CNimLinkDataClient::CreateRequestPayload(uint16_t classId)
{
    if (!m_pFactory)
        return nullptr;
    return m_pFactory->CreatePayload(LINK_TYPE_UDP, m_localAddress, m_localPort, LINK_CCODE_REMOTE,
                                     LINK_CLASS_REMOTE_CLIENT, 1, m_instanceNo, LINK_TYPE_UDP, m_panelAddress,
                                     LINK_PANEL_PORT, LINK_CCODE_RUNTIME, classId, 1, 1);
}

CNimLPayloadInfo* CNimLinkDataClient::CreateRequest(uint16_t classId, uint16_t methodId,
                                                    std::initializer_list<Param> params)
{
    CNimLPayloadInfo* payload = CreateRequestPayload(classId);
    if (!payload)
        return nullptr;
    CNimLMethod* method = m_pFactory->CreateMethod(methodId, LINK_METHOD_SUB_DEFAULT);
    if (params.size() > 0)
        method->SetParameterCount(static_cast<int>(params.size()));
    int index = 0;
    for (const Param& p : params) {
        const uint16_t unit = CNimLParam::GetBasicTypeSize(LINK_DCODE_BASIC, p.typeId);
        method->InsertParameter(index++, m_pFactory->CreateParameter(LINK_DCODE_BASIC, p.typeId, unit, p.count,
                                                                     static_cast<const uint8_t*>(p.data)));
    }
    payload->GetCIDInfo()->AddMethod(method);
    return payload;
}

int CNimLinkDataClient::ParseResponse(CNimLPayloadInfo* response, std::span<const uint8_t>& data)
{
    CNimLMethod* method = response->GetCIDInfo()->GetMethod(0);
    const CNimLParam* ret = method ? method->GetReturnParameter() : nullptr;
    if (!ret) {
        Log(QStringLiteral("answer without return parameter"));
        return LINK_RESULT_ERROR;
    }
    platform::ByteReader retReader(ret->GetData(), static_cast<size_t>(ret->GetDataSize()));
    const uint32_t value = retReader.ReadU32();
    if (!retReader.Ok()) {
        Log(QStringLiteral("return parameter shorter than 4 bytes"));
        return LINK_RESULT_ERROR;
    }
    const int result = static_cast<int>(value);

    if (method->GetParameterCount() == 2) {
        const CNimLParam* payloadParam = method->GetParameter(0);
        const CNimLParam* lengthParam = method->GetParameter(1);
        if (!payloadParam || !lengthParam)
            return LINK_RESULT_ERROR;
        platform::ByteReader lengthReader(lengthParam->GetData(), static_cast<size_t>(lengthParam->GetDataSize()));
        const uint32_t n = lengthReader.ReadU32();
        if (!lengthReader.Ok()) {
            Log(QStringLiteral("data length shorter than 4 bytes"));
            return LINK_RESULT_ERROR;
        }
        if (n > 0) {
            // The data must hold what the length promises: a shorter block
            // would leave a hole of zeros in the caller's file or image.
            platform::ByteReader reader(payloadParam->GetData(), static_cast<size_t>(payloadParam->GetDataSize()));
            const std::span<const uint8_t> bytes = reader.Take(n);
            if (!reader.Ok()) {
                Log(QStringLiteral("answer announces %1 bytes but carries %2")
                        .arg(n)
                        .arg(payloadParam->GetDataSize()));
                return LINK_RESULT_ERROR;
            }
            data = bytes;
        }
    } else if (method->GetParameterCount() == 1) {
        const CNimLParam* p = method->GetParameter(0);
        size_t size = 0;
        switch (p ? p->GetTypeID() : 0) {
        case LINK_TYPE_BYTE: size = 1; break;
        case LINK_TYPE_WORD: size = 2; break;
        case LINK_TYPE_DWORD: size = 4; break;
        default: break;
        }
        if (size) {
            platform::ByteReader reader(p->GetData(), static_cast<size_t>(p->GetDataSize()));
            const std::span<const uint8_t> bytes = reader.Take(size);
            if (!reader.Ok()) {
                Log(QStringLiteral("answer parameter shorter than its type"));
                return LINK_RESULT_ERROR;
            }
            data = bytes;
        }
    }
    return result;
}

int CNimLinkDataClient::Exchange(uint16_t classId, uint16_t methodId, std::initializer_list<Param> params,
                                 std::vector<uint8_t>& data)
{
    return Exchange(classId, methodId, params, CopyInto(data));
}

int CNimLinkDataClient::Exchange(uint16_t classId, uint16_t methodId,
                                 std::initializer_list<Param> params, const DataUse& use, const MissedTry& missed)
{
    // A closing client builds nothing, takes no lock and sends nothing.
    if (m_closing)
        return LINK_RESULT_ERROR;
    // Built under the lock, so that Exit on another thread cannot take the
    // factory away in between.
    std::lock_guard lock(m_lock);
    return SendReceiveUsing(CreateRequest(classId, methodId, params), use, missed);
}

int CNimLinkDataClient::SendReceivePayload(CNimLPayloadInfo* request, std::vector<uint8_t>& data)
{
    return SendReceiveUsing(request, CopyInto(data));
}

int CNimLinkDataClient::SendReceiveUsing(CNimLPayloadInfo* request, const DataUse& use, const MissedTry& missed)
{
    const std::unique_ptr<CNimLPayloadInfo> owned(request);
    if (m_closing || !request)
        return LINK_RESULT_ERROR;
    return SendReceiveKept(*request, use, {}, nullptr, missed);
}

void CNimLinkDataClient::Cancel()
{
    // Closing first: an exchange that re-arms its wait after the stop below
    // sees it and gives up.
    m_closing = 1;
    DisableReceivePayload();
}

int CNimLinkDataClient::SendReceiveKept(CNimLPayloadInfo& request, const DataUse& use,
                                        const std::function<void()>& meanwhile,
                                        std::unique_ptr<CNimLPayloadInfo>* answer, const MissedTry& missed)
{
    if (m_closing)
        return LINK_RESULT_ERROR;
    std::lock_guard lock(m_lock);
    EnableReceivePayload();
    if (m_closing)
        return LINK_RESULT_ERROR;
    CNimLPayloadInfo* response = nullptr;
    int result = SendReceiveTries(request, response, meanwhile, missed);
    if (result == LINK_RESULT_OK && response) {
        std::span<const uint8_t> received;
        result = ParseResponse(response, received);
        if (result != LINK_RESULT_ERROR)
            result = use(result, received);
    } else if (result == LINK_RESULT_TIMEOUT) {
        platform::DebugLog(QStringLiteral("CNimLinkDataClient::SendReceivePayload call UM_COM_TIMEOUT\n"));
        platform::PostMsg(kadkit::MainWindow(), UM_COM_TIMEOUT, 0, 0);
    } else {
        result = LINK_RESULT_ERROR;
    }
    if (answer && result == LINK_RESULT_OK) {
        answer->reset(response);
    } else {
        // Its memory takes this thread's next answer: a file's blocks are read
        // without an allocation per block.
        CNimLPayloadFactory::Reuse(std::unique_ptr<CNimLPayloadInfo>(response));
    }
    return result;
}

int CNimLinkDataClient::SendReceiveTries(CNimLPayloadInfo& request, CNimLPayloadInfo*& response,
                                         const std::function<void()>& meanwhile, const MissedTry& missed)
{
    const auto timeout = static_cast<uint32_t>(std::max(m_timeoutMs.load(), 0));
    const int retries = m_retryCount.load();
    if (!missed)
        return SendReceive(m_linkKey, &request, timeout, retries, response, meanwhile);
    const int tries = std::max(retries, 0) + 1;
    int result = LINK_RESULT_ERROR;
    for (int tried = 1; tried <= tries; ++tried) {
        result = SendReceive(m_linkKey, &request, timeout, 0, response, tried == 1 ? meanwhile : nullptr);
        if (result != LINK_RESULT_TIMEOUT || tried == tries)
            break;
        missed(tried, tries);
    }
    return result;
}

int CNimLinkDataClient::GetStatus(uint16_t session, _tagPANEL_STATUS* status)
{
    return GetStatus(session, status, {});
}

int CNimLinkDataClient::GetStatus(uint16_t session, _tagPANEL_STATUS* status, const MissedTry& missed)
{
    std::vector<uint8_t> data;
    const int result =
        Exchange(LINK_CLASS_SESSION, LINK_SESSION_STATUS, {{LINK_TYPE_WORD, 1, &session}}, CopyInto(data), missed);
    if (!data.empty() && status)
        status->Fill(data.data(), static_cast<uint32_t>(data.size()));
    return result;
}

int CNimLinkDataClient::OpenSession(uint32_t localAddress, uint16_t* session)
{
    std::vector<uint8_t> data;
    const int result = Exchange(LINK_CLASS_SESSION, LINK_SESSION_OPEN, {{LINK_TYPE_DWORD2, 1, &localAddress}}, data);
    if (data.empty())
        return result;
    platform::ByteReader reader(data.data(), data.size());
    const uint16_t id = reader.ReadU16();
    if (!reader.Ok()) {
        Log(QStringLiteral("session answer shorter than 2 bytes"));
        return LINK_RESULT_ERROR;
    }
    if (session)
        *session = id;
    return result;
}

int CNimLinkDataClient::ReleaseSession(uint16_t session)
{
    std::vector<uint8_t> data;
    return Exchange(LINK_CLASS_SESSION, LINK_SESSION_ATTACH, {{LINK_TYPE_WORD, 1, &session}}, data);
}

int CNimLinkDataClient::SetControlAuthority(uint16_t session, uint8_t request)
{
    std::vector<uint8_t> data;
    const int result = Exchange(LINK_CLASS_SESSION, LINK_SESSION_CONTROL_AUTHORITY,
                                {{LINK_TYPE_WORD, 1, &session}, {LINK_TYPE_BYTE, 1, &request}}, data);
    if (!data.empty() && data[0] == LINK_AUTHORITY_REFUSED)
        return -2;
    if (!data.empty() && data[0] == LINK_AUTHORITY_OTHER_HOLDER)
        return -3;
    return result;
}

int CNimLinkDataClient::ChangeScreen(uint32_t value)
{
    std::vector<uint8_t> data;
    return Exchange(LINK_CLASS_SESSION, LINK_SESSION_CHANGE_SCREEN, {{LINK_TYPE_DWORD, 1, &value}}, data);
}

int CNimLinkDataClient::GetFolderList(std::vector<QString>& folders)
{
    std::vector<uint8_t> data;
    const int result = Exchange(LINK_CLASS_FILE, LINK_FILE_LIST_FOLDERS, {}, data);
    if (result != LINK_RESULT_OK || data.empty())
        return result;
    return ParsePanelFolderList(data.data(), data.size(), folders) ? result : LINK_RESULT_ERROR;
}

int CNimLinkDataClient::GetFileList(const QString& folder, std::vector<CFileInfo>& files, int* refused)
{
    if (folder.size() > 0xFFFF)
        return LINK_RESULT_ERROR;
    const std::vector<uint8_t> text = Utf16Bytes(folder);
    const uint32_t byteLength = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> data;
    const int result = Exchange(LINK_CLASS_FILE, LINK_FILE_LIST_FILES,
                                {{LINK_TYPE_DWORD, 1, &byteLength},
                                 {LINK_TYPE_WSTRING, static_cast<uint16_t>(folder.size()), text.data()}},
                                data);
    if (result != LINK_RESULT_OK || data.empty())
        return result;
    return ParsePanelFileList(folder, data.data(), data.size(), files, refused) ? result : LINK_RESULT_ERROR;
}

int CNimLinkDataClient::PrepareSpecialFile(uint32_t kind, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> data;
    const int result = Exchange(LINK_CLASS_FILE, LINK_FILE_PREPARE_SPECIAL, {{LINK_TYPE_DWORD, 1, &kind}}, data);
    if (result == LINK_RESULT_OK && kind == LINK_SPECIAL_REMOTE_USER && !data.empty()) {
        out = std::move(data);
        return 1;
    }
    return result;
}

std::vector<std::pair<uint32_t, uint32_t>> CNimLinkDataClient::SplitBlocks(uint32_t length)
{
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (uint64_t offset = 0; offset < length; offset += kFileBlock)
        blocks.emplace_back(static_cast<uint32_t>(offset),
                            static_cast<uint32_t>(std::min<uint64_t>(kFileBlock, length - offset)));
    return blocks;
}

std::unique_ptr<CNimLPayloadInfo> CNimLinkDataClient::BlockRequestFor(const QString& panelPath)
{
    if (m_closing)
        return nullptr;
    const uint32_t byteLength = static_cast<uint32_t>(panelPath.size()) * 2;
    const uint16_t characters = static_cast<uint16_t>(panelPath.size());
    // The text's UTF-16 units in host order are its little-endian bytes.
    const auto* text = reinterpret_cast<const uint8_t*>(panelPath.utf16());
    // Built under the lock, so that Exit on another thread cannot take the
    // factory away in between.
    std::lock_guard lock(m_lock);
    if (std::unique_ptr<CNimLPayloadInfo> request = std::move(m_spareBlockRequest)) {
        const CNimLHeaderInfo* h = request->GetHeaderInfo();
        CNimLMethod* method = request->GetCIDInfo()->GetMethod(0);
        CNimLParam* lengthParam = method ? method->GetParameter(0) : nullptr;
        CNimLParam* pathParam = method ? method->GetParameter(1) : nullptr;
        // A path of the same length goes over the last one where the written
        // request holds it (its byte length is the same too); another length
        // moves the range behind it, and the request is written whole again.
        const bool sameLength = pathParam && pathParam->GetCount() == characters;
        if (h->GetSourceAddr() == m_localAddress && h->GetSourcePort() == m_localPort &&
            h->GetSourceInstanceID() == m_instanceNo && h->GetDestAddr() == m_panelAddress && lengthParam &&
            pathParam &&
            lengthParam->SetDataInfo(LINK_DCODE_BASIC, LINK_TYPE_DWORD,
                                     CNimLParam::GetBasicTypeSize(LINK_DCODE_BASIC, LINK_TYPE_DWORD), 1,
                                     reinterpret_cast<const uint8_t*>(&byteLength)) &&
            pathParam->SetDataInfo(LINK_DCODE_BASIC, LINK_TYPE_WSTRING,
                                   CNimLParam::GetBasicTypeSize(LINK_DCODE_BASIC, LINK_TYPE_WSTRING), characters,
                                   text)) {
            uint8_t* written = sameLength && request->GetBlock() ? pathParam->WrittenData() : nullptr;
            if (written) {
                std::memcpy(written, text, byteLength);
                return request;
            }
            if (request->WritePayload() != 0)
                return request;
        }
    }
    const uint32_t none = 0;
    return std::unique_ptr<CNimLPayloadInfo>(
        CreateRequest(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK,
                      {{LINK_TYPE_DWORD, 1, &byteLength},
                       {LINK_TYPE_WSTRING, characters, text},
                       {LINK_TYPE_DWORD2, 1, &none},
                       {LINK_TYPE_DWORD2, 1, &none}}));
}

void CNimLinkDataClient::KeepBlockRequest(std::unique_ptr<CNimLPayloadInfo> request)
{
    std::lock_guard lock(m_lock);
    // A client that closed meanwhile keeps nothing.
    if (m_pFactory)
        m_spareBlockRequest = std::move(request);
}

int CNimLinkDataClient::ReadBlock(CNimLPayloadInfo& request, const QString& panelPath,
                                  uint32_t offset, uint32_t length,
                                  std::unique_ptr<CNimLPayloadInfo>& answer,
                                  std::span<const uint8_t>& block,
                                  const std::function<void()>& meanwhile)
{
    CNimLMethod* method = request.GetCIDInfo()->GetMethod(0);
    CNimLParam* offsetParam = method ? method->GetParameter(2) : nullptr;
    CNimLParam* lengthParam = method ? method->GetParameter(3) : nullptr;
    if (!offsetParam || !lengthParam)
        return LINK_RESULT_ERROR;
    const uint16_t unit = CNimLParam::GetBasicTypeSize(LINK_DCODE_BASIC, LINK_TYPE_DWORD2);
    const auto bytesOf = [](const uint32_t& value) { return reinterpret_cast<const uint8_t*>(&value); };
    offsetParam->SetDataInfo(LINK_DCODE_BASIC, LINK_TYPE_DWORD2, unit, 1, bytesOf(offset));
    lengthParam->SetDataInfo(LINK_DCODE_BASIC, LINK_TYPE_DWORD2, unit, 1, bytesOf(length));
    // The first range is written by its send, which sets the header's options
    // first. A later range changes only the eight bytes of its two values in
    // the written block (their heads and every other byte stay), so they are
    // put in place there; the send then rewrites the payload ID alone. A
    // block without them is written whole, and a write that fails leaves no
    // block, so the send's own write fails the same way.
    if (request.GetBlock()) {
        uint8_t* offsetAt = offsetParam->WrittenData();
        uint8_t* lengthAt = lengthParam->WrittenData();
        if (offsetAt && lengthAt) {
            std::memcpy(offsetAt, bytesOf(offset), sizeof offset);
            std::memcpy(lengthAt, bytesOf(length), sizeof length);
        } else {
            request.WritePayload();
        }
    }
    const BlockUse keep = [&block](std::span<const uint8_t> whole) {
        block = whole;
        return true;
    };
    return SendReceiveKept(
        request,
        [&](int result, std::span<const uint8_t> data) {
            return TakeBlock(result, data, length, keep, [&] {
                return QStringLiteral("block at %1 of \"%2\"").arg(offset).arg(panelPath);
            });
        },
        meanwhile, &answer);
}

namespace {

// The temporary a read file is written to, beside the local file: plain
// system calls, as the mirror takes thousands of small files and each call
// counts. It is removed unless it took the local file's place. Its name is
// short and its own, so a local name as long as the file system allows
// still has a temporary. One serves file after file, each once the last
// took its place. Files come folder by folder: the folder is opened once for
// its files, and each file is made and renamed in it by name, without
// looking up every folder of the path again.
class BlockTemporary {
public:
    BlockTemporary() = default;
    // Creates the temporary for `localPath`; IsOpen tells whether it was.
    // The name is encoded here too, as Open runs while the panel reads the
    // first block.
    void Open(const QString& localPath)
    {
        static std::atomic<uint32_t> t_counter{QRandomGenerator::system()->generate()};
        Discard();
        EncodeName(localPath, m_target);
        const size_t slash = m_target.rfind('/');
        m_nameAt = slash == std::string::npos ? 0 : slash + 1;
        if (!OpenFolder(slash))
            return;
        for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
            char number[16];
            const char* end = std::to_chars(number, number + sizeof number, uint32_t(t_counter++), 36).ptr;
            m_temporary.assign(".fvpart-").append(number, static_cast<size_t>(end - number));
            // Made with the mode the file keeps, as any new file gets it
            // (the umask applies): no call after the write to change it.
            m_fd = ::openat(m_folder, m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            0644);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
    }
    ~BlockTemporary()
    {
        Discard();
        if (m_folder >= 0)
            ::close(m_folder);
    }
    BlockTemporary(const BlockTemporary&) = delete;
    BlockTemporary& operator=(const BlockTemporary&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The folder the temporary is made in ("" for the working folder).
    const std::string& Folder() const { return m_folderPath; }
    bool Write(const uint8_t* data, uint32_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<uint32_t>(n);
        }
        return true;
    }
    // Synced when asked, and renamed over the local file.
    bool Replace(CNimLinkDataClient::Durability durability)
    {
        const bool written = durability == CNimLinkDataClient::Durability::deferred || ::fdatasync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (written && closed &&
            ::renameat(m_folder, m_temporary.c_str(), m_folder, m_target.c_str() + m_nameAt) == 0)
            return true;
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
        return false;
    }

    // Removes a temporary that did not take its file's place.
    void Discard()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlinkat(m_folder, m_temporary.c_str(), 0);
            m_fd = -1;
        }
    }

private:
    // Opens the folder of m_target, whose slash is at `slash` (npos: none),
    // unless it is the one open already.
    bool OpenFolder(size_t slash)
    {
        const size_t length = slash == std::string::npos ? 0 : std::max<size_t>(slash, 1);
        if (m_folder >= 0 && m_folderPath.size() == length &&
            m_target.compare(0, length, m_folderPath) == 0)
            return true;
        if (m_folder >= 0)
            ::close(m_folder);
        // "/name" lies in the root; a bare name in the working folder.
        m_folderPath.assign(m_target, 0, length);
        m_folder = ::open(length ? m_folderPath.c_str() : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        return m_folder >= 0;
    }

    // The local encoding of a file name. A plain ASCII name, as nearly every
    // name of a project is, is the same bytes in it and needs no converter.
    static void EncodeName(const QString& name, std::string& out)
    {
        const auto* from = reinterpret_cast<const char16_t*>(name.constData());
        const auto units = static_cast<size_t>(name.size());
        char16_t any = 0;
        for (size_t i = 0; i < units; ++i)
            any |= from[i];
        if (any >= 0x80) {
            const QByteArray encoded = QFile::encodeName(name);
            out.assign(encoded.constData(), static_cast<size_t>(encoded.size()));
            return;
        }
        out.resize(units);
        char* to = out.data();
        for (size_t i = 0; i < units; ++i)
            to[i] = static_cast<char>(from[i]);
    }

    // The local file's name, and where its last component starts.
    std::string m_target;
    size_t m_nameAt = 0;
    // The open folder, by its name, and the temporary's name in it.
    std::string m_folderPath;
    int m_folder = -1;
    std::string m_temporary;
    int m_fd = -1;
};

// Where the files are left to one sync at the end, the disk's write-back of
// what was written is started early: whenever a run of bytes has been
// written since the last start, a helper thread syncs the file system that
// holds them while the transfer goes on. The disk then writes while the
// panel sends, and the sync at the end finds little left to write (a 64 MiB
// file left it all: a quarter of a second here). A start waits while the
// last one still runs. Each start also commits the file system's journal,
// which holds up the making and renaming of files meanwhile: runs much
// shorter than the default cost a project of many small files more than
// they gained. The files' durability still rests on the caller's sync.
class EarlyWriteBack {
public:
    explicit EarlyWriteBack(uint64_t run) : m_run(run) {}
    EarlyWriteBack(const EarlyWriteBack&) = delete;
    EarlyWriteBack& operator=(const EarlyWriteBack&) = delete;

    // `bytes` were written into `folder` ("" for the working folder).
    void Written(uint32_t bytes, const std::string& folder)
    {
        m_pending += bytes;
        if (m_pending < m_run || !m_idle.load(std::memory_order_acquire))
            return;
        m_pending = 0;
        if (m_sync.joinable())
            m_sync.join();
        m_idle.store(false, std::memory_order_relaxed);
        m_sync = platform::Thread([this, path = folder.empty() ? std::string(".") : folder] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                ::syncfs(fd);
                ::close(fd);
            }
            m_idle.store(true, std::memory_order_release);
        });
    }

private:
    const uint64_t m_run;
    uint64_t m_pending = 0;
    std::atomic<bool> m_idle{true};
    // Its destructor joins: a sync under way ends before the sequence goes.
    platform::Thread m_sync;
};

}  // namespace

struct CNimLinkDataClient::FileReads::State {
    State(CNimLinkDataClient& c, Durability d, uint64_t writeBackRun)
        : client(c), durability(d), writeBack(writeBackRun)
    {
    }

    // What goes on while a block's request is out: the block received last
    // is written, and its file put in place once that was its last block;
    // then the temporary of the file whose first block is asked for is made.
    void Overlap()
    {
        if (!WriteHeld() || !opening)
            return;
        writing = *opening;
        file.Open(writing.localPath);
    }

    // Writes the held block; false (logged, `writeFailed`) when it or
    // putting its file in place failed.
    bool WriteHeld()
    {
        if (!answer)
            return true;
        bool written = file.Write(block.data(), static_cast<uint32_t>(block.size()));
        if (written && durability == Durability::deferred)
            writeBack.Written(static_cast<uint32_t>(block.size()), file.Folder());
        // The block's bytes lie in the answer: it goes once they are on disk,
        // and its memory takes this thread's next answer.
        CNimLPayloadFactory::Reuse(std::move(answer));
        block = {};
        if (written && lastOfFile)
            written = file.Replace(durability);
        lastOfFile = false;
        if (!written) {
            Log(QStringLiteral("cannot write \"%1\"").arg(writing.localPath));
            writeFailed = true;
        }
        return written;
    }

    // Ends the sequence on a failure of `what`.
    int End(int result, const File& what, bool onDisk = false)
    {
        // A file whose every block arrived is put in place all the same.
        if (answer && lastOfFile && !writeFailed)
            WriteHeld();
        CNimLPayloadFactory::Reuse(std::move(answer));
        file.Discard();
        failed = what;
        failedOnDisk = onDisk;
        ended = true;
        return result;
    }

    CNimLinkDataClient& client;
    const Durability durability;
    const std::function<void()> overlap = [this] { Overlap(); };
    // The file being written, and its names.
    BlockTemporary file;
    EarlyWriteBack writeBack;
    File writing;
    // The block received last, not written yet; `lastOfFile` when the file
    // has all its blocks with it.
    std::unique_ptr<CNimLPayloadInfo> answer;
    std::span<const uint8_t> block;
    bool lastOfFile = false;
    bool writeFailed = false;
    // The file whose first block is asked for: the next Overlap opens it.
    const File* opening = nullptr;
    bool ended = false;
    File failed;
    bool failedOnDisk = false;
};

CNimLinkDataClient::FileReads::FileReads(CNimLinkDataClient& client, Durability durability,
                                         uint64_t writeBackRun)
    : m_state(std::make_unique<State>(client, durability, writeBackRun))
{
}

CNimLinkDataClient::FileReads::~FileReads() = default;

const CNimLinkDataClient::FileReads::File& CNimLinkDataClient::FileReads::Failed() const
{
    return m_state->failed;
}

bool CNimLinkDataClient::FileReads::FailedOnDisk() const { return m_state->failedOnDisk; }

int CNimLinkDataClient::FileReads::Read(const QString& panelPath, uint32_t length,
                                        const QString& localPath)
{
    State& s = *m_state;
    if (s.ended)
        return LINK_RESULT_ERROR;
    // An empty file is not written at all; the one before is put in place
    // now, as no request goes out to overlap it.
    if (length == 0)
        return s.WriteHeld() ? LINK_RESULT_OK : s.End(LINK_RESULT_ERROR, s.writing, true);
    const File named{panelPath, localPath};
    if (s.client.m_closing || panelPath.size() > 0xFFFF)
        return s.End(LINK_RESULT_ERROR, named);
    std::unique_ptr<CNimLPayloadInfo> request = s.client.BlockRequestFor(panelPath);
    if (!request)
        return s.End(LINK_RESULT_ERROR, named);
    // Blocks go straight from their answers into a temporary beside the
    // local file, which replaces it only once every block arrived: the
    // length comes from the panel, so the file is never held whole in memory.
    int result = LINK_RESULT_OK;
    for (uint64_t at = 0; at < length && result == LINK_RESULT_OK; at += kFileBlock) {
        const auto offset = static_cast<uint32_t>(at);
        const uint32_t size = std::min<uint32_t>(kFileBlock, length - offset);
        // The temporary is made while the panel reads the first block: for a
        // project of many small files that costs no time of its own.
        s.opening = at == 0 ? &named : nullptr;
        std::unique_ptr<CNimLPayloadInfo> answer;
        std::span<const uint8_t> block;
        result = s.client.ReadBlock(*request, panelPath, offset, size, answer, block, s.overlap);
        s.opening = nullptr;
        if (s.writeFailed) {
            // The file before this one, or this one's last block.
            result = s.End(LINK_RESULT_ERROR, s.writing, true);
        } else if (result != LINK_RESULT_OK) {
            result = s.End(result, named);
        } else if (at == 0 && !s.file.IsOpen()) {
            Log(QStringLiteral("cannot write \"%1\"").arg(localPath));
            result = s.End(LINK_RESULT_ERROR, named, true);
        } else {
            s.answer = std::move(answer);
            s.block = block;
            s.lastOfFile = at + size >= length;
        }
    }
    s.client.KeepBlockRequest(std::move(request));
    return result;
}

int CNimLinkDataClient::FileReads::Finish()
{
    State& s = *m_state;
    if (s.ended)
        return LINK_RESULT_ERROR;
    if (!s.WriteHeld())
        return s.End(LINK_RESULT_ERROR, s.writing, true);
    s.ended = true;
    return LINK_RESULT_OK;
}

int CNimLinkDataClient::ReadFile(const QString& panelPath, uint32_t length,
                                 const QString& localPath, Durability durability)
{
    FileReads reads(*this, durability);
    const int result = reads.Read(panelPath, length, localPath);
    return result != LINK_RESULT_OK ? result : reads.Finish();
}

int CNimLinkDataClient::ReadNVRAM(uint32_t offset, uint32_t length, uint8_t* out)
{
    const BlockUse copy = [out](std::span<const uint8_t> block) {
        if (out)
            std::copy(block.begin(), block.end(), out);
        return true;
    };
    return Exchange(LINK_CLASS_NVRAM, LINK_NVRAM_READ_BLOCK,
                    {{LINK_TYPE_DWORD, 1, &offset}, {LINK_TYPE_DWORD, 1, &length}},
                    [&](int result, std::span<const uint8_t> data) {
                        return TakeBlock(result, data, length, copy, [&] {
                            return QStringLiteral("NVRAM block at %1").arg(offset);
                        });
                    });
}
