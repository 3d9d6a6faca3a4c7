#pragma once

#include "include/DeviceInfo.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CAbstractNumProp;

// A recipe definition: a named set of entry values that the project moves
// between its devices and a store of the recipe's own. This class is a file
// recipe (one set per CSV file) and the base of every recipe; a memory recipe
// keeps numbered blocks of values in the recipe memory.
//
// The recipe owns its entry devices; the internal device is the recipe
// explorer's and is only borrowed.
class CRecipeInfo {
public:
    static constexpr uint8_t kFileRecipe = 1;
    static constexpr uint8_t kMemoryRecipe = 2;

    CRecipeInfo(uint16_t id, uint8_t dataInfo, uint16_t elementSize, uint16_t entryCount, const QString& name,
                bool descriptive);
    virtual ~CRecipeInfo();
    // Entry devices are owned: a copy would free them twice.
    CRecipeInfo(const CRecipeInfo&) = delete;
    CRecipeInfo& operator=(const CRecipeInfo&) = delete;

    // Bytes of one value for a data info byte: 2 for 16-bit, 4 for 32-bit, 0 otherwise.
    static uint16_t ElementSizeOf(uint8_t dataInfo);

    uint8_t GetRecipeType() const { return m_kind; }
    uint16_t GetRecipeID() const { return m_id; }
    uint8_t GetDataInfo() const { return m_dataInfo; }
    uint16_t GetDataSize() const { return m_elementSize; }
    uint16_t GetEntryCount() const { return m_entryCount; }
    bool UseDescriptiveFileName() const { return m_descriptive; }

    // Whether the internal device stands in for the recipe's own devices,
    // and at which end of a transfer (side).
    bool IsEnabledIntrDev(bool& side) const;
    void EnableIntrDev(bool enable, bool side);

    void SetDispInfo(uint8_t format, uint8_t digits, uint8_t fraction, uint8_t fourth, uint8_t option);
    // The stored display info, or without one the defaults of the number kind.
    void GetDispInfo(uint8_t& format, uint8_t& digits, uint8_t& fraction, uint8_t& fourth, uint8_t& option) const;
    // The number formatter of the recipe's values (owned by the caller), or
    // null when the data info has none.
    CAbstractNumProp* CreateNumProp() const;

    // The first entry device; out is left alone when there is none.
    virtual void GetDevInfo(CDeviceInfo** out) const;
    // Takes the device into slot index; a device for a slot that does not exist is freed.
    virtual void SetDevInfo(int index, CDeviceInfo* device);
    CDeviceInfo* DevInfo(int index) const;

    // The recipe explorer's device; its size becomes the first entry device's.
    void SetIntrDevInfo(CDeviceInfo* device);
    CDeviceInfo* GetIntrDevInfo() const { return m_internal.load(); }

    void SetRecipeName(const QString& name) { m_name = name; }
    const QString& GetRecipeName() const { return m_name; }

protected:
    CRecipeInfo(uint8_t kind, uint16_t id, uint8_t dataInfo, uint16_t elementSize, uint16_t entryCount,
                const QString& name, bool descriptive);

private:
    uint8_t m_kind;
    uint16_t m_id;
    uint8_t m_dataInfo;
    uint16_t m_elementSize;
    uint16_t m_entryCount;
    // Set by the filter thread, read by the transfer threads.
    std::atomic<bool> m_intrEnabled{false};
    std::atomic<bool> m_intrSide{false};
    bool m_descriptive;
    uint8_t m_disp[5] = {0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<CDeviceInfo>> m_devices;
    std::atomic<CDeviceInfo*> m_internal{nullptr};
    QString m_name;
};

// A memory recipe: blockCount blocks in the recipe memory from its memory
// offset, each one valid byte followed by the entries' values.
class CInternalRecipeInfo final : public CRecipeInfo {
public:
    // The recipe memory's head: 10 bytes, then 10 per memory recipe.
    static constexpr uint32_t kHeadBytes = 10;
    static constexpr uint32_t kHeadEntryBytes = 10;

    CInternalRecipeInfo(uint16_t id, uint16_t index, uint8_t dataInfo, uint16_t elementSize, uint16_t entryCount,
                        uint16_t blockCount, uint32_t memoryOffset);

    // Where the first memory recipe of a section of count recipes starts.
    static uint32_t FirstMemoryOffset(uint32_t count) { return kHeadBytes + kHeadEntryBytes * count; }

    uint16_t GetIndex() const { return m_index; }
    uint16_t GetBlockCount() const { return m_blockCount; }
    uint32_t GetMemoryOffset() const { return m_memoryOffset; }
    uint32_t GetBlockSize() const { return uint32_t(GetEntryCount()) * GetDataSize() + 1; }
    // The recipe's share of the recipe memory.
    uint64_t GetShare() const { return uint64_t(m_blockCount) * GetBlockSize(); }
    void GetDevInfos(std::vector<CDeviceInfo*>& devices) const;

private:
    uint16_t m_index;
    uint16_t m_blockCount;
    uint32_t m_memoryOffset;
};
