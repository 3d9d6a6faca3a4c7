#pragma once

#include "linkwell/session/StateNimBDUnauthorized.h"
#include "linkwell/package/UpdateModuleInfo.h"

#include <atomic>
#include <memory>
#include <thread>

class CIniEx;

// The session state of one module update: it takes the device, receives the
// module's files into the download folder, runs the module's removal on a
// worker while they come, and hands the update record to the communication
// manager, whose finish installs the files where the module's INF puts them
// and restarts the runtime. Leaving it without the tool's end command still
// hands the record on, marked unfinished, so that the finish cleans up.
class CStateNimBDModUpdate : public CStateNimBDUnauthorized {
public:
    static constexpr uint32_t kId = 114;
    static constexpr uint32_t kTimeoutMs = 60000;
    // The storage reservation of an update.
    static constexpr uint32_t kStorageOwner = 0x80000;
    // The protocol state once the worker step has finished.
    static constexpr uint16_t kWorkerDone = 3;
    // UM_DOWNLOAD_PROGRESS step of a module update: lParam 1 started, 2 ended.
    static constexpr uintptr_t kProgressUpdate = 105;

    static CStateNimBDModUpdate* Instance(CAbstractStatemachine* machine);
    ~CStateNimBDModUpdate() override;

    void EntryAction() override;
    void ExitAction() override;
    bool ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                      const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                      bool& stop) override;

    // The record as it stands.
    _tagUpdateModuleExt GetModuleInfo() const;

    // The finish of an update (the manager's worker): installs or cleans up
    // after the record, which it owns and deletes; releases the global
    // authority in every case.
    static void FinishUpdateThread(_tagUpdateModuleExt* record);

private:
    explicit CStateNimBDModUpdate(CAbstractStatemachine* machine);

    bool StartUpdate(uint32_t& status, CAbstractStatemachine* machine,
                     std::span<const uint8_t> data, std::vector<uint8_t>& reply);
    void RunWorker();
    void SetErrorOnDownload(uint32_t error);
    // A new copy of the record to the manager's window.
    void SendRecord();

    _tagUpdateModuleExt m_record;
    bool m_authorityObtained = false;
    bool m_updateEnded = false;
    bool m_storageOccupied = false;
    std::unique_ptr<CIniEx> m_moduleList;
    std::thread m_worker;
    // The worker writes these while the machine answers progress queries.
    std::atomic<uint16_t> m_protocolState{0};
    std::atomic<uint32_t> m_errorStatus{0};
};
