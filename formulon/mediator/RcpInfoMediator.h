#pragma once

#include "formulon/storage/RecipeCatalog.h"
#include "include/DeviceInfo.h"
#include "platform/SingletonSlot.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class CRecipeInfo;

// The one access point to recipes for code outside the recipe engine: the
// recipe and file explorers of the screens list recipes and blocks through
// it and load recipe dump files with it; link services read and write recipe
// data and descriptions. The recipe filter makes it when it starts and
// deletes it when it closes; until then GetInstance is null. It keeps lookup
// tables only: definitions and devices are the filter's, values the recipe
// memory's and the CSV files'.
class CRcpInfoMediator final : public IRecipeCatalog {
public:
    // Result codes of the data operations.
    static constexpr int kOk = 0;
    static constexpr int kNoRecipe = 11;
    static constexpr int kBlockNotValid = 12;
    static constexpr int kCsvNotReadable = 15;
    static constexpr int kCsvCountDiffers = 16;
    static constexpr int kReadFailed = 19;
    static constexpr int kSaveFailed = 21;
    static constexpr int kWrongSync = 22;
    static constexpr int kBadDump = 23;
    static constexpr int kNoRecipeToWrite = 24;
    static constexpr int kWrongLength = 25;
    static constexpr int kTargetNotValid = 26;
    static constexpr int kWriteFailed = 27;
    static constexpr int kOutOfMemory = 28;
    // The description record: 27 bytes and the name.
    static constexpr int kDescriptionHead = 27;
    static constexpr int kMaxNameChars = 127;
    static constexpr int kAllBlocks = -1;

    static CRcpInfoMediator* Instance(uint32_t = 0, uint32_t = 0);
    static CRcpInfoMediator* GetInstance() { return t_pRcpInfoMediator.GetInstance(); }
    static void ResetForTesting() { t_pRcpInfoMediator.ResetForTesting(); }

    ~CRcpInfoMediator() override;
    CRcpInfoMediator(const CRcpInfoMediator&) = delete;
    CRcpInfoMediator& operator=(const CRcpInfoMediator&) = delete;

    void SetReadTrigDev(CDeviceInfo* device) { m_readTrigger = device; }
    CDeviceInfo* GetReadTrigDev() const { return m_readTrigger; }
    void SetWriteTrigDev(CDeviceInfo* device) { m_writeTrigger = device; }
    CDeviceInfo* GetWriteTrigDev() const { return m_writeTrigger; }
    void SetRcpNumDev(CDeviceInfo* device) { m_recipeNumber = device; }
    CDeviceInfo* GetRcpNumDev() const { return m_recipeNumber; }
    void SetBlkNumDev(CDeviceInfo* device) { m_blockNumber = device; }
    CDeviceInfo* GetBlkNumDev() const { return m_blockNumber; }
    void SetRcpTypeDev(CDeviceInfo* device) { m_recipeSource = device; }
    CDeviceInfo* GetRcpTypeDev() const { return m_recipeSource; }
    void SetErrorDev(CDeviceInfo* device) { m_errorWord = device; }
    CDeviceInfo* GetErrorDev() const { return m_errorWord; }
    void SetErrorBitDev(CDeviceInfo* device) { m_errorBit = device; }
    CDeviceInfo* GetErrorBitDev() const { return m_errorBit; }
    // The file-recipe storage kind: 2 CF card, 3 USB, 4 SD card.
    void SetFileRcpPath(uint8_t kind) { m_storageKind = kind; }
    uint8_t GetFileRcpPath() const { return m_storageKind; }

    // A recipe under its id; null is ignored and an id keeps its first recipe.
    void AddRecipeInfo(CRecipeInfo* recipe, uint32_t id);
    void AddFileRecipeInfo(CRecipeInfo* recipe, uint32_t id);
    CRecipeInfo* GetRecipeInfo(uint32_t id, uint8_t isFile) const;
    CRecipeInfo* GetRecipeInfoByIdx(uint32_t index, uint8_t isFile) const override;
    uint32_t GetRecipeInfoCount() const override { return uint32_t(m_memory.size()); }
    uint32_t GetFileRecipeInfoCount() const { return uint32_t(m_files.size()); }

    void SetFileRecipeCSVInfo(const std::map<uint32_t, QString>* names);
    QString GetFileRecipeCSVInfo(uint32_t number) const;

    // The description record of a recipe into buffer (capacity bytes); length
    // gets its size. 11 for no such recipe, 25 when it does not fit; a null
    // buffer writes nothing and answers 0.
    int GetRecipeInfoBytes(uint32_t id, uint8_t isFile, uint8_t* buffer, int capacity, int& length) const;
    // A recipe's values: a file recipe's CSV file, a memory recipe's block or
    // (block -1) every block. syncId gets the recipe memory's id.
    int GetRecipeData(int isFile, int id, int block, std::vector<uint8_t>& data, uint64_t& syncId) const;
    int SetRecipeData(int isFile, int id, int block, const uint8_t* data, int length, uint64_t syncId);
    // Loads a recipe dump file into the recipe memory, block by block.
    int SetRecipeData(const QString& dumpPath);

private:
    CRcpInfoMediator() = default;

    int GetFileData(const CRecipeInfo& recipe, std::vector<uint8_t>& data) const;
    int SetFileData(const CRecipeInfo& recipe, const uint8_t* data, int length);
    int GetMemoryData(const CRecipeInfo& recipe, int block, std::vector<uint8_t>& data) const;
    int SetMemoryData(const CRecipeInfo& recipe, int block, const uint8_t* data, int length);
    QString FileOf(const CRecipeInfo& recipe) const;
    static uint64_t MemorySync();

    static platform::SingletonSlot<CRcpInfoMediator> t_pRcpInfoMediator;

    CDeviceInfo* m_readTrigger = nullptr;
    CDeviceInfo* m_writeTrigger = nullptr;
    CDeviceInfo* m_recipeNumber = nullptr;
    CDeviceInfo* m_blockNumber = nullptr;
    CDeviceInfo* m_recipeSource = nullptr;
    CDeviceInfo* m_errorWord = nullptr;
    CDeviceInfo* m_errorBit = nullptr;
    std::map<uint32_t, CRecipeInfo*> m_memory;
    std::map<uint32_t, CRecipeInfo*> m_files;
    std::map<uint32_t, QString> m_names;
    uint8_t m_storageKind = 2;
};
