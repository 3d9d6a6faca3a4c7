#pragma once

#include "formulon/storage/RecipeBlockStorage.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <atomic>

// The recipe memory in a file of the recipe folder, mapped for each access.
// The file stays in use across runs while the project's synchronisation id
// stays the same. A file that vanishes or is shorter than the region is
// rebuilt from the project's "recipe.dat" at the next access (an observer of
// the folder also notices it at once); the rebuild is made in memory first
// and the file replaced whole.
class CDiskRecipeStorage final : public CRecipeBlockStorage {
public:
    static constexpr uint32_t kStorageOwner = 0xF0000;

    CDiskRecipeStorage() = default;
    ~CDiskRecipeStorage() override;

    uint8_t GetKind() const override { return kFileKind; }
    bool Init(const QString& path, uint32_t base, uint64_t regionSize) override;
    void Close() override;
    int RenewStorage(const uint8_t* image, size_t imageLength, uint64_t syncId) override;
    int WriteRaw(uint32_t offset, const void* source, uint32_t length) override;
    int ReadRaw(uint32_t offset, void* destination, uint32_t length) override;
    uint32_t GetBlockSize() override { return uint32_t(m_regionSize); }
    uint32_t GetBlockData(uint8_t* destination, uint32_t length) override;

    const QString& GetFilePath() const { return m_path; }

private:
    // Copies between the region and memory under the lock; -1 on failure.
    int Access(uint32_t offset, void* memory, uint32_t length, bool write);
    int AccessFile(uint32_t offset, void* memory, uint32_t length, bool write);
    // Rebuilds a missing or short file; with force reopens the file as it now is.
    void _CheckFileMapping(bool force);
    bool OpenFile(bool create);
    void CloseFile();
    bool FileIsWhole() const;
    static bool RecipeFolderUsable();
    void ObserverRun();

    QString m_path;
    QString m_folder;
    int m_fd = -1;
    bool m_initialised = false;
    bool m_renewing = false;
    // The region while it is rebuilt, before it replaces the file.
    std::vector<uint8_t> m_renewBuffer;
    platform::Event m_change{true, false};
    platform::Thread m_observer;
    std::atomic<bool> m_stop{false};
    uint8_t m_observerId = 255;
};
