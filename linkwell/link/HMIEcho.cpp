/*
 * Answers discovery probes on a datagram socket from a thread of its own. Start sets up the
 * socket, copies the announcement and launches ThreadProc, which sleeps in poll until a datagram
 * or the stop event arrives. A datagram of 16 bytes goes through _MakeData, which gathers the
 * panel's state if the probe asks for it and lets BuildReply lay out the answer. The thread reads
 * the announcement and the socket without a lock, so they are set before it starts and released in
 * Stop only after the join.
 */
#include "linkwell/link/HMIEcho.h"

#include "include/DiscoveryTags.h"
#include "include/PathType.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/services/CommManager.h"
#include "platform/ByteWriter.h"

#include <poll.h>

#include <algorithm>

namespace {

constexpr size_t kProbeSize = 16;
// The engine state in which the project is not looked at.
constexpr uint32_t kEngineStateNoProject = 16;
constexpr uint16_t kCommVersion = 2100;
constexpr uint16_t kCommRevision = 22;

bool Is(std::span<const uint8_t> bytes, const discovery::Tag& tag)
{
    // The sizes are compared first, because std::equal reads as many bytes from the datagram as
    // the tag holds.
    return bytes.size() == tag.size() && std::equal(tag.begin(), tag.end(), bytes.begin());
}

}  // namespace

CHMIEcho::CHMIEcho() = default;

CHMIEcho::~CHMIEcho() { Stop(); }

int CHMIEcho::Start(unsigned adapter, unsigned port, const void* data, unsigned length)
{
    if (m_thread.joinable())
        return 1;
    CEngineEnvSettings settings;
    // Only the display text depends on the settings: when they cannot be read the old address
    // stays and the start goes on.
    if (settings.ReadDataFromFile())
        m_ownAddress = settings.GetIP(adapter == 0 ? 0 : 1).left(19);
    const int on = 1;
    // The socket may send to a broadcast address only with SO_BROADCAST set, and the default reply
    // host is the limited broadcast. The chain stops at the first failing step, and Close then
    // releases what was opened.
    if (!Socket(SOCK_DGRAM, 0, 0, AF_INET) || !SetSockOpt(SO_BROADCAST, &on, sizeof on) || !Bind(port)) {
        DisplaySockError(GetLastError());
        Close();
        return 0;
    }
    // Copied before the thread exists, so the caller may free its data once Start returns.
    m_announcement.clear();
    if (data && length != 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_announcement.assign(bytes, bytes + length);
    }
    if (!m_stopEvent.IsValid()) {
        Close();
        return 0;
    }
    // Both stop signals are cleared before the thread starts; an event left set by an earlier Stop
    // would end the new thread in its first round.
    m_stop = false;
    m_stopEvent.Reset();
    m_thread = std::thread([this] { ThreadProc(); });
    return 1;
}

void CHMIEcho::Stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        // The thread waits in poll without a timeout, so the flag alone would not wake it; the
        // event does. The socket is closed after the join, since the thread still polls its
        // descriptor until then.
        m_stopEvent.Set();
        m_thread.join();
        m_stop = false;
    }
    m_announcement.clear();
    Close();
}

void CHMIEcho::ThreadProc()
{
    const int fd = Handle();
    while (!m_stop) {
        pollfd fds[2] = {{m_stopEvent.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        // A failed wait, for instance one interrupted by a signal, leaves nothing valid in
        // revents, so the loop starts over and looks at the stop flag again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            m_stop = true;
            break;
        }
        if (!(fds[1].revents & (POLLIN | POLLERR)))
            continue;
        const int waiting = CountRecvBuff();
        // One byte more than a probe tells a probe from a longer datagram
        // even when the count of waiting bytes says less.
        const size_t size = std::max<size_t>(static_cast<size_t>(std::max(waiting, 0)), kProbeSize + 1);
        std::vector<uint8_t> buffer(size, 0);
        QString sender;
        unsigned senderPort = 0;
        const int got = ReceiveFrom(buffer.data(), static_cast<int>(buffer.size()), sender, senderPort);
        if (got < 0)
            return;
        if (static_cast<size_t>(got) != kProbeSize)
            continue;
        buffer.resize(kProbeSize);
        _MakeData(buffer);
        // The reply takes the port from the prober but the address from m_replyHost; the sender's
        // own address is not used.
        if (SendTo(buffer.data(), static_cast<int>(buffer.size()), senderPort, m_replyHost) < 0)
            return;
    }
}

bool CHMIEcho::CurrentPanelState(PanelState& state)
{
    state.engineState = CCommManager::GetInstance()->GetEngineState();
    CProjectProperty* property = CProjectProperty::GetInstance();
    // The properties are loaded here only if no instance exists yet and the engine state allows a
    // look at the project.
    if (!property && state.engineState != kEngineStateNoProject) {
        property = CProjectProperty::Instance();
        property->Init();
        uint32_t version = 0;
        if (!property->LoadPropertyFile(
                CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("property.dat")),
                version))
            return false;
    }
    QString name;
    CEngineEnvSettings::GetModelNameInfo(state.modelCode, name);
    state.connectionTypes.clear();
    if (property && state.engineState != kEngineStateNoProject) {
        // The index is wider than the uint8_t that GetConnType takes: an 8-bit counter would wrap
        // from 255 to 0 and never end on a count above 255. At most 256 types are listed.
        for (uint16_t i = 0; i < property->GetCommCount() && i <= 0xFF; ++i)
            state.connectionTypes.push_back(property->GetConnType(static_cast<uint8_t>(i)));
    }
    return true;
}

bool CHMIEcho::_MakeData(std::vector<uint8_t>& buffer)
{
    const std::span<const uint8_t> probe(buffer.data(), std::min(buffer.size(), kProbeSize));
    PanelState state;
    bool loaded = true;
    // Only the communication reply uses the state, so other probes never cause the project
    // properties to be loaded.
    if (Is(probe, discovery::kCommProbe))
        loaded = CurrentPanelState(state);
    bool answer = false;
    if (loaded) {
        // The probe is a view into this same buffer. BuildReply finishes a separate vector before
        // the assignment replaces the bytes the view points to.
        buffer = BuildReply(probe, m_announcement, state, &answer);
    } else {
        buffer.assign(discovery::kCommReply.begin(), discovery::kCommReply.end());
    }
    return loaded;
}

std::vector<uint8_t> CHMIEcho::BuildReply(std::span<const uint8_t> probe, std::span<const uint8_t> announcement,
                                          const PanelState& state, bool* answer)
{
    *answer = probe.size() == kProbeSize;
    if (!*answer)
        return {};
    platform::ByteWriter out;
    if (Is(probe, discovery::kBasicProbe)) {
        out.WriteBytes(discovery::kBasicReply.data(), discovery::kBasicReply.size());
        out.WriteBytes(announcement);
    } else if (Is(probe, discovery::kCommProbe)) {
        // The connection count is a u16 on the wire: a longer list is cut.
        const size_t count = std::min<size_t>(state.connectionTypes.size(), 0xFFFF);
        out.WriteBytes(discovery::kCommReply.data(), discovery::kCommReply.size());
        out.WriteU32(state.modelCode);
        out.WriteU32(state.engineState);
        out.WriteU16(kCommVersion);
        out.WriteU16(kCommRevision);
        out.WriteU16(static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            out.WriteU32(state.connectionTypes[i]);
        // The closing zero is written for an empty list too. With three connections, 14 bytes of
        // fixed fields, 12 of types and these 2 make 28 bytes behind the tag.
        out.WriteU16(0);
    }
    const std::span<const uint8_t> bytes = out.Bytes();
    return {bytes.begin(), bytes.end()};
}
