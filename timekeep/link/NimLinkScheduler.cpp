/*
 * Adds a UDP service to the script manager: a server endpoint for other stations and, when there
 * are conditions, a client endpoint. Init makes the endpoint objects, Resume opens their links and
 * starts the server thread, Suspend stops receiving but keeps the links, and CloseEndpoints takes
 * everything down. A link key of 0 means not open, which keeps a second Resume from opening again.
 * The actions hold raw endpoint pointers, so these are cleared before an endpoint goes.
 */
#include "timekeep/link/NimLinkScheduler.h"

#include "kernit/system/CommUtility.h"
#include "kernit/system/HWWrap.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "timekeep/exec/ScheduleExec.h"
#include "timekeep/link/SchNimLinkClient.h"
#include "timekeep/link/SchNimLinkServer.h"
#include "timekeep/scripts/Condition.h"

#include <QString>

namespace {

constexpr uint16_t kOpenOption = LINK_OPEN_RECEIVE | LINK_OPEN_SEND;
constexpr uint8_t kNodeUdp = 1;

}  // namespace

platform::SingletonSlot<CNimLinkScheduler> CNimLinkScheduler::t_pScheduler;

CNimLinkScheduler* CNimLinkScheduler::Instance()
{
    return t_pScheduler.Instance([] { return new CNimLinkScheduler; });
}

CNimLinkScheduler::~CNimLinkScheduler()
{
    // After an earlier Close both endpoints are null, so Close runs again here only if threads
    // remain.
    if (m_server || m_client || HasThreads())
        CNimLinkScheduler::Close();
    // Catches objects added when no Close was needed above; after a Close both lists are empty, so
    // nothing is deleted twice.
    for (CScheduleExec* action : m_actions)
        delete action;
    for (CCondition* condition : m_finConditions)
        delete condition;
    t_pScheduler.Forget(this);
}

uint64_t CNimLinkScheduler::ServerKey()
{
    return CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_RUNTIME, LINK_CLASS_SCHEDULE_SERVER,
                                                    1, 1);
}

uint64_t CNimLinkScheduler::ClientKey()
{
    return CNimLLinkManager::sGenerateAppInstanceID(LINK_CCODE_RUNTIME, LINK_CLASS_SCHEDULE_CLIENT,
                                                    1, 1);
}

uint64_t CNimLinkScheduler::PanelAddress()
{
    QString ip, subnet, gateway, dns;
    CHWWrap::Instance()->NETGetNetwork(ip, subnet, gateway, dns);
    if (ip.isEmpty() || subnet.isEmpty() || gateway.isEmpty())
        return 0;
    uint32_t address = 0;
    CCommUtility::GetIPFromString(ip, address);
    return address;
}

void CNimLinkScheduler::Init()
{
    CLocalScriptManager::Init();
    // Endpoints of an earlier start are given back before new ones are made.
    CloseEndpoints();
    m_standalone = GetCondObjCount() == 0;
    // Replaces a node the host set earlier; with conditions the host's node stays.
    if (m_standalone)
        m_myNode = {kNodeUdp, PanelAddress(), LINK_PANEL_PORT};
    // Endpoints bind the link manager that exists when they are made.
    m_server = std::make_unique<CSchNimLinkServer>();
    // The check captures this object, which owns the server. It takes m_targetLock, so targets may
    // be added while another thread is asking.
    m_server->SetSenderCheck([this](uint64_t address) { return IsTargetNode(address); });
    if (!m_standalone)
        m_client = std::make_unique<CSchNimLinkClient>();
    SetMyNode(m_myNode);
    // AddExecObj only stores its action, so one added later stays unbound until the next Init.
    for (CScheduleExec* action : m_actions)
        action->SetLinkEndpoints(m_server.get(), m_client.get());
}

void CNimLinkScheduler::SetMyNode(const _tagCONN_SETTING& node)
{
    m_myNode = node;
    if (m_server)
        m_server->SetMyNode(node);
    if (m_client) {
        // The client keeps the port its own link got.
        _tagCONN_SETTING own = node;
        // With node port 9029 and a client link on port 50000, the server gets 9029 and the client
        // stays at 50000.
        if (m_clientLink)
            own.port = m_client->GetMyNode().port;
        m_client->SetMyNode(own);
    }
}

void CNimLinkScheduler::AddTargetNode(const _tagCONN_SETTING& node)
{
    std::lock_guard lock(m_targetLock);
    m_targets[node.address] = node;
}

bool CNimLinkScheduler::IsTargetNode(uint64_t address) const
{
    std::lock_guard lock(m_targetLock);
    return address != 0 && m_targets.count(address) != 0;
}

void CNimLinkScheduler::AddExecObj(CScheduleExec* action)
{
    // The scheduler takes ownership and deletes the action in Close or the destructor, so a
    // pointer may be added only once.
    if (action)
        m_actions.push_back(action);
}

CScheduleExec* CNimLinkScheduler::GetExecObj(size_t index) const
{
    return index < m_actions.size() ? m_actions[index] : nullptr;
}

void CNimLinkScheduler::AddFinConditions(CCondition* condition)
{
    if (condition)
        m_finConditions.push_back(condition);
}

void CNimLinkScheduler::Resume()
{
    CNimLLinkManager* links = CNimLLinkManager::GetInstance();
    if (links) {
        OpenServer();
        if (!m_standalone)
            OpenClient();
        links->StartServer();
    } else {
        platform::DebugLog(
            QStringLiteral("remote schedule link: no link manager, no endpoint opened"));
    }
    CLocalScriptManager::Resume();
}

void CNimLinkScheduler::OpenServer()
{
    CNimLLinkManager* links = CNimLLinkManager::GetInstance();
    if (!m_server)
        return;
    if (!m_serverLink) {
        uint64_t key = 0;
        // A result other than 0 and a key left at 0 both count as failure; m_serverLink then stays
        // 0 and the next Resume tries again.
        if (links->OpenLink(LINK_TYPE_UDP, kOpenOption, m_myNode.address, m_myNode.port, key) !=
                0 ||
            !key) {
            platform::DebugLog(QStringLiteral("remote schedule link: port %1 cannot be opened")
                                   .arg(m_myNode.port));
            return;
        }
        m_serverLink = key;
        m_server->SetLinkKey(key);
        links->RegisterAppCallback(ServerKey(), &CNimLApp::sCallbackNotify, m_server.get(),
                                   LinkDelivery::direct);
    }
    // A suspend ended the thread; receiving starts again with a new one.
    m_server->EnableReceivePayload();
    m_server->StartThread();
}

void CNimLinkScheduler::OpenClient()
{
    CNimLLinkManager* links = CNimLLinkManager::GetInstance();
    if (!m_client || m_clientLink)
        return;
    uint64_t key = 0;
    // A port of the system's choice: the server has the own port.
    if (links->OpenLink(LINK_TYPE_UDP, kOpenOption, m_myNode.address, 0, key) != 0 || !key) {
        platform::DebugLog(
            QStringLiteral("remote schedule link: the client's link cannot be opened"));
        return;
    }
    m_clientLink = key;
    _tagCONN_SETTING own = m_myNode;
    // The low 16 bits of the key are the port the link got: a key ending in 0xC350 gives 50000.
    own.port = static_cast<uint16_t>(key & 0xFFFF);
    m_client->SetMyNode(own);
    m_client->SetLinkKey(key);
    m_client->EnableReceivePayload();
    // Registered last, so a payload delivered at once finds the node, key and receiving already
    // set.
    links->RegisterAppCallback(ClientKey(), &CNimLApp::sCallbackNotify, m_client.get());
}

void CNimLinkScheduler::Suspend()
{
    if (m_client)
        m_client->DisableReceivePayload();
    if (m_server) {
        // Switching receiving off is what ends the thread, so it has to come before the wait.
        m_server->DisableReceivePayload();
        m_server->WaitThread();
    }
    CLocalScriptManager::Suspend();
}

void CNimLinkScheduler::DoFinishingJob()
{
    for (CCondition* condition : m_finConditions) {
        if (condition->IsVerified(GetScanDrawing(), platform::CurrentClock().TickCount())) {
            condition->Run();
            condition->ReArm();
        }
    }
}

void CNimLinkScheduler::Close()
{
    // A Suspend may have switched receiving off, while an action run during the base Close could
    // still need an answer.
    if (!m_actions.empty() && m_client)
        m_client->EnableReceivePayload();
    // Has to come before the deletes below, because it ends with DoFinishingJob, which still uses
    // the finishing conditions.
    CLocalScriptManager::Close();
    for (CScheduleExec* action : m_actions)
        delete action;
    m_actions.clear();
    for (CCondition* condition : m_finConditions)
        delete condition;
    m_finConditions.clear();
    {
        // The server still exists here and its sender check may read the targets from another
        // thread.
        std::lock_guard lock(m_targetLock);
        m_targets.clear();
    }
    CloseEndpoints();
}

void CNimLinkScheduler::CloseEndpoints()
{
    // The actions keep no endpoint that is about to go.
    for (CScheduleExec* action : m_actions)
        action->SetLinkEndpoints(nullptr, nullptr);
    if (m_client)
        m_client->DisableReceivePayload();
    if (m_server)
        m_server->DisableReceivePayload();
    // Without a link manager there is nothing to deregister from; the endpoints are still
    // destroyed and the keys zeroed.
    CNimLLinkManager* links = CNimLLinkManager::GetInstance();
    if (m_client) {
        if (links && m_clientLink) {
            links->DeregisterAppCallback(ClientKey());
            links->CloseLink(m_clientLink);
        }
        m_client.reset();
    }
    m_clientLink = 0;
    if (m_server) {
        if (links && m_serverLink) {
            links->DeregisterAppCallback(ServerKey());
            links->CloseLink(m_serverLink);
        }
        // Joined before the reset, since the thread works on the server object.
        m_server->WaitThread();
        m_server.reset();
    }
    m_serverLink = 0;
}
