#pragma once

#include "formulon/storage/RecipeBlockStorage.h"

class CNVRAMManager;

// The recipe memory in the recipe area of the battery-backed memory. The PC
// has that memory only through the hardware library's stand-in; without it
// the memory manager refuses every access, and so does this store. The
// region is not offered as a raw image.
class CNVRAMRecipeStorage final : public CRecipeBlockStorage {
public:
    // Where the region starts in the battery-backed memory.
    static constexpr uint32_t kRegionStart = 0xC0900;

    CNVRAMRecipeStorage() = default;
    ~CNVRAMRecipeStorage() override;

    uint8_t GetKind() const override { return kBatteryKind; }
    bool Init(const QString& path, uint32_t base, uint64_t regionSize) override;
    void Close() override;
    int RenewStorage(const uint8_t* image, size_t imageLength, uint64_t syncId) override;
    int WriteRaw(uint32_t offset, const void* source, uint32_t length) override;
    int ReadRaw(uint32_t offset, void* destination, uint32_t length) override;

private:
    CNVRAMManager* m_memory = nullptr;
};
