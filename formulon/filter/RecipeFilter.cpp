#include "formulon/filter/RecipeFilter.h"

#include "formulon/filter/RecipeDeviceAccess.h"
#include "formulon/filter/RecipeExec.h"
#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "kernit/backup/DocBuilderRcpBK.h"
#include "kernit/project/ProjectProperty.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "tagpool/special/SpecialDevManager.h"

namespace {

// A word-sized number from a device of up to four bytes.
bool ReadNumber(const CDeviceInfo* device, uint32_t& value)
{
    value = 0;
    if (!device)
        return false;
    const int size = std::min<int>(device->m_Device.m_nSize, 4);
    return size > 0 && CRecipeDeviceAccess::Current().ReadMonitored(*device, &value, size);
}

void WriteOne(const CDeviceInfo* device)
{
    if (device) {
        const uint8_t one = 1;
        CRecipeDeviceAccess::Current().Write(*device, &one, 1);
    }
}

}  // namespace

CRecipeFilter::CRecipeFilter(uint8_t writeLevel, uint8_t readLevel, uint32_t watcherType,
                             uint16_t memoryRecipeCount, const QString& storagePath, uint32_t reserved1,
                             uint32_t reserved2, uint64_t syncId)
    : m_watcherType(watcherType), m_storagePath(storagePath), m_memoryRecipes(memoryRecipeCount),
      m_reserved1(reserved1), m_reserved2(reserved2), m_syncId(syncId)
{
    m_write.level = writeLevel;
    m_read.level = readLevel;
}

CRecipeFilter::~CRecipeFilter()
{
    Close();
}

void CRecipeFilter::SetRecipeDevInfo(CDeviceInfo* device) { m_recipeNumber.reset(device); }
void CRecipeFilter::SetBlockDevInfo(CDeviceInfo* device) { m_blockNumber.reset(device); }
void CRecipeFilter::SetReportDevInfo(CDeviceInfo* device) { m_report.reset(device); }
void CRecipeFilter::SetBackupConfirmDevInfo(CDeviceInfo* device) { m_backupConfirm.reset(device); }
void CRecipeFilter::SetStateDevInfo(CDeviceInfo* device) { m_state.reset(device); }

void CRecipeFilter::SetConfirmDevInfo(CDeviceInfo* device)
{
    m_confirm.reset(device);
    for (CRecipeExec* exec : {m_writeExec.get(), m_readExec.get()}) {
        if (exec)
            exec->SetConfirmDevInfo(device);
    }
}

void CRecipeFilter::SetBackupDevInfo(CDeviceInfo* device, uint8_t edgeMode)
{
    m_backupTrigger.reset(device);
    m_backupEdgeMode = edgeMode;
}

void CRecipeFilter::SetExtControlDevInfo(CDeviceInfo* device)
{
    m_recipeSource.reset(device);
    m_recipeSourceFlag = device != nullptr;
}

void CRecipeFilter::SetFileRcpDevInfo(CDeviceInfo* fileRecipeId, CDeviceInfo* fileNumber)
{
    m_fileRecipeId.reset(fileRecipeId);
    m_fileNumber.reset(fileNumber);
}

void CRecipeFilter::SetRecipeInfo(uint16_t index, CInternalRecipeInfo* recipe)
{
    std::unique_ptr<CInternalRecipeInfo> owned(recipe);
    if (index < m_memoryRecipes.size())
        m_memoryRecipes[index] = std::move(owned);
}

void CRecipeFilter::SetCountFileRecipe(uint32_t count)
{
    m_fileRecipes.clear();
    m_fileRecipes.resize(count);
}

void CRecipeFilter::SetFileRecipeInfo(uint16_t index, CRecipeInfo* recipe)
{
    std::unique_ptr<CRecipeInfo> owned(recipe);
    if (index < m_fileRecipes.size())
        m_fileRecipes[index] = std::move(owned);
}

void CRecipeFilter::SetFileRecipeCSVInfo(uint32_t number, const QString& name)
{
    m_names[number] = name;
}

void CRecipeFilter::SetWTDevInfo(CDeviceInfo* device, CRecipeExec* exec)
{
    std::unique_ptr<CRecipeExec> owned(exec);
    if (!device)
        return;
    m_write.device.reset(device);
    m_writeExec = std::move(owned);
    m_write.enabled = true;
}

void CRecipeFilter::SetRTDevInfo(CDeviceInfo* device, CRecipeExec* exec)
{
    std::unique_ptr<CDeviceInfo> ownedDevice(device);
    if (!exec)
        return;
    m_read.device = std::move(ownedDevice);
    m_readExec.reset(exec);
    m_read.enabled = true;
}

bool CRecipeFilter::SetFileFullName(uint8_t memoryKind, const QString& path)
{
    m_storagePath = path;
    if (m_storage)
        return false;
    // One recipe memory per process: a second recipe section shares the
    // first one's and leaves it to its owner.
    if (CRecipeBlockStorage::GetInstance()) {
        platform::DebugLog(QStringLiteral("recipe section: the recipe memory is already in use"));
        return false;
    }
    m_storage = CRecipeBlockStorage::Instance(memoryKind == 1 ? CRecipeBlockStorage::kBatteryKind
                                                              : CRecipeBlockStorage::kFileKind);
    if (m_storage)
        m_storage->Init(path, 0, GetRecipeRegionSize());
    return false;
}

std::vector<CDeviceInfo*> CRecipeFilter::GetMonitoredDevices() const
{
    std::vector<CDeviceInfo*> devices;
    for (CDeviceInfo* device :
         {GetWTDevInfo(), GetRTDevInfo(), GetRecipeDevInfo(), GetBlockDevInfo(), GetExtControlDevInfo(),
          GetBackupDevInfo(), GetBackupConfirmDevInfo(), GetFileCondDevInfo(), GetFileNumDevInfo(),
          GetStateDevInfo()}) {
        if (device)
            devices.push_back(device);
    }
    return devices;
}

uint64_t CRecipeFilter::GetRecipeRegionSize() const
{
    if (m_memoryRecipes.empty())
        return 0;
    uint64_t size = CInternalRecipeInfo::kHeadBytes;
    for (const auto& recipe : m_memoryRecipes) {
        size += CInternalRecipeInfo::kHeadEntryBytes;
        if (recipe)
            size += recipe->GetShare();
    }
    return size;
}

void CRecipeFilter::MakeMediator()
{
    m_ownsMediator = CRcpInfoMediator::GetInstance() == nullptr;
    CRcpInfoMediator* mediator = CRcpInfoMediator::Instance();
    mediator->SetWriteTrigDev(m_write.device.get());
    mediator->SetReadTrigDev(m_read.device.get());
    mediator->SetRcpNumDev(m_recipeNumber.get());
    mediator->SetBlkNumDev(m_blockNumber.get());
    mediator->SetRcpTypeDev(m_recipeSource.get());
    mediator->SetErrorDev(m_state.get());
    mediator->SetErrorBitDev(m_report.get());
    // Without transfer objects the file recipes stay on the CF card.
    CRecipeExec* exec = m_writeExec ? m_writeExec.get() : m_readExec.get();
    mediator->SetFileRcpPath(exec ? exec->GetStorageKind() : 2);
    mediator->SetFileRecipeCSVInfo(&m_names);
    for (const auto& recipe : m_memoryRecipes) {
        if (recipe)
            mediator->AddRecipeInfo(recipe.get(), recipe->GetRecipeID());
    }
    for (const auto& recipe : m_fileRecipes) {
        if (recipe)
            mediator->AddFileRecipeInfo(recipe.get(), recipe->GetRecipeID());
    }
    if (m_storage)
        m_storage->SetCatalog(mediator);
}

void CRecipeFilter::StartFilter(platform::Event* stopEvent, std::atomic<int32_t>* runningCount)
{
    if (m_started)
        return;
    m_ownStop.Reset();
    m_stopEvent = stopEvent ? stopEvent : &m_ownStop;
    m_runningCount = runningCount;
    MakeMediator();
    for (CRecipeExec* exec : {m_writeExec.get(), m_readExec.get()}) {
        if (exec)
            exec->StartExec();
    }
    m_running = true;
    if (m_runningCount)
        ++*m_runningCount;
    m_thread = platform::Thread([this] { Run(); });
    m_started = true;
}

void CRecipeFilter::Run()
{
    // The host's stop event ends every engine thread; Close ends this one alone.
    platform::Event* events[] = {m_stopEvent, &m_ownStop};
    do {
        DoVerification();
    } while (platform::Event::WaitMultiple(events, false, kScanMs) == platform::kWaitTimeout && m_running);
    if (m_runningCount)
        --*m_runningCount;
}

void CRecipeFilter::Close()
{
    m_running = false;
    if (m_thread.joinable()) {
        m_ownStop.Set();
        m_thread.join();
    }
    m_stopEvent = nullptr;
    m_runningCount = nullptr;
    m_started = false;
    m_writeExec.reset();
    m_readExec.reset();
    if (m_ownsMediator)
        delete CRcpInfoMediator::GetInstance();
    m_ownsMediator = false;
    m_memoryRecipes.clear();
    m_fileRecipes.clear();
    m_names.clear();
    for (auto* device : {&m_write.device, &m_read.device, &m_recipeNumber, &m_blockNumber, &m_fileRecipeId,
                         &m_fileNumber, &m_state, &m_confirm, &m_report, &m_backupTrigger, &m_backupConfirm,
                         &m_recipeSource})
        device->reset();
    if (m_storage) {
        m_storage->Close();
        delete m_storage;
        m_storage = nullptr;
    }
}

bool CRecipeFilter::AnyBusy() const
{
    return (m_writeExec && m_writeExec->IsBusy()) || (m_readExec && m_readExec->IsBusy());
}

bool CRecipeFilter::DoVerification()
{
    bool ok = true;
    if (m_running && m_read.device)
        ok = _ReadVerification() && ok;
    if (m_running && m_write.device)
        ok = _WriteVerification() && ok;
    const CProjectProperty* property = CProjectProperty::GetInstance();
    if (property && property->IsEnabledGraphicRecipe() && !AnyBusy())
        CommandCheck();
    if (m_running && _BackupVerification())
        BackupRecipeRegion();
    return ok;
}

bool CRecipeFilter::_ReadVerification()
{
    return TriggerVerification(m_read, m_readExec.get());
}

bool CRecipeFilter::_WriteVerification()
{
    return TriggerVerification(m_write, m_writeExec.get());
}

bool CRecipeFilter::TriggerVerification(Trigger& trigger, CRecipeExec* exec)
{
    auto sample = [&trigger](uint8_t& value) {
        value = 0xFF;
        const bool read = CRecipeDeviceAccess::Current().ReadMonitored(*trigger.device, &value, 1);
        if (!read)
            value = 0xFF;
        return read;
    };
    if (!m_triggerInitialised) {
        uint8_t value = 0xFF;
        m_triggerInitialised = sample(value);
        trigger.previous = value;
        return m_triggerInitialised;
    }
    if (!m_running)
        return false;
    bool fires = false;
    if (trigger.enabled && exec && !AnyBusy()) {
        uint8_t value = 0xFF;
        const bool read = sample(value);
        const uint8_t other = trigger.level ? 0 : 1;
        fires = read && value == trigger.level && trigger.previous == other;
        trigger.previous = value;
    }
    if (!fires || !m_running)
        return true;
    uint16_t number = 0;
    CRecipeInfo* recipe = nullptr;
    bool failed = false;
    const uint16_t code = SelectForTrigger(number, &recipe, failed);
    if (failed)
        return false;
    if (code == 0) {
        exec->RequestExec(recipe, number);
        return true;
    }
    ReportRequestError(code, true);
    return false;
}

uint16_t CRecipeFilter::SelectForTrigger(uint16_t& number, CRecipeInfo** recipe, bool& failed)
{
    uint16_t id = 0xFFFF;
    number = 0xFFFF;
    if (m_recipeSourceFlag) {
        uint32_t source = 0;
        if (!ReadNumber(m_recipeSource.get(), source)) {
            failed = true;
            return 0;
        }
        if (source & 1)
            return _GetFileRecipeInfo(id, number, recipe, false);
    }
    return _GetInternalRecipeInfo(id, number, recipe, false);
}

void CRecipeFilter::ReportRequestError(uint16_t code, bool withReport)
{
    if (withReport)
        WriteOne(m_report.get());
    if (m_state)
        CRecipeDeviceAccess::Current().Write(*m_state, &code, 2);
}

void CRecipeFilter::CommandCheck()
{
    uint16_t command = 0;
    // Read and cleared in one step, so a command written meanwhile is not lost.
    if (!CRecipeDeviceAccess::Current().TakeSystemWord(HS_RECIPE_COMMAND, command) || command == 0)
        return;
    const bool useInternal = (command & kCommandInternal) != 0;
    const bool side = useInternal && (command & kCommandSide) != 0;
    if (command & kCommandRead)
        _ObjActReadVerification(useInternal, side);
    else if (command & kCommandWrite)
        _ObjActWriteVerification(useInternal, side);
}

bool CRecipeFilter::_ObjActReadVerification(bool useInternal, bool side)
{
    return CommandVerification(m_readExec.get(), useInternal, side);
}

bool CRecipeFilter::_ObjActWriteVerification(bool useInternal, bool side)
{
    return CommandVerification(m_writeExec.get(), useInternal, side);
}

bool CRecipeFilter::CommandVerification(CRecipeExec* exec, bool useInternal, bool side)
{
    if (!m_running)
        return true;
    bool file = false;
    if (m_recipeSourceFlag) {
        uint16_t source = 0;
        file = CRecipeDeviceAccess::Current().ReadSystemWord(HS_RECIPE_SOURCE, source) && (source & 1);
    }
    uint16_t id = 0xFFFF;
    uint16_t number = 0xFFFF;
    CRecipeInfo* recipe = nullptr;
    const uint16_t code = file ? _GetFileRecipeInfo(id, number, &recipe, true)
                               : _GetInternalRecipeInfo(id, number, &recipe, true);
    if (code != 0) {
        ReportRequestError(code, false);
        return false;
    }
    if (!exec) {
        platform::DebugLog(QStringLiteral("recipe command: the project has no transfer of this direction"));
        return false;
    }
    if (useInternal)
        recipe->EnableIntrDev(true, side);
    exec->RequestExec(recipe, number);
    return true;
}

uint16_t CRecipeFilter::_GetInternalRecipeInfo(uint16_t& id, uint16_t& block, CRecipeInfo** recipe, bool graphic)
{
    id = 0xFFFF;
    block = 0xFFFF;
    const RECIPE_TYPE type = graphic ? RCPTYPE_GRAPHIC : RCPTYPE_INTERNAL;
    if (!_GetRecipeID(type, id))
        return kIdUnreadable;
    CInternalRecipeInfo* found = nullptr;
    for (const auto& candidate : m_memoryRecipes) {
        if (candidate && candidate->GetRecipeID() == id) {
            found = candidate.get();
            break;
        }
    }
    if (!found)
        return kNoSuchRecipe;
    if (!_GetBlockID(type, block))
        return kBlockUnreadable;
    if (block >= found->GetBlockCount())
        return kBlockOutOfRange;
    *recipe = found;
    return 0;
}

uint16_t CRecipeFilter::_GetFileRecipeInfo(uint16_t& id, uint16_t& number, CRecipeInfo** recipe, bool graphic)
{
    id = 0xFFFF;
    number = 0xFFFF;
    if (!_GetRecipeID(RCPTYPE_FILE, id))
        return kFileIdUnreadable;
    CRecipeInfo* found = nullptr;
    for (const auto& candidate : m_fileRecipes) {
        if (candidate && candidate->GetRecipeID() == id) {
            found = candidate.get();
            break;
        }
    }
    if (!found)
        return kNoSuchFileRecipe;
    if (!_GetBlockID(graphic ? RCPTYPE_GRAPHIC : RCPTYPE_FILE, number))
        return kFileNumberUnreadable;
    *recipe = found;
    return 0;
}

bool CRecipeFilter::_GetRecipeID(RECIPE_TYPE type, uint16_t& id)
{
    if (type == RCPTYPE_GRAPHIC) {
        CRecipeDeviceAccess::Current().ReadSystemWord(HS_RECIPE_ID, id);
        return true;
    }
    uint32_t value = 0;
    const CDeviceInfo* device = type == RCPTYPE_INTERNAL ? m_recipeNumber.get()
                                : type == RCPTYPE_FILE   ? m_fileRecipeId.get()
                                                         : nullptr;
    if (!ReadNumber(device, value))
        return false;
    id = uint16_t(value);
    return true;
}

bool CRecipeFilter::_GetBlockID(RECIPE_TYPE type, uint16_t& block)
{
    if (type == RCPTYPE_GRAPHIC) {
        CRecipeDeviceAccess::Current().ReadSystemWord(HS_RECIPE_BLOCK_ID, block);
        return true;
    }
    uint32_t value = 0;
    const CDeviceInfo* device = type == RCPTYPE_INTERNAL ? m_blockNumber.get()
                                : type == RCPTYPE_FILE   ? m_fileNumber.get()
                                                         : nullptr;
    if (!ReadNumber(device, value))
        return false;
    block = uint16_t(value);
    return true;
}

bool CRecipeFilter::_BackupVerification()
{
    if (!m_backupTrigger)
        return false;
    uint32_t raw = 0;
    if (!CRecipeDeviceAccess::Current().ReadMonitored(*m_backupTrigger, &raw, 1)) {
        m_backupInitialised = false;
        return false;
    }
    const bool value = raw == 1;
    bool fires = false;
    if (m_backupInitialised && value != m_backupPrevious)
        fires = m_backupEdgeMode == 0 ? value : !value;
    m_backupPrevious = value;
    m_backupInitialised = true;
    return fires;
}

void CRecipeFilter::BackupRecipeRegion()
{
    if (m_memoryRecipes.empty() || !m_storage)
        return;
    auto* builder = new CDocBuilderRcpBK();
    builder->SetCompleteCallback(&CRecipeFilter::BackupCallback, this);
    builder->DeviceWriter([](uint32_t address, const void* data, uint32_t size, bool word) {
        CSpecialDevManager::sWrite2HSDevice(address, data, int(size), word);
    });
    m_storage->Backup(builder, uint32_t(GetRecipeRegionSize()));
}

void CRecipeFilter::BackupCallback(unsigned long code, void* filter, unsigned long)
{
    auto* self = static_cast<CRecipeFilter*>(filter);
    if (code == 0 && self)
        WriteOne(self->m_backupConfirm.get());
}
