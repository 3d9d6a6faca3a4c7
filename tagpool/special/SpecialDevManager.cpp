#include "tagpool/special/SpecialDevManager.h"

#include "include/DeviceInfo.h"
#include "include/SystemDevices.h"
#include "tagpool/memory/InternalMemory.h"

#include <cstring>

std::atomic<CSpecialDevManager*> CSpecialDevManager::t_pInstance{nullptr};

namespace {

CDeviceInfo HSDevice(uint32_t address, uint8_t access, int size)
{
    CDeviceInfo info;
    info.m_bInternal = 1;
    info.m_Device.m_nConnection = 0;
    info.m_Device.m_nNetwork = 0xFF;
    info.m_Device.m_nStation = 0xFF;
    info.m_Device.m_nAccessType = access;
    info.m_Device.m_nAddress = address;
    info.m_Device.m_nSize = uint16_t(size);
    return info;
}

}  // namespace

CSpecialDevManager::CSpecialDevManager()
{
    t_pInstance.store(this);
}

CSpecialDevManager::~CSpecialDevManager()
{
    CloseSharedMirror();
    CSpecialDevManager* self = this;
    t_pInstance.compare_exchange_strong(self, nullptr);
}

// Without internal memory there is nothing to keep: the calls succeed idle.

bool CSpecialDevManager::SetBitDeviceValue(uint32_t address, const void* source, int)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    if (!memory)
        return true;
    const uint8_t bit = *static_cast<const uint8_t*>(source) == 1 ? 1 : 0;
    return memory->SetHSDataBySpecial(HSDevice(address, DEV_TYPE_BIT, 1), &bit, 1);
}

bool CSpecialDevManager::SetWordDeviceValue(uint32_t address, const void* source, int size)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    return !memory || memory->SetHSDataBySpecial(HSDevice(address, DEV_TYPE_WORD, size), source, size);
}

bool CSpecialDevManager::GetBitDeviceValue(uint32_t address, void* destination, int length)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    return !memory || memory->GetDevData(HSDevice(address, DEV_TYPE_BIT, 1), destination, length);
}

bool CSpecialDevManager::GetWordDeviceValue(uint32_t address, void* destination, int size)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    return !memory || memory->GetDevData(HSDevice(address, DEV_TYPE_WORD, size), destination, size);
}

bool CSpecialDevManager::sWrite2HSDevice(uint32_t address, const void* source, int size, bool word)
{
    CSpecialDevManager* manager = GetInstance();
    if (!manager)
        return false;
    return word ? manager->SetWordDeviceValue(address, source, size)
                : manager->SetBitDeviceValue(address, source, size);
}

bool CSpecialDevManager::sReadHSDevice(uint32_t address, void* destination, int size, bool word)
{
    CSpecialDevManager* manager = GetInstance();
    if (!manager)
        return false;
    return word ? manager->GetWordDeviceValue(address, destination, size)
                : manager->GetBitDeviceValue(address, destination, size);
}

// The word holds a bit per connection; its callers ask whether any of them
// is in time-out, so several at once count as well as connection 0 alone.
bool CSpecialDevManager::IsAnyCommTimeout()
{
    uint16_t word = 0;
    return GetWordDeviceValue(HS_COMM_TIMEOUT_WORD, &word, 2) && word != 0;
}

void CSpecialDevManager::OpenSharedMirror()
{
    // The platform creates the block readable and writable by this user only.
    if (!m_sharedMirror.Open(QString::fromLatin1(kSharedMemoryName), kSharedMemorySize))
        return;
    WriteSharedWord(0);
}

void CSpecialDevManager::CloseSharedMirror()
{
    if (!m_sharedMirror.IsOpen())
        return;
    WriteSharedWord(0);
    m_sharedMirror.Close();
    m_sharedWord.reset();
}

void CSpecialDevManager::MirrorSharedBit()
{
    uint8_t bit = 0;
    if (!m_sharedMirror.IsOpen() || !GetBitDeviceValue(HS_BIT_VNC_INTERLOCK, &bit, 1))
        return;
    if (m_sharedWord != uint32_t(bit))
        WriteSharedWord(bit);
}

void CSpecialDevManager::WriteSharedWord(uint32_t value)
{
    std::memcpy(m_sharedMirror.Data(), &value, sizeof value);
    m_sharedWord = value;
}
