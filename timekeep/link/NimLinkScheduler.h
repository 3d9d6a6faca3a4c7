#pragma once

#include "platform/SingletonSlot.h"
#include "timekeep/link/ConnSetting.h"
#include "timekeep/scripts/LocalScriptManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CCondition;
class CScheduleExec;
class CSchNimLinkClient;
class CSchNimLinkServer;

// The screen-script manager with a service on the link: other stations read
// and write this station's devices and read device names through its server
// endpoint, and its client endpoint reaches the servers of target stations.
// Nothing in the program makes it; a host that wants the service supplies
// the own node, the target nodes and the action objects.
//
// Only the stations listed as target nodes are served: a request from any
// other address is dropped unanswered, so a host that wants a station served
// lists it.
//
// Calling order: the link manager exists (CNimLLinkManager::Instance, Init);
// Instance; conditions, target nodes; Init; Resume (opens the endpoints);
// Suspend and Resume as the manager; Close (closes them).
class CNimLinkScheduler : public CLocalScriptManager {
public:
    static CNimLinkScheduler* Instance();
    static CNimLinkScheduler* GetInstance() { return t_pScheduler.GetInstance(); }
    static void ResetForTesting() { t_pScheduler.ResetForTesting(); }
    ~CNimLinkScheduler() override;

    // The base Init; without conditions the scheduler is standalone: its own
    // node is the panel's network address (0 when the network texts are not
    // all there) at port 9029, and only the server endpoint is made. Every
    // action object is bound to the endpoints (the client null when standalone).
    void Init() override;
    // The base Close (which ends with DoFinishingJob), then the action
    // objects, finishing conditions and target nodes go and both endpoints
    // are deregistered, their links closed and the server thread joined.
    void Close() override;
    // Opens the endpoints' links (once) and starts the server thread, then the base Resume.
    void Resume() override;
    // Stops receiving on both endpoints (the server thread ends), then the base Suspend.
    void Suspend() override;
    // Tests each finishing condition once; one that fires runs and is re-armed.
    void DoFinishingJob() override;

    using CLocalScriptManager::GetExecObj;
    void AddExecObj(CScheduleExec* action);
    // The action object at index, or null.
    CScheduleExec* GetExecObj(size_t index) const;
    void AddFinConditions(CCondition* condition);

    // Also handed to the endpoints when they exist.
    void SetMyNode(const _tagCONN_SETTING& node);
    const _tagCONN_SETTING& GetMyNode() const { return m_myNode; }
    void AddTargetNode(const _tagCONN_SETTING& node);
    // Whether requests from this address (IPv4 in the low 32 bits) are served.
    bool IsTargetNode(uint64_t address) const;
    bool IsStandalone() const { return m_standalone; }

    CSchNimLinkServer* GetServer() const { return m_server.get(); }
    CSchNimLinkClient* GetClient() const { return m_client.get(); }

    // The panel's network address as the hardware library reports it, 0
    // when its address, subnet or gateway text is empty.
    static uint64_t PanelAddress();
    static uint64_t ServerKey();
    static uint64_t ClientKey();

private:
    CNimLinkScheduler() = default;
    void OpenServer();
    void OpenClient();
    void CloseEndpoints();

    static platform::SingletonSlot<CNimLinkScheduler> t_pScheduler;

    std::vector<CScheduleExec*> m_actions;
    std::vector<CCondition*> m_finConditions;
    _tagCONN_SETTING m_myNode;
    mutable std::mutex m_targetLock;
    std::map<uint64_t, _tagCONN_SETTING> m_targets;
    std::unique_ptr<CSchNimLinkServer> m_server;
    std::unique_ptr<CSchNimLinkClient> m_client;
    uint64_t m_serverLink = 0;
    uint64_t m_clientLink = 0;
    bool m_standalone = false;
};
