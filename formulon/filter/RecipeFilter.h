#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CInternalRecipeInfo;
class CRecipeBlockStorage;
class CRecipeExec;
class CRecipeInfo;

// Where a request's numbers come from.
enum RECIPE_TYPE : int {
    RCPTYPE_INTERNAL = 0,  // the recipe number and block number devices
    RCPTYPE_FILE = 1,      // the file recipe id and file number devices
    RCPTYPE_GRAPHIC = 2,   // the command words HS_RECIPE_ID and HS_RECIPE_BLOCK_ID
};

// The recipe engine at run time. Its own thread scans every 20 ms the
// project's read and write triggers and the command words the screens write,
// picks the recipe and block (or file) a request names, and hands the request
// to a transfer object; request errors go to the state device as a result
// code (and, for triggers, 1 to the report device). A backup trigger backs the
// whole recipe memory up into recipe dump files.
//
// The filter owns its devices, recipes, transfer objects, the recipe memory
// and the mediator it makes when it starts.
class CRecipeFilter {
public:
    // Panel system words of the command interface.
    static constexpr uint32_t HS_RECIPE_ID = 0x2000036;
    static constexpr uint32_t HS_RECIPE_BLOCK_ID = 0x2000037;
    static constexpr uint32_t HS_RECIPE_SOURCE = 0x2000038;
    static constexpr uint32_t HS_RECIPE_COMMAND = 0x2000039;
    // HS_RECIPE_COMMAND bits.
    static constexpr uint16_t kCommandRead = 0x02;
    static constexpr uint16_t kCommandWrite = 0x04;
    static constexpr uint16_t kCommandInternal = 0x10;
    static constexpr uint16_t kCommandSide = 0x20;
    // Result codes of requests, on the state device.
    static constexpr uint16_t kIdUnreadable = 11;
    static constexpr uint16_t kNoSuchRecipe = 12;
    static constexpr uint16_t kBlockUnreadable = 13;
    static constexpr uint16_t kBlockOutOfRange = 14;
    static constexpr uint16_t kFileIdUnreadable = 15;
    static constexpr uint16_t kNoSuchFileRecipe = 16;
    static constexpr uint16_t kFileNumberUnreadable = 17;
    static constexpr uint32_t kScanMs = 20;

    CRecipeFilter(uint8_t writeLevel, uint8_t readLevel, uint32_t watcherType, uint16_t memoryRecipeCount,
                  const QString& storagePath, uint32_t reserved1, uint32_t reserved2, uint64_t syncId);
    ~CRecipeFilter();
    CRecipeFilter(const CRecipeFilter&) = delete;
    CRecipeFilter& operator=(const CRecipeFilter&) = delete;

    // Setup by the factory; the filter takes every device and recipe given.
    void SetRecipeDevInfo(CDeviceInfo* device);
    void SetBlockDevInfo(CDeviceInfo* device);
    void SetConfirmDevInfo(CDeviceInfo* device);
    void SetReportDevInfo(CDeviceInfo* device);
    void SetBackupDevInfo(CDeviceInfo* device, uint8_t edgeMode);
    void SetBackupConfirmDevInfo(CDeviceInfo* device);
    void SetExtControlDevInfo(CDeviceInfo* device);
    void SetFileRcpDevInfo(CDeviceInfo* fileRecipeId, CDeviceInfo* fileNumber);
    void SetStateDevInfo(CDeviceInfo* device);
    void SetRecipeInfo(uint16_t index, CInternalRecipeInfo* recipe);
    void SetCountFileRecipe(uint32_t count);
    void SetFileRecipeInfo(uint16_t index, CRecipeInfo* recipe);
    void SetFileRecipeCSVInfo(uint32_t number, const QString& name);
    void SetWTDevInfo(CDeviceInfo* device, CRecipeExec* exec);
    void SetRTDevInfo(CDeviceInfo* device, CRecipeExec* exec);
    // Makes and initialises the recipe memory (kind 1 battery-backed, any
    // other the storage file at path); always false.
    bool SetFileFullName(uint8_t memoryKind, const QString& path);

    // The ten devices the host registers for monitoring.
    CDeviceInfo* GetWTDevInfo() const { return m_write.device.get(); }
    CDeviceInfo* GetRTDevInfo() const { return m_read.device.get(); }
    CDeviceInfo* GetRecipeDevInfo() const { return m_recipeNumber.get(); }
    CDeviceInfo* GetBlockDevInfo() const { return m_blockNumber.get(); }
    CDeviceInfo* GetExtControlDevInfo() const { return m_recipeSource.get(); }
    CDeviceInfo* GetBackupDevInfo() const { return m_backupTrigger.get(); }
    CDeviceInfo* GetBackupConfirmDevInfo() const { return m_backupConfirm.get(); }
    CDeviceInfo* GetFileCondDevInfo() const { return m_fileRecipeId.get(); }
    CDeviceInfo* GetFileNumDevInfo() const { return m_fileNumber.get(); }
    CDeviceInfo* GetStateDevInfo() const { return m_state.get(); }
    // The same ten, non-null ones only, in that order.
    std::vector<CDeviceInfo*> GetMonitoredDevices() const;
    CDeviceInfo* GetConfirmDevInfo() const { return m_confirm.get(); }
    CDeviceInfo* GetReportDevInfo() const { return m_report.get(); }

    int GetType() const { return int(m_watcherType); }
    const QString& GetStoragePath() const { return m_storagePath; }
    uint64_t GetSyncId() const { return m_syncId; }
    const std::vector<std::unique_ptr<CInternalRecipeInfo>>& GetRecipeInfoList() const { return m_memoryRecipes; }
    const std::vector<std::unique_ptr<CRecipeInfo>>& GetFileRecipeInfoList() const { return m_fileRecipes; }
    const std::map<uint32_t, QString>& GetFileRecipeCSVInfoList() const { return m_names; }
    CRecipeExec* GetWriteExec() const { return m_writeExec.get(); }
    CRecipeExec* GetReadExec() const { return m_readExec.get(); }
    CRecipeBlockStorage* GetStorage() const { return m_storage; }
    // 10 + per memory recipe 10 + its blocks; 0 without memory recipes.
    uint64_t GetRecipeRegionSize() const;

    // Makes the mediator, starts the transfer threads and the filter's own
    // thread, which counts itself in runningCount while it runs and ends when
    // stopEvent is set. Once only.
    void StartFilter(platform::Event* stopEvent, std::atomic<int32_t>* runningCount);
    // Lets scans run (true) or makes them end at once (false).
    void SetDoFlag(bool run) { m_running = run; }
    bool GetRunningOK() const { return m_running.load(); }
    platform::Event* GetStopEvent() const { return m_stopEvent; }
    // Stops the threads and frees everything the filter owns.
    void Close();

    // One scan; true when neither trigger check reported a failure.
    bool DoVerification();

    static void BackupCallback(unsigned long code, void* filter, unsigned long value);

private:
    struct Trigger {
        std::unique_ptr<CDeviceInfo> device;
        uint8_t level = 1;
        uint8_t previous = 0xFF;
        bool enabled = false;
    };

    bool _ReadVerification();
    bool _WriteVerification();
    bool TriggerVerification(Trigger& trigger, CRecipeExec* exec);
    bool _ObjActReadVerification(bool useInternal, bool side);
    bool _ObjActWriteVerification(bool useInternal, bool side);
    bool CommandVerification(CRecipeExec* exec, bool useInternal, bool side);
    void CommandCheck();
    bool _BackupVerification();
    void BackupRecipeRegion();
    uint16_t _GetInternalRecipeInfo(uint16_t& id, uint16_t& block, CRecipeInfo** recipe, bool graphic);
    uint16_t _GetFileRecipeInfo(uint16_t& id, uint16_t& number, CRecipeInfo** recipe, bool graphic);
    bool _GetRecipeID(RECIPE_TYPE type, uint16_t& id);
    bool _GetBlockID(RECIPE_TYPE type, uint16_t& block);
    // A request's recipe from the trigger's point of view: file or memory by the recipe source device.
    uint16_t SelectForTrigger(uint16_t& number, CRecipeInfo** recipe, bool& failed);
    bool AnyBusy() const;
    void ReportRequestError(uint16_t code, bool withReport);
    void Run();
    void MakeMediator();

    Trigger m_write;
    Trigger m_read;
    std::unique_ptr<CDeviceInfo> m_recipeNumber;
    std::unique_ptr<CDeviceInfo> m_blockNumber;
    std::unique_ptr<CDeviceInfo> m_fileRecipeId;
    std::unique_ptr<CDeviceInfo> m_fileNumber;
    std::unique_ptr<CDeviceInfo> m_state;
    std::unique_ptr<CDeviceInfo> m_confirm;
    std::unique_ptr<CDeviceInfo> m_report;
    std::unique_ptr<CDeviceInfo> m_backupTrigger;
    std::unique_ptr<CDeviceInfo> m_backupConfirm;
    std::unique_ptr<CDeviceInfo> m_recipeSource;
    uint8_t m_backupEdgeMode = 0;
    uint32_t m_watcherType;
    std::unique_ptr<CRecipeExec> m_writeExec;
    std::unique_ptr<CRecipeExec> m_readExec;
    QString m_storagePath;
    std::vector<std::unique_ptr<CInternalRecipeInfo>> m_memoryRecipes;
    std::vector<std::unique_ptr<CRecipeInfo>> m_fileRecipes;
    std::map<uint32_t, QString> m_names;
    CRecipeBlockStorage* m_storage = nullptr;
    [[maybe_unused]] uint32_t m_reserved1;
    [[maybe_unused]] uint32_t m_reserved2;
    uint64_t m_syncId;
    bool m_triggerInitialised = false;
    bool m_recipeSourceFlag = false;
    bool m_backupInitialised = false;
    bool m_backupPrevious = false;
    platform::Thread m_thread;
    platform::Event* m_stopEvent = nullptr;
    platform::Event m_ownStop{true, false};
    std::atomic<bool> m_running{false};
    std::atomic<int32_t>* m_runningCount = nullptr;
    bool m_started = false;
    bool m_ownsMediator = false;
};
