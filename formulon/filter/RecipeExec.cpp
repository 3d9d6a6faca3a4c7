#include "formulon/filter/RecipeExec.h"

#include "formulon/csv/AbstractCSVRecipe.h"
#include "formulon/csv/RecipeFileName.h"
#include "formulon/filter/RecipeDeviceAccess.h"
#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "kernit/resources/AbstractNumProp.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <memory>

namespace {

bool Exists(const QString& panelPath)
{
    return CStorageManager::NimGetFileAttributes(panelPath) != win32::INVALID_FILE_ATTRIBUTES;
}

const CInternalRecipeInfo* AsMemory(const CRecipeInfo* recipe)
{
    return recipe && recipe->GetRecipeType() == CRecipeInfo::kMemoryRecipe
               ? static_cast<const CInternalRecipeInfo*>(recipe)
               : nullptr;
}

bool AllValid(const std::vector<uint8_t>& statuses)
{
    return std::all_of(statuses.begin(), statuses.end(), [](uint8_t s) { return s == DEV_STATUS_VALID; });
}

}  // namespace

CRecipeExec::CRecipeExec()
{
    SetStorageKind(2);
}

CRecipeExec::~CRecipeExec()
{
    StopExec();
}

void CRecipeExec::SetStorageKind(uint8_t kind)
{
    m_storageKind = kind;
    m_csvFolder = RecipeCsvFolder(kind);
}

void CRecipeExec::StartExec()
{
    if (m_thread.joinable())
        return;
    m_memory = CRecipeBlockStorage::GetInstance();
    m_run = true;
    m_stop = false;
    m_wake.Reset();
    m_thread = platform::Thread([this] { Run(); });
}

void CRecipeExec::StopExec()
{
    if (!m_thread.joinable())
        return;
    m_run = false;
    m_stop = true;
    m_wake.Set();
    m_thread.join();
}

void CRecipeExec::SignalExec()
{
    m_run = true;
    m_wake.Set();
}

void CRecipeExec::ResetExec()
{
    m_wake.Reset();
}

void CRecipeExec::RequestExec(CRecipeInfo* recipe, uint16_t number)
{
    if (m_busy.exchange(true))
        return;
    m_recipe = recipe;
    m_number = number;
    if (!m_memory)
        m_memory = CRecipeBlockStorage::GetInstance();
    m_run = true;
    m_wake.Set();
}

void CRecipeExec::Run()
{
    while (m_wake.Wait(platform::kInfinite) == platform::kWaitObject0) {
        if (!m_run || m_stop) {
            m_busy = false;
            break;
        }
        const uint8_t result = DoExec();
        CDeviceInfo* device = result == 1 ? m_confirm : m_report;
        if (device) {
            const uint8_t one = 1;
            CRecipeDeviceAccess::Current().Write(*device, &one, 1);
        }
    }
}

uint8_t CRecipeExec::Finish(uint8_t result)
{
    if (m_recipe)
        m_recipe->EnableIntrDev(false, false);
    m_busy = false;
    return result;
}

void CRecipeExec::WriteState(uint16_t code) const
{
    if (m_state)
        CRecipeDeviceAccess::Current().Write(*m_state, &code, 2);
}

CDeviceInfo* CRecipeExec::TransferDevice() const
{
    bool side = false;
    if (m_recipe->IsEnabledIntrDev(side) && !side && m_recipe->GetIntrDevInfo())
        return m_recipe->GetIntrDevInfo();
    CDeviceInfo* first = nullptr;
    m_recipe->GetDevInfo(&first);
    return first;
}

QString CRecipeExec::CsvFile(bool makeFolder, uint16_t& code) const
{
    const QString root = m_csvFolder.left(m_csvFolder.size() - qsizetype(QStringLiteral("Nim_Recipe\\").size()));
    if (!CStorageManager::IsValidDirectory(root)) {
        code = kFileNotSaved;
        return QString();
    }
    if (makeFolder && !CStorageManager::IsValidDirectory(m_csvFolder))
        CStorageManager::Instance()->NimCreateDirectory(m_csvFolder, nullptr);
    const CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance();
    return RecipeCsvPath(m_csvFolder, m_number, mediator ? mediator->GetFileRecipeCSVInfo(m_number) : QString());
}

CRecipeReadExec::~CRecipeReadExec()
{
    StopExec();
}

uint8_t CRecipeReadExec::DoExec()
{
    if (!m_recipe)
        return Finish(0);
    CDeviceInfo* source = TransferDevice();
    uint8_t result = 0;
    if (source && source->m_Device.m_nSize > 0 && source->m_Device.m_nSize <= 4) {
        const uint16_t entries = m_recipe->GetEntryCount();
        const uint16_t size = source->m_Device.m_nSize;
        std::vector<uint8_t> values(size_t(entries) * size);
        std::vector<uint8_t> statuses(entries, DEV_STATUS_NONE);
        // Only a complete, valid set of values is stored.
        if (CRecipeDeviceAccess::Current().ReadBulk(*source, entries, values.data(), statuses.data()) &&
            AllValid(statuses))
            result = _StoreRecipeData(1, values);
    }
    return Finish(result);
}

uint8_t CRecipeReadExec::_StoreRecipeData(uint8_t mode, std::span<const uint8_t> values)
{
    const CInternalRecipeInfo* memory = AsMemory(m_recipe);
    if (!memory)
        return StoreFile(values);
    bool side = false;
    if (memory->IsEnabledIntrDev(side) && side) {
        CDeviceInfo* internal = memory->GetIntrDevInfo();
        return internal && CRecipeDeviceAccess::Current().WriteBulk(*internal, memory->GetEntryCount(),
                                                                    values.data(), internal->m_Device.m_nSize)
                   ? 1
                   : 0;
    }
    const uint32_t length = uint32_t(memory->GetEntryCount()) * memory->GetDataSize();
    if (!m_memory || values.size() != length)
        return 0;
    const uint16_t id = memory->GetRecipeID();
    if (m_memory->WriteToBlockHeader(id, memory->GetMemoryOffset(), memory->GetBlockSize(), m_number, mode) < 1)
        return 0;
    if (mode == 1 && length > 0 &&
        m_memory->WriteToBlockBulk(id, memory->GetMemoryOffset(), memory->GetBlockSize(), m_number,
                                   values.data(), length) < 1)
        return 0;
    return 1;
}

uint8_t CRecipeReadExec::StoreFile(std::span<const uint8_t> values)
{
    uint16_t code = 0;
    const QString path = CsvFile(true, code);
    if (code == 0) {
        // Without a formatter nothing can be written: a failure, not a silent success.
        CAbstractNumProp* formatter = m_recipe->CreateNumProp();
        const bool exists = Exists(path);
        std::unique_ptr<CAbstractCSVRecipe> file(formatter ? CAbstractCSVRecipe::CreateByFile(path, formatter)
                                                           : nullptr);
        if (!formatter) {
            code = kFileNotSaved;
        } else if (!file) {
            code = kFileNotRecipe;
        } else {
            if (!exists)
                file->SetTitle(m_recipe->GetRecipeName());
            if (file->SetValues(m_recipe->GetDataInfo(), m_recipe->GetEntryCount(), values) != 0 ||
                file->Save(path) != 0)
                code = kFileNotSaved;
            file->Close();
        }
    }
    if (code == 0)
        return 1;
    WriteState(code);
    return 0;
}

CRecipeWriteExec::~CRecipeWriteExec()
{
    StopExec();
}

uint8_t CRecipeWriteExec::DoExec()
{
    if (!m_recipe)
        return Finish(0);
    CDeviceInfo* destination = TransferDevice();
    uint8_t result = 0;
    if (destination && destination->m_Device.m_nSize > 0 && destination->m_Device.m_nSize <= 4) {
        const uint16_t entries = m_recipe->GetEntryCount();
        const uint16_t size = destination->m_Device.m_nSize;
        std::vector<uint8_t> buffer(size_t(entries) * std::max<uint16_t>(size, m_recipe->GetDataSize()));
        uint16_t count = 0;
        if (_LoadRecipeData(buffer, entries, count) == 1)
            result = CRecipeDeviceAccess::Current().WriteBulk(*destination, count, buffer.data(), size) ? 1 : 0;
    }
    return Finish(result);
}

uint8_t CRecipeWriteExec::_LoadRecipeData(std::vector<uint8_t>& buffer, uint16_t entries, uint16_t& count)
{
    const CInternalRecipeInfo* memory = AsMemory(m_recipe);
    if (!memory)
        return LoadFile(buffer, entries, count);
    bool side = false;
    if (memory->IsEnabledIntrDev(side) && side) {
        CDeviceInfo* internal = memory->GetIntrDevInfo();
        std::vector<uint8_t> statuses(entries, DEV_STATUS_NONE);
        if (!internal || size_t(entries) * internal->m_Device.m_nSize > buffer.size() ||
            !CRecipeDeviceAccess::Current().ReadBulk(*internal, entries, buffer.data(), statuses.data()) ||
            !AllValid(statuses))
            return 0;
        count = entries;
        return 1;
    }
    const uint16_t id = memory->GetRecipeID();
    const uint32_t length = uint32_t(memory->GetEntryCount()) * memory->GetDataSize();
    if (!m_memory || !m_memory->IsValidBlockData(id, memory->GetMemoryOffset(), memory->GetBlockSize(), m_number))
        return 0;
    count = memory->GetEntryCount();
    if (length == 0)
        return 1;
    return m_memory->ReadFromBlock(id, memory->GetMemoryOffset(), memory->GetBlockSize(), 0, m_number,
                                   buffer.data(), length) > 0
               ? 1
               : 0;
}

uint8_t CRecipeWriteExec::LoadFile(std::vector<uint8_t>& buffer, uint16_t entries, uint16_t& count)
{
    uint16_t code = 0;
    const QString path = CsvFile(false, code);
    if (code == 0 && !Exists(path))
        code = kFileMissing;
    if (code == 0) {
        CAbstractNumProp* formatter = m_recipe->CreateNumProp();
        std::unique_ptr<CAbstractCSVRecipe> file(formatter ? CAbstractCSVRecipe::CreateByFile(path, formatter)
                                                           : nullptr);
        if (!file || file->Open(path, 0) != 0) {
            code = kFileNotRecipe;
        } else {
            int read = 0;
            const int result = file->ReadValues(m_recipe->GetDataInfo(), entries, buffer, &read);
            if (result != 0)
                code = uint16_t(result);
            else if (read < entries)
                code = kFileShort;
            count = uint16_t(read);
            file->Close();
        }
    }
    if (code == 0)
        return 1;
    WriteState(code);
    return 0;
}
