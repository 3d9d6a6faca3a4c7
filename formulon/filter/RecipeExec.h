#pragma once

#include "include/DeviceInfo.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

class CRecipeBlockStorage;
class CRecipeInfo;

// A transfer between a recipe and devices, run on a thread of its own: the
// filter hands it a recipe and a block (or file) number, and the thread
// reports the outcome on the project's confirm device (done) or report device
// (failed); file failures also leave a result code on the state device.
class CRecipeExec {
public:
    static constexpr uint16_t kNoNumber = 0xFF;
    // Result codes written to the state device.
    static constexpr uint16_t kFileMissing = 18;
    static constexpr uint16_t kFileNotRecipe = 19;
    static constexpr uint16_t kFileShort = 20;
    static constexpr uint16_t kFileNotSaved = 21;

    virtual ~CRecipeExec();
    CRecipeExec(const CRecipeExec&) = delete;
    CRecipeExec& operator=(const CRecipeExec&) = delete;

    virtual void StartExec();
    virtual void StopExec();
    virtual void SignalExec();
    virtual void ResetExec();
    // Ignored while a transfer runs; otherwise the thread starts this one.
    virtual void RequestExec(CRecipeInfo* recipe, uint16_t number);
    // One transfer of the current recipe; 1 on success.
    virtual uint8_t DoExec() = 0;

    bool IsBusy() const { return m_busy.load(); }
    void SetConfirmDevInfo(CDeviceInfo* device) { m_confirm = device; }
    void SetReportDevInfo(CDeviceInfo* device) { m_report = device; }
    void SetStateDevInfo(CDeviceInfo* device) { m_state = device; }
    // 2 CF card, 3 USB, 4 SD card; also fixes the CSV folder.
    void SetStorageKind(uint8_t kind);
    uint8_t GetStorageKind() const { return m_storageKind; }
    const QString& GetCsvFolder() const { return m_csvFolder; }

protected:
    CRecipeExec();

    // Ends the transfer: the internal device is let go and the object is idle again.
    uint8_t Finish(uint8_t result);
    void WriteState(uint16_t code) const;
    // The device at the recipe's end of the transfer: the internal device
    // when enabled with side 0, else the recipe's first device.
    CDeviceInfo* TransferDevice() const;
    // The recipe's CSV file, its folder made when the storage's root exists;
    // empty (code 21) when the root folder is missing.
    QString CsvFile(bool makeFolder, uint16_t& code) const;

    CRecipeInfo* m_recipe = nullptr;
    uint16_t m_number = kNoNumber;
    CDeviceInfo* m_confirm = nullptr;
    CDeviceInfo* m_report = nullptr;
    CDeviceInfo* m_state = nullptr;
    CRecipeBlockStorage* m_memory = nullptr;

private:
    void Run();

    uint8_t m_storageKind = 2;
    QString m_csvFolder;
    platform::Thread m_thread;
    platform::Event m_wake{false, false};
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stop{false};
};

// Device values into the recipe: the block of the recipe memory, the CSV file,
// or (side 1) the recipe explorer's device.
class CRecipeReadExec final : public CRecipeExec {
public:
    ~CRecipeReadExec() override;
    uint8_t DoExec() override;

private:
    uint8_t _StoreRecipeData(uint8_t mode, std::span<const uint8_t> values);
    uint8_t StoreFile(std::span<const uint8_t> values);
};

// The recipe into the devices.
class CRecipeWriteExec final : public CRecipeExec {
public:
    ~CRecipeWriteExec() override;
    uint8_t DoExec() override;

private:
    uint8_t _LoadRecipeData(std::vector<uint8_t>& buffer, uint16_t entries, uint16_t& count);
    uint8_t LoadFile(std::vector<uint8_t>& buffer, uint16_t entries, uint16_t& count);
};
