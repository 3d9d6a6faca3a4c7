/*
 * Places the recipe region at a fixed start inside the memory manager's address space and passes
 * each access on under the lock. Init must have found the manager; before that and after Close,
 * accesses return -1.
 */
#include "formulon/storage/NVRAMRecipeStorage.h"

#include "kernit/backup/NVRAMManager.h"

CNVRAMRecipeStorage::~CNVRAMRecipeStorage()
{
    Close();
}

bool CNVRAMRecipeStorage::Init(const QString&, uint32_t base, uint64_t regionSize)
{
    std::lock_guard lock(m_lock);
    m_base = base;
    m_regionSize = regionSize;
    m_memory = CNVRAMManager::Instance();
    return m_memory != nullptr;
}

void CNVRAMRecipeStorage::Close()
{
    std::lock_guard lock(m_lock);
    m_memory = nullptr;
}

int CNVRAMRecipeStorage::RenewStorage(const uint8_t* image, size_t imageLength, uint64_t syncId)
{
    // Writes go straight to the memory with no buffer between, so a failure part way leaves the
    // earlier writes in place.
    return _InitStorage(image, imageLength, syncId) ? 1 : 0;
}

int CNVRAMRecipeStorage::WriteRaw(uint32_t offset, const void* source, uint32_t length)
{
    std::lock_guard lock(m_lock);
    // The sum is formed in 64 bits, so a large offset cannot wrap round and pass the limit.
    if (!m_memory || !source || uint64_t(kRegionStart) + offset + length > CNimArchive::kMemorySize)
        return -1;
    return m_memory->Write(kRegionStart + offset, source, length) ? 1 : -1;
}

int CNVRAMRecipeStorage::ReadRaw(uint32_t offset, void* destination, uint32_t length)
{
    std::lock_guard lock(m_lock);
    if (!m_memory || !destination || uint64_t(kRegionStart) + offset + length > CNimArchive::kMemorySize)
        return -1;
    return m_memory->Read(kRegionStart + offset, destination, length) ? int(length) : -1;
}
