/*
 * Plays a panel on the link: one thread takes requests from a UDP link, answers each method in
 * them, and sends the response back. A request is observed and counted first, then either refills
 * the response kept from the last block read or is built anew, with file blocks read straight into
 * the written payload where no reply hook is set. Configuration, sessions, authority holder and
 * screens are shared with the caller's threads under m_stateLock, while the kept answer belongs to
 * the serving thread. Start opens the link and begins serving; Stop ends the thread before it
 * takes down the endpoints and the link.
 */
#include "tools/panelsim/PanelSimulator.h"

#include "tools/panelsim/ReplyParams.h"

#include "include/LinkMethods.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace panelsim {

namespace {

// A file of exactly this size is still accepted: 16777216 bytes pass, 16777217 do not.
constexpr qint64 kMaxNvramImage = 16 * 1024 * 1024;
// Start registers one endpoint for each class here, and Handle needs a matching case, or the
// methods of a new class would be answered empty.
constexpr uint16_t kServices[] = {LINK_CLASS_SESSION, LINK_CLASS_FILE, LINK_CLASS_NVRAM, LINK_CLASS_DEVICE};

void Log(const QString& line) { platform::DebugLog(QStringLiteral("panel simulator: ") + line); }

// The highest byte is printed first: 0x01020304 gives 1, 2, 3 and 4 in that order.
QString Dotted(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

}  // namespace

// The position of an entry is its meaning, since HandleFile sends the list in this order and looks
// one entry up by index. The two empty entries hold places 9 and 11: without the first, the movie
// folder would move from 10 to 9.
std::vector<QString> PanelConfig::DefaultFolders()
{
    return {QStringLiteral("\\FlashDisk\\image\\"),  QStringLiteral("\\FlashDisk\\font\\"),
            QStringLiteral("\\FlashDisk\\backup\\"), QStringLiteral("\\FlashDisk\\sound\\"),
            QStringLiteral("\\FlashDisk\\Alarm\\"),  QStringLiteral("\\FlashDisk\\Logging\\"),
            QStringLiteral("\\FlashDisk\\Recipe\\"), QStringLiteral("\\FlashDisk\\ScreenCapture\\"),
            QStringLiteral("\\FlashDisk\\Memo\\"),   QString(),
            QStringLiteral("\\FlashDisk\\Movie\\"),  QString(),
            QStringLiteral("\\FlashDisk\\OPLog\\")};
}

PanelSimulator::PanelSimulator(PanelConfig config) : m_config(std::move(config))
{
    // Without a project folder m_folder keeps its empty root, and IsValid() is false.
    if (!m_config.projectFolder.isEmpty())
        m_folder = PanelFolder(m_config.projectFolder);
}

PanelSimulator::~PanelSimulator()
{
    // The discovery callback and the serving thread both use this object, so both are stopped
    // before its members are destroyed. A std::thread still joinable at that point would end the
    // program.
    StopDiscovery();
    Stop();
}

bool PanelSimulator::StartDiscovery(const std::vector<uint16_t>& ports)
{
    uint32_t address = 0;
    {
        // The lock is released again before Start, because the callback takes it too and one
        // thread must not lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(m_stateLock);
        address = m_config.address;
    }
    // The callback reads the configuration anew at each call, so a change made through Configure
    // shows in the next announcement. The address is handed over once and stays as it was at the
    // start.
    return m_discovery.Start(address, ports, [this] {
        std::lock_guard<std::mutex> lock(m_stateLock);
        Announcement a;
        a.answers = m_config.answersDiscovery;
        a.port = m_config.port;
        a.version = m_config.linkVersion;
        a.modelCode = m_config.modelId;
        a.name = m_config.name;
        return a;
    });
}

void PanelSimulator::StopDiscovery()
{
    m_discovery.Stop();
}

// `image` is written only on success, so a refused file leaves the caller's old image in place.
// `reason` may be null.
bool PanelSimulator::LoadNvramImage(const QString& path, QByteArray& image, QString* reason)
{
    const auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Only a regular file: a device such as /dev/zero would never end.
    const QFileInfo info(path);
    // A path that does not exist passes this test on purpose of the order: open() then fails and
    // supplies the error text.
    if (info.exists() && !info.isFile())
        return refuse(QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // Read one byte past the limit, so a file that grows meanwhile is refused too.
    QByteArray bytes = file.read(kMaxNvramImage + 1);
    // A failed read can also return no bytes, so the error is checked before the empty case;
    // otherwise it would be reported as an empty file.
    if (file.error() != QFileDevice::NoError)
        return refuse(file.errorString());
    if (bytes.isEmpty())
        return refuse(QStringLiteral("the file is empty"));
    if (bytes.size() > kMaxNvramImage)
        return refuse(QStringLiteral("larger than 16 MiB"));
    image = std::move(bytes);
    return true;
}

// Returns false without touching anything when the thread already runs or there is no manager. The
// manager is not owned and must outlive the time until Stop.
bool PanelSimulator::Start(CNimLLinkManager* manager)
{
    if (m_pThread || !manager)
        return false;
    m_pManager = manager;
    m_pLinkManager = manager;
    if (manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, m_config.address, m_config.port,
                          m_linkKey) != 0) {
        // With the key at 0 Stop skips CloseLink, and as no thread was made, Start may be tried
        // again.
        m_linkKey = 0;
        Log(QStringLiteral("cannot open port %1").arg(m_config.port));
        return false;
    }
    for (uint16_t service : kServices) {
        // Only keys that were registered are remembered, so Stop deregisters exactly those.
        const uint64_t key = CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_RUNTIME, service, 1, 1);
        // The serving loop waits for its requests itself: they skip the
        // manager's worker.
        if (manager->RegisterAppCallback(key, &CNimLApp::sCallbackNotify, this, LinkDelivery::direct) == 0)
            m_endpointKeys.push_back(key);
    }
    EnableReceivePayload();
    manager->StartServer();
    m_pThread = std::make_unique<std::thread>([this] { Serve(); });
    return true;
}

void PanelSimulator::Stop()
{
    // Serve waits without a time limit and leaves its loop when Receive returns anything but
    // LINK_RESULT_OK. Receiving is therefore turned off before the join, which could otherwise
    // wait forever.
    DisableReceivePayload();
    if (m_pThread) {
        m_pThread->join();
        m_pThread.reset();
    }
    // Covers a Stop without a Start and a second Stop, such as the destructor's after an explicit
    // one.
    if (!m_pManager)
        return;
    // The thread is gone by now, so nothing here still reads from the link while its endpoints and
    // then the link itself are taken away.
    for (uint64_t key : m_endpointKeys)
        m_pManager->DeregisterAppCallback(key);
    m_endpointKeys.clear();
    if (m_linkKey)
        m_pManager->CloseLink(m_linkKey);
    m_linkKey = 0;
    m_pManager = nullptr;
}

// The flag lets the serving thread skip the lock while no observer is set. The observer is copied
// under the lock but called outside it, so it may itself call methods that take the lock, such as
// RequestCount.
void PanelSimulator::Observe(const CNimLPayloadInfo* payload)
{
    if (!m_hasObserver.load(std::memory_order_acquire))
        return;
    DatagramObserver observer;
    {
        std::lock_guard lock(m_stateLock);
        observer = m_observer;
    }
    // Tested again because the observer may have been cleared between the flag check and the copy.
    if (observer && payload->GetBlock())
        observer(payload->GetBlock(), payload->GetBlockSize());
}

void PanelSimulator::Serve()
{
    // Lives across the passes of the loop: the response of one block read must still exist when
    // RefillKeptAnswer looks at it for the next request.
    Answering answering;
    for (;;) {
        CNimLPayloadInfo* request = nullptr;
        // The serving thread reads the panel's link itself.
        if (Receive(request, LINK_WAIT_FOREVER, m_linkKey) != LINK_RESULT_OK)
            break;
        // Once answered, the request's memory takes the next one.
        std::unique_ptr<CNimLPayloadInfo> asked(request);
        // The observer runs before Count, so once WaitForRequests reports a request, the observer
        // has seen it. The answer may not have been sent by then.
        Observe(request);
        Count(*request->GetCIDInfo());
        // A copy for this one request: a hook replaced meanwhile takes effect from the next
        // request, and the hook runs without the lock held.
        ReplyHook hook;
        if (m_hasHook.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_stateLock);
            hook = m_hook;
        }
        // A block read of the length the last answer served (the next block
        // of its file, or the first of another) goes out in that answer
        // again, with this request's ID and the new bytes.
        if (!hook && RefillKeptAnswer(*request, answering)) {
            Send(m_linkKey, answering.response.get(), 0);
            Observe(answering.response.get());
            CNimLPayloadFactory::Reuse(std::move(asked));
            continue;
        }
        // A hook sees (and may change) a block's bytes, so they are read
        // first; without one they go from the file straight into the answer.
        Build(*request, hook, !hook, answering);
        // The direct answer promises its blocks before they are read. If one cannot be read, the
        // whole answer is built again with direct off, and HandleFile then reports the failing
        // block as LINK_FILE_RESULT_NOT_READ. Handling the methods twice does no harm, as blocks
        // are wanted only in file requests, which change no session or screen state.
        if (answering.send && !hook && !FillFileBlocks(answering))
            Build(*request, hook, false, answering);
        if (answering.send) {
            Send(m_linkKey, answering.response.get(), 0);
            Observe(answering.response.get());
        }
        if (hook)
            m_kept.valid = false;
        else
            KeepBlockAnswer(*request, answering);
        // The response stays allocated only while it can be refilled; RefillKeptAnswer requires
        // both the valid mark and the response.
        if (!m_kept.valid)
            answering.response.reset();
        CNimLPayloadFactory::Reuse(std::move(asked));
    }
}

namespace {

// The method of a request that reads one file block and asks nothing else.
const CNimLMethod* SingleBlockRead(const CNimLPayloadInfo& request)
{
    const CNimLCIDInfo* cid = request.GetCIDInfo();
    if (cid->GetClassID() != LINK_CLASS_FILE || cid->GetMethodCount() != 1)
        return nullptr;
    const CNimLMethod* asked = cid->GetMethod(0);
    return asked && asked->GetMethodID() == LINK_FILE_READ_BLOCK &&
                   asked->GetMethodSubID() == LINK_METHOD_SUB_DEFAULT
               ? asked
               : nullptr;
}

}  // namespace

// Every header field a kept response depends on. Its header is not rebuilt for the next request,
// only its payload ID is replaced, so a request that differs in any of these values must get a
// response of its own.
std::array<uint64_t, 15> PanelSimulator::AnsweredFrom(const CNimLPayloadInfo& request)
{
    const CNimLHeaderInfo* h = request.GetHeaderInfo();
    return {h->GetSourceType(),    h->GetSourceAddr(),       h->GetSourcePort(),       h->GetSourceCCode(),
            h->GetSourceClassID(), h->GetSourceObjectID(),   h->GetSourceInstanceID(), h->GetDestType(),
            h->GetDestAddr(),      h->GetDestPort(),         h->GetDestCCode(),        h->GetDestClassID(),
            h->GetDestObjectID(),  h->GetDestInstanceID(),   h->GetClientAddr()};
}

void PanelSimulator::KeepBlockAnswer(const CNimLPayloadInfo& request, const Answering& answering)
{
    // Cleared first, so each early return below leaves nothing to refill.
    m_kept.valid = false;
    const CNimLMethod* asked = SingleBlockRead(request);
    // Only an answer whose block was read straight into it, and sent.
    if (!asked || !answering.send || answering.blocks.size() != 1 || !answering.blocks[0].wanted)
        return;
    const CNimLParam* path = asked->GetParameter(1);
    if (!path || !path->GetData())
        return;
    m_kept.from = AnsweredFrom(request);
    m_kept.byteLength = Params(*asked).U32(0);
    // The path is kept as raw bytes too, so the next request for the same file can be compared
    // without turning its path into text.
    m_kept.pathBytes.assign(path->GetData(), path->GetData() + path->GetDataSize());
    m_kept.path = answering.blocks[0].path;
    m_kept.length = answering.blocks[0].length;
    m_kept.valid = true;
}

// Returns false whenever the request does not fit the kept answer, and Serve then builds one in
// full. On success the response is ready to send.
bool PanelSimulator::RefillKeptAnswer(const CNimLPayloadInfo& request, Answering& answering)
{
    if (!m_kept.valid || !answering.response)
        return false;
    const CNimLMethod* asked = SingleBlockRead(request);
    if (!asked)
        return false;
    // The same checks HandleFile makes: the same path bytes and byte length
    // as the kept answer's request pass them; another path is read as text
    // and its byte length checked against it.
    Params in(*asked);
    const uint32_t byteLength = in.U32(0);
    const uint32_t offset = in.U32(2);
    const uint32_t length = in.U32(3);
    const CNimLParam* path = asked->GetParameter(1);
    // The length must match because the space in the written response has that size; the offset is
    // free. After 4096 bytes at offset 0, a request for 4096 at offset 4096 is refilled, but a
    // last piece of 1000 bytes is built anew.
    if (!in.Ok() || !path || path->GetTypeID() != LINK_TYPE_WSTRING || length != m_kept.length ||
        AnsweredFrom(request) != m_kept.from)
        return false;
    const bool samePath = path->GetDataSize() == m_kept.pathBytes.size() &&
                          std::equal(m_kept.pathBytes.begin(), m_kept.pathBytes.end(), path->GetData());
    QString otherPath;
    if (samePath) {
        // These path bytes passed HandleFile's check with the kept byte length, so any other value
        // would fail it.
        if (byteLength != m_kept.byteLength)
            return false;
    } else {
        otherPath = in.Text(1);
        if (!in.Ok() || byteLength != static_cast<uint32_t>(otherPath.size()) * 2)
            return false;
    }
    CNimLParam* data = answering.response->GetCIDInfo()->GetMethod(0)->GetParameter(0);
    uint8_t* into = data ? data->WrittenData() : nullptr;
    // A block that cannot be read is answered the usual way, as a refusal.
    if (!into || !m_folder.ReadBlock(samePath ? m_kept.path : otherPath, offset, length, into)) {
        m_kept.valid = false;
        return false;
    }
    // The response now holds a block of another file, so the remembered path follows it. Length
    // and header fields were found equal above and stay.
    if (!samePath) {
        m_kept.byteLength = byteLength;
        m_kept.pathBytes.assign(path->GetData(), path->GetData() + path->GetDataSize());
        m_kept.path = std::move(otherPath);
    }
    answering.response->GetHeaderInfo()->SetPayloadID(request.GetHeaderInfo()->GetPayloadID());
    return true;
}

// With `direct`, block reads are only noted in answering.blocks and left for FillFileBlocks;
// without it, HandleFile reads them at once.
void PanelSimulator::Build(const CNimLPayloadInfo& request, const ReplyHook& hook, bool direct,
                           Answering& answering)
{
    CNimLPayloadFactory factory;
    // The old response goes before the replies are cleared below, because its parameters may still
    // point at bytes held in them.
    answering.response.reset(factory.CreateResponsePayload(const_cast<CNimLPayloadInfo*>(&request)));
    const CNimLCIDInfo* cid = request.GetCIDInfo();
    const size_t count = static_cast<size_t>(cid->GetMethodCount());
    answering.send = true;
    // Every method gets its answer; one the panel does not serve stays empty.
    answering.replies.assign(count, Reply{});
    answering.blocks.assign(count, FileBlock{});
    for (size_t i = 0; i < count; ++i) {
        const CNimLMethod* asked = cid->GetMethod(static_cast<int>(i));
        CNimLMethod* answer = factory.CreateMethod(asked->GetMethodID(), asked->GetMethodSubID());
        // Answer stands to the left of && so that it runs for each method even after one has asked
        // for silence. One silent method keeps the whole response from being sent.
        if (asked->GetMethodSubID() == LINK_METHOD_SUB_DEFAULT)
            answering.send = Answer(cid->GetClassID(), *asked, *answer, answering.replies[i], hook,
                                    direct ? &answering.blocks[i] : nullptr) &&
                             answering.send;
        // Methods are added in request order, also the empty ones, so index i means the same
        // method in the request, the response, the replies and the blocks. FillFileBlocks relies
        // on that.
        answering.response->GetCIDInfo()->AddMethod(answer);
    }
}

// Returns true at once when no block is wanted; false makes Serve build the answer again.
bool PanelSimulator::FillFileBlocks(Answering& answering)
{
    bool written = false;
    for (size_t i = 0; i < answering.blocks.size(); ++i) {
        const FileBlock& block = answering.blocks[i];
        if (!block.wanted)
            continue;
        // The payload is written once, before the first block, because the blocks are read into
        // the written bytes. A second write is not needed for further blocks.
        if (!written && answering.response->WritePayload() == 0)
            return false;
        written = true;
        CNimLParam* data = answering.response->GetCIDInfo()->GetMethod(static_cast<int>(i))->GetParameter(0);
        uint8_t* into = data ? data->WrittenData() : nullptr;
        if (!into || !m_folder.ReadBlock(block.path, block.offset, block.length, into))
            return false;
    }
    return true;
}

// Returns whether the response may be sent. A method that Handle does not serve gets neither
// parameters nor a return value, does not reach the hook, and does not hold the response back.
bool PanelSimulator::Answer(uint16_t classId, const CNimLMethod& request, CNimLMethod& response,
                            Reply& reply, const ReplyHook& hook, FileBlock* later)
{
    if (!Handle(classId, request.GetMethodID(), request, reply, later))
        return true;
    if (hook)
        hook(classId, request.GetMethodID(), reply);
    CNimLPayloadFactory factory;
    if (!reply.params.empty())
        response.SetParameterCount(static_cast<int>(reply.params.size()));
    for (size_t k = 0; k < reply.params.size(); ++k) {
        // Taken by reference because the view set below points into this data. The Reply lives in
        // answering.replies, which stays untouched until the next Build, after the response has
        // been sent.
        ReplyParam& p = reply.params[k];
        auto* param = new CNimLParam;
        // HandleFile puts the block in parameter 0. It gets space without bytes here, and
        // FillFileBlocks fills it; the length in parameter 1 goes the usual way.
        if (k == 0 && later && later->wanted) {
            param->SetDataSpace(LINK_DCODE_BASIC, p.typeId, p.unitSize, p.count);
            response.InsertParameter(static_cast<int>(k), param);
            continue;
        }
        // The parameter shows unit size x count bytes: never more than the
        // data holds. Data a hook cut short is padded with zeroes; data long
        // enough (every block read) goes as it is, without a copy.
        const qsizetype size = static_cast<qsizetype>(uint64_t(p.unitSize) * p.count);
        // The size was multiplied in 64 bits: a unit size of 0x10000000 with count 16 would wrap
        // to 0 in 32 bits.
        if (p.data.size() < size)
            p.data.resize(size, '\0');
        param->SetDataView(LINK_DCODE_BASIC, p.typeId, p.unitSize, p.count,
                           reinterpret_cast<const uint8_t*>(p.data.constData()));
        response.InsertParameter(static_cast<int>(k), param);
    }
    if (reply.hasReturn) {
        const uint32_t result = reply.result;
        response.SetReturnParameter(factory.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_RESULT, 4, 1,
                                                            reinterpret_cast<const uint8_t*>(&result)));
    }
    return reply.send;
}

void PanelSimulator::Count(const CNimLCIDInfo& cid)
{
    size_t counted = 0;
    for (int i = 0; i < cid.GetMethodCount(); ++i) {
        const CNimLMethod* asked = cid.GetMethod(i);
        if (asked->GetMethodSubID() != LINK_METHOD_SUB_DEFAULT)
            continue;
        const std::pair<uint16_t, uint16_t> key{cid.GetClassID(), asked->GetMethodID()};
        // A run of the same method, as in reading a file block by block, reuses the pointer to its
        // counter and skips both lock and lookup. Entries of m_counts must not be removed while
        // this pointer is in use.
        if (!m_lastCount || key != m_lastCounted) {
            std::lock_guard lock(m_stateLock);
            m_lastCount = &m_counts[key];
            m_lastCounted = key;
        }
        // Raised without the lock while RequestCount may be reading it, so the counter is atomic.
        m_lastCount->fetch_add(1);
        ++counted;
    }
    if (!counted)
        return;
    // The total rises after the counters per method, so a waiter that sees the total reached also
    // finds those counters up to date.
    m_total.fetch_add(counted);
    // A waiter checks the total under the lock after announcing itself: once
    // it is announced, taking the lock here means it waits already.
    if (m_totalWaiters.load() > 0) {
        { std::lock_guard lock(m_stateLock); }
        m_counted.notify_all();
    }
}

// False means the method is not served or its parameters do not fit, and its answer stays empty. A
// refusal the panel states itself returns true with a result code.
bool PanelSimulator::Handle(uint16_t classId, uint16_t methodId, const CNimLMethod& request, Reply& reply,
                            FileBlock* later)
{
    switch (classId) {
    case LINK_CLASS_SESSION: return HandleSession(methodId, request, reply);
    case LINK_CLASS_FILE: return HandleFile(methodId, request, reply, later);
    case LINK_CLASS_NVRAM: return HandleNvram(methodId, request, reply);
    case LINK_CLASS_DEVICE: return m_devices.Handle(methodId, request, reply);
    default: return false;
    }
}

// The caller must hold m_stateLock. Words not set here go out as 0.
PanelSimulator::StatusRecord PanelSimulator::StatusLocked() const
{
    StatusRecord words{};
    words[panel_status::kModelId] = m_config.modelId;
    words[panel_status::kLinkVersion] = m_config.linkVersion;
    words[panel_status::kProjectStamp] = m_config.projectStamp;
    words[panel_status::kScreenNo] = m_config.screenNo;
    // One word carries both the flag and the number of the session that holds authority; number 0
    // means that none does.
    words[panel_status::kAuthority] =
        (m_config.acceptsRemote ? panel_status::kAuthorityAcceptsRemote : 0u) | m_holderSession;
    words[panel_status::kHolderAddress] = m_holderAddress;
    words[panel_status::kTimeoutBits] = m_config.timeoutBits;
    return words;
}

// A limit of 0 turns idling off. With a limit of 5000, a session last asked at 1000 is idle from
// 6000 on. The difference is unsigned, so `now` must not be earlier than lastAsked, which is why
// callers read the clock under the lock.
bool PanelSimulator::IsIdleLocked(const Session& session, uint64_t now) const
{
    return m_config.sessionIdleMs != 0 && now - session.lastAsked >= m_config.sessionIdleMs;
}

void PanelSimulator::DropIdleSessionsLocked()
{
    const uint64_t now = platform::CurrentClock().TickCount64();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (!IsIdleLocked(it->second, now)) {
            ++it;
            continue;
        }
        const QString line = QStringLiteral("session %1 of %2 dropped: no status request for %3 ms")
                                 .arg(it->first)
                                 .arg(Dotted(it->second.address))
                                 .arg(now - it->second.lastAsked);
        // Called with m_stateLock held, so this function must not call simulator methods that take
        // the lock.
        if (m_config.log)
            m_config.log(line);
        else
            Log(line);
        // Authority goes with its session; otherwise the status would name a session that is gone
        // and others would be told that it still holds control.
        if (m_holderSession == it->first) {
            m_holderSession = 0;
            m_holderAddress = 0;
        }
        it = m_sessions.erase(it);
    }
}

bool PanelSimulator::HandleSession(uint16_t methodId, const CNimLMethod& request, Reply& reply)
{
    Params in(request);
    std::lock_guard lock(m_stateLock);
    // Done before any session request is looked at, so a session that has been idle too long finds
    // itself ended even by its own status request, and its place is free for an open.
    DropIdleSessionsLocked();
    switch (methodId) {
    case LINK_SESSION_STATUS: {
        const uint16_t session = in.U16(0);
        if (!in.Ok())
            return false;
        // Session 0 asks for the status without belonging to a session, so there is nothing to
        // look up or keep alive.
        if (session != 0) {
            auto it = m_sessions.find(session);
            if (it == m_sessions.end()) {
                reply.result = LINK_SESSION_RESULT_ENDED;
                return true;
            }
            // Apart from opening, only a status request renews this time. A session that just
            // changes screens still becomes idle.
            it->second.lastAsked = platform::CurrentClock().TickCount64();
        }
        platform::ByteWriter w;
        for (uint32_t word : StatusLocked())
            w.WriteU32(word);
        DataReply(reply, BytesParam(w.Data()), static_cast<uint32_t>(w.Size()));
        return true;
    }
    case LINK_SESSION_OPEN: {
        const uint32_t address = in.U32(0);
        if (!in.Ok())
            return false;
        // Stays 0 when the panel takes no remote sessions or is full; the client reads 0 as no
        // session.
        uint16_t session = 0;
        if (m_config.acceptsRemote && static_cast<int>(m_sessions.size()) < m_config.maxSessions) {
            // Passes over 0, which means refused, and over numbers still in use.
            while (m_nextSession == 0 || m_sessions.count(m_nextSession))
                ++m_nextSession;
            session = m_nextSession++;
            m_sessions[session] = Session{address, platform::CurrentClock().TickCount64()};
        }
        platform::ByteWriter w;
        w.WriteU16(session);
        reply.params = {{LINK_TYPE_WORD, 2, 1, w.Data()}};
        return true;
    }
    case LINK_SESSION_ATTACH: {
        const uint16_t session = in.U16(0);
        if (!in.Ok())
            return false;
        // Here the session ends: it is removed and any authority it held is given up. An unknown
        // number is answered the same way, with result 0.
        m_sessions.erase(session);
        if (session != 0 && m_holderSession == session) {
            m_holderSession = 0;
            m_holderAddress = 0;
        }
        return true;
    }
    case LINK_SESSION_CONTROL_AUTHORITY: {
        const uint16_t session = in.U16(0);
        const uint8_t wanted = in.U8(1);
        if (!in.Ok())
            return false;
        uint8_t answer = LINK_AUTHORITY_GRANTED;
        auto it = m_sessions.find(session);
        // Session 0 is not in the map, so it is refused as well.
        if (it == m_sessions.end() || !m_config.allowsAuthority) {
            answer = LINK_AUTHORITY_REFUSED;
        } else if (wanted) {
            // The present holder may ask again and is granted again. Another session has to wait
            // until the authority is given back, taken back or dropped.
            if (m_holderSession != 0 && m_holderSession != session) {
                answer = LINK_AUTHORITY_OTHER_HOLDER;
            } else {
                m_holderSession = session;
                m_holderAddress = it->second.address;
            }
        } else if (m_holderSession == session) {
            // Giving back authority that the session does not hold changes nothing and is still
            // answered as granted.
            m_holderSession = 0;
            m_holderAddress = 0;
        }
        reply.params = {{LINK_TYPE_BYTE, 1, 1, QByteArray(1, static_cast<char>(answer))}};
        return true;
    }
    case LINK_SESSION_CHANGE_SCREEN: {
        const uint32_t value = in.U32(0);
        if (!in.Ok())
            return false;
        // The upper 16 bits name the window and the lower 16 the screen: 0x00020005 puts screen 5
        // into global window 2, and 0x00000007 makes 7 the base screen. A window outside the array
        // is answered normally but changes nothing.
        const uint32_t target = value >> 16;
        if (target == 0) {
            m_config.screenNo = static_cast<uint16_t>(value);
            ++m_baseScreenChanges;
        } else if (target < m_globalScreens.size())
            m_globalScreens[target] = static_cast<uint16_t>(value);
        return true;
    }
    default:
        return false;
    }
}

bool PanelSimulator::HandleFile(uint16_t methodId, const CNimLMethod& request, Reply& reply, FileBlock* later)
{
    Params in(request);
    switch (methodId) {
    case LINK_FILE_LIST_FOLDERS: {
        // Worked on as a copy, so the lock is not held while RecipeFileFolder looks at the disk.
        std::vector<QString> folders;
        {
            std::lock_guard lock(m_stateLock);
            folders = m_config.folders;
        }
        // A panel names the folder where its project keeps file recipes; the
        // simulator takes the storage whose recipe folder the project holds.
        if (folders.size() > PanelConfig::kRecipeFileFolderIndex &&
            folders[PanelConfig::kRecipeFileFolderIndex].isEmpty())
            folders[PanelConfig::kRecipeFileFolderIndex] = m_folder.RecipeFileFolder();
        platform::ByteWriter w;
        w.WriteU8(static_cast<uint8_t>(folders.size()));
        for (const QString& folder : folders) {
            // An entry's length is one byte: a longer folder goes as empty.
            const bool fits = folder.size() * 2 <= 0xFF;
            // A folder of 127 characters takes 254 bytes and fits; one of 128 takes 256 and does
            // not.
            w.WriteU8(fits ? static_cast<uint8_t>(folder.size() * 2) : 0);
            if (fits)
                w.WriteUtf16(folder);
        }
        DataReply(reply, BytesParam(w.Data()), static_cast<uint32_t>(w.Size()));
        return true;
    }
    case LINK_FILE_LIST_FILES: {
        const uint32_t byteLength = in.U32(0);
        const QString folder = in.Text(1);
        // The length counts bytes of UTF-16 text, two for each unit: a folder text of 16 units
        // must come with 32.
        if (!in.Ok() || byteLength != static_cast<uint32_t>(folder.size()) * 2)
            return false;
        const std::vector<PanelFolder::Entry> entries = m_folder.List(folder);
        platform::ByteWriter w;
        // The loop below stops at the same bound, so the number written here matches the entries
        // that follow.
        w.WriteU16(static_cast<uint16_t>(std::min<size_t>(entries.size(), 0xFFFF)));
        for (size_t i = 0; i < entries.size() && i < 0xFFFF; ++i) {
            // Each entry is ten fixed bytes and then the name: "a.dat" gives a name length of 10
            // and an entry of 20 bytes.
            w.WriteU16(static_cast<uint16_t>(entries[i].name.size() * 2));
            w.WriteU32(entries[i].attributes);
            w.WriteU32(entries[i].size);
            w.WriteUtf16(entries[i].name);
        }
        DataReply(reply, BytesParam(w.Data()), static_cast<uint32_t>(w.Size()));
        return true;
    }
    case LINK_FILE_READ_BLOCK: {
        const uint32_t byteLength = in.U32(0);
        const QString path = in.Text(1);
        const uint32_t offset = in.U32(2);
        const uint32_t length = in.U32(3);
        if (!in.Ok() || byteLength != static_cast<uint32_t>(path.size()) * 2)
            return false;
        if (later) {
            *later = {true, path, offset, length};
            // The block's size goes into the 32-bit unit size with count 1, as the count has only
            // 16 bits. The data stays empty, and Answer reserves the space from these numbers.
            reply.params = {{LINK_TYPE_BLOCK, length, 1, {}}, U32Param(length)};
            return true;
        }
        QByteArray block;
        if (!m_folder.ReadBlock(path, offset, length, block)) {
            reply.result = LINK_FILE_RESULT_NOT_READ;
            return true;
        }
        DataReply(reply, BlockParam(block), length);
        return true;
    }
    case LINK_FILE_PREPARE_SPECIAL: {
        const uint32_t kind = in.U32(0);
        if (!in.Ok())
            return false;
        QByteArray data;
        if (kind == LINK_SPECIAL_TEXT_LIBRARY) {
            m_folder.ReadWhole(QStringLiteral("\\FlashDisk\\data\\text.dat"), data);
        } else if (kind == LINK_SPECIAL_REMOTE_USER) {
            std::lock_guard lock(m_stateLock);
            data = m_config.remoteUser;
        } else if (kind != LINK_SPECIAL_SCREEN_IMAGE) {
            // Only a kind not known at all gets this result. A screen image is a known kind
            // without data here, so it falls through to the empty case below.
            reply.result = LINK_FILE_RESULT_UNKNOWN_KIND;
            return true;
        }
        // One answer for several cases: no text library to read, no remote user configured, or a
        // screen image asked for.
        if (data.isEmpty()) {
            reply.result = LINK_FILE_RESULT_NOT_READ;
            return true;
        }
        DataReply(reply, BlockParam(data), static_cast<uint32_t>(data.size()));
        return true;
    }
    default:
        return false;
    }
}

bool PanelSimulator::HandleNvram(uint16_t methodId, const CNimLMethod& request, Reply& reply)
{
    if (methodId != LINK_NVRAM_READ_BLOCK)
        return false;
    Params in(request);
    // Held in 64 bits so that the sum below cannot wrap: 0xFFFFFFF0 plus 0x20 would be 0x10 in 32
    // bits and pass the size check.
    const uint64_t offset = in.U32(0);
    const uint32_t length = in.U32(1);
    if (!in.Ok())
        return false;
    std::lock_guard lock(m_stateLock);
    if (length == 0 || length > 0xFFFF || offset + length > static_cast<uint64_t>(m_config.nvram.size())) {
        // A block the memory does not hold: no bytes, count 0.
        DataReply(reply, BytesParam(QByteArray(1, '\0')), 0);
        return true;
    }
    DataReply(reply, BytesParam(m_config.nvram.mid(static_cast<qsizetype>(offset), length)), length);
    return true;
}

// The session itself stays open; its client learns of the loss from the authority word of the next
// status.
void PanelSimulator::TakeBackAuthority()
{
    std::lock_guard lock(m_stateLock);
    m_holderSession = 0;
    m_holderAddress = 0;
}

// A client that still uses an old number gets LINK_SESSION_RESULT_ENDED at its next status
// request. The number counter is not reset, so the next session does not start over from the old
// numbers.
void PanelSimulator::EndSessions()
{
    std::lock_guard lock(m_stateLock);
    m_sessions.clear();
    m_holderSession = 0;
    m_holderAddress = 0;
}

// `change` runs under the lock and must not call simulator methods that take it. A new project
// folder has no effect here, because m_folder is made in the constructor, and address and port
// count only when the link or discovery is started.
void PanelSimulator::Configure(const std::function<void(PanelConfig&)>& change)
{
    std::lock_guard lock(m_stateLock);
    change(m_config);
}

// Idle sessions are not dropped here, so a holder that has gone idle still shows until the next
// session request.
PanelSimulator::StatusRecord PanelSimulator::StatusWords() const
{
    std::lock_guard lock(m_stateLock);
    return StatusLocked();
}

// Windows are numbered from 1; any other number gives 0, and so does a window whose screen is 0.
uint16_t PanelSimulator::GlobalWindowScreen(int window) const
{
    std::lock_guard lock(m_stateLock);
    return window >= 1 && window <= 2 ? m_globalScreens[static_cast<size_t>(window)] : 0;
}

size_t PanelSimulator::BaseScreenChanges() const
{
    std::lock_guard lock(m_stateLock);
    return m_baseScreenChanges;
}

// Idle sessions may still be in the map until the next session request, so they are left out of
// the count rather than removed.
size_t PanelSimulator::SessionCount() const
{
    std::lock_guard lock(m_stateLock);
    const uint64_t now = platform::CurrentClock().TickCount64();
    return static_cast<size_t>(std::count_if(m_sessions.begin(), m_sessions.end(), [&](const auto& s) {
        return !IsIdleLocked(s.second, now);
    }));
}

// The lock guards the lookup, as Count may be adding an entry. A method not asked so far gives 0.
size_t PanelSimulator::RequestCount(uint16_t classId, uint16_t methodId) const
{
    std::lock_guard lock(m_stateLock);
    auto it = m_counts.find({classId, methodId});
    return it == m_counts.end() ? 0 : it->second.load();
}

size_t PanelSimulator::TotalRequests() const
{
    return m_total.load();
}

// `total` counts methods since the simulator was made, not from this call: after TotalRequests()
// returned 5, waiting for one more means passing 6. The result is true if the total is reached by
// the end of the time limit.
bool PanelSimulator::WaitForRequests(size_t total, uint32_t boundMs) const
{
    std::unique_lock lock(m_stateLock);
    // Raised before the total is first checked. Count raises the total before it looks for
    // waiters, so either this check sees the new total or Count sees the waiter and wakes it.
    ++m_totalWaiters;
    const bool reached =
        m_counted.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_total.load() >= total; });
    --m_totalWaiters;
    return reached;
}

// An empty hook switches back to direct block reads. The flag is stored after the hook itself, so
// the serving thread finds the new hook once it sees the flag set.
void PanelSimulator::SetReplyHook(ReplyHook hook)
{
    std::lock_guard lock(m_stateLock);
    m_hook = std::move(hook);
    m_hasHook.store(static_cast<bool>(m_hook), std::memory_order_release);
}

// The observer is called on the serving thread, for requests and for answers sent. A call already
// under way with the old observer may still finish after this returns.
void PanelSimulator::SetDatagramObserver(DatagramObserver observer)
{
    std::lock_guard lock(m_stateLock);
    m_observer = std::move(observer);
    m_hasObserver.store(static_cast<bool>(m_observer), std::memory_order_release);
}

}  // namespace panelsim
