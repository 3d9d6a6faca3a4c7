#pragma once

#include "platform/SingletonSlot.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class CAbstractDocumentBuilder;
class CInternalRecipeInfo;
class IRecipeCatalog;

// The recipe memory: the blocks of every memory recipe in one region with a
// small head (recipe count, head-valid byte, the project's synchronisation
// id, a 10-byte entry per recipe). One store exists per process; the file
// kind keeps the region in a file of the recipe folder, the battery-backed
// kind in the recipe area of the battery-backed memory.
//
// Data operations return the byte count on success and -1 on failure
// (WriteToBlockHeader 1 or -1); callers treat a result below 1 as failure.
class CRecipeBlockStorage {
public:
    static constexpr uint8_t kFileKind = 1;
    static constexpr uint8_t kBatteryKind = 2;
    // Head fields of the region.
    static constexpr uint32_t kCountAt = 0;
    static constexpr uint32_t kValidAt = 1;
    static constexpr uint32_t kSyncIdAt = 2;

    // Makes the store of the kind when none exists (other kinds make
    // nothing) and returns the current one.
    static CRecipeBlockStorage* Instance(uint8_t kind);
    static CRecipeBlockStorage* GetInstance() { return t_pBlockStorage.GetInstance(); }
    static void ResetForTesting() { t_pBlockStorage.ResetForTesting(); }

    virtual ~CRecipeBlockStorage();
    CRecipeBlockStorage(const CRecipeBlockStorage&) = delete;
    CRecipeBlockStorage& operator=(const CRecipeBlockStorage&) = delete;

    virtual uint8_t GetKind() const = 0;
    virtual bool Init(const QString& path, uint32_t base, uint64_t regionSize) = 0;
    virtual void Close() = 0;
    // The region head's synchronisation id; 0 when it cannot be read.
    virtual uint64_t GetSyncData();
    // Rebuilds the region from an initial block image (the base does nothing).
    virtual int RenewStorage(const uint8_t* image, size_t imageLength, uint64_t syncId);
    virtual int WriteRaw(uint32_t offset, const void* source, uint32_t length) = 0;
    virtual int ReadRaw(uint32_t offset, void* destination, uint32_t length) = 0;
    virtual bool IsValidBlockData(uint16_t id, uint32_t memoryOffset, uint32_t blockSize, uint16_t block);
    virtual int WriteToBlock(uint16_t id, uint32_t memoryOffset, uint32_t blockSize, uint16_t entry,
                             uint16_t block, const void* source, uint32_t length);
    virtual int WriteToBlockBulk(uint16_t id, uint32_t memoryOffset, uint32_t blockSize, uint16_t block,
                                 const void* source, uint32_t length);
    virtual int WriteToBlockHeader(uint16_t id, uint32_t memoryOffset, uint32_t blockSize, uint16_t block,
                                   uint8_t value);
    virtual int ReadFromBlock(uint16_t id, uint32_t memoryOffset, uint32_t blockSize, uint16_t entry,
                              uint16_t block, void* destination, uint32_t length);
    // The raw region offered for upload: its size, and a copy of it.
    virtual uint32_t GetBlockSize() { return 0; }
    virtual uint32_t GetBlockData(uint8_t* destination, uint32_t length);

    void SetRecipeCount(uint32_t count);
    void SetRecipeInfo(uint32_t index, CInternalRecipeInfo* recipe);
    void SetSrcFileOffset(uint32_t offset) { m_srcFileOffset = offset; }
    uint32_t GetSrcFileOffset() const { return m_srcFileOffset; }
    uint64_t GetRegionSize() const { return m_regionSize; }
    // Who lists the memory recipes for the backup's name table.
    void SetCatalog(IRecipeCatalog* catalog) { m_catalog = catalog; }
    void ForgetCatalog(IRecipeCatalog* catalog)
    {
        if (m_catalog == catalog)
            m_catalog = nullptr;
    }

    // Writes the head (count, valid, id and one entry per recipe) and, with an
    // image, every block from it marked valid. imageLength bounds the image.
    bool _InitStorage(const uint8_t* image, size_t imageLength, uint64_t syncId);
    // Rewrites only the head, the blocks left as they are.
    bool WriteHead(uint64_t syncId);
    // The bytes the image of the recipe list takes: blocks x (block size - 1) each.
    uint64_t ImageLength() const;
    // Hands the name table and the raw region to the builder and runs it on
    // the backup worker, waiting until it is done. False when the region
    // cannot be read.
    bool Backup(CAbstractDocumentBuilder* builder, uint32_t regionSize);

protected:
    CRecipeBlockStorage() = default;

    // Where a block (and an entry of it) lies; false when it would leave the region.
    bool BlockAddress(uint32_t memoryOffset, uint32_t blockSize, uint16_t block, uint64_t extra, uint64_t length,
                      uint32_t& at) const;

    static platform::SingletonSlot<CRecipeBlockStorage> t_pBlockStorage;

    std::recursive_mutex m_lock;
    uint32_t m_base = 0;
    uint64_t m_regionSize = 0;
    uint32_t m_srcFileOffset = 0;
    std::vector<CInternalRecipeInfo*> m_recipes;
    IRecipeCatalog* m_catalog = nullptr;

private:
    bool WriteHeadEntries();
};
