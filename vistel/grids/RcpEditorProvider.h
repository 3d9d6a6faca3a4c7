#pragma once

#include "platform/Event.h"
#include "vistel/grids/DataProvider.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The rows of the recipe editor: the items of one recipe CSV file, each in a
// buffer of its own whose address the page records carry (field 1, a full
// pointer), so that the editor's character inputs edit the item text in
// place. SaveFile writes whatever the buffers hold back into the file.
//
// The file is read on a worker thread, so a long recipe starts showing as
// soon as its first page is read: a fetch that needs items not read yet waits
// (at most 5 s) until the worker has them. Once nobody waits the worker
// paces itself, one token per 5 ms, to leave the processor to the screens. A
// storage observer reloads the file when it changes and empties the editor
// when it goes away.
//
// Threads: OpenFile and SaveFile run on the user-interface thread, Fetch and
// IsDataChanged on the screen's refresh thread; the item and header lists
// are touched only under the provider's lock. The item texts themselves are
// written by the input objects without a lock, as the editor's cells show
// them.
class CRcpEditorProvider : public CDataProvider {
public:
    // The field of the page records: the address of the item's buffer.
    static constexpr uint32_t kItemField = 1;
    // The characters of an item buffer, its zero included.
    static constexpr int kItemChars = 30;
    // SaveFile's answers.
    enum : int { kSaved = 0, kNoRecipe = 1, kStillReading = 2, kNotValid = 3, kWriteFailed = 4 };
    // How long a fetch waits for the items of its page, and the worker's pause
    // per token while nobody waits, in ms.
    static constexpr uint32_t kFetchWaitMs = 5000;
    static constexpr uint32_t kTokenPauseMs = 5;

    using ItemBuffer = std::array<char16_t, kItemChars>;

    explicit CRcpEditorProvider(uint32_t pageSize);
    ~CRcpEditorProvider() override;

    bool Open() override { return true; }
    void Close() override;
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    // The header's item count; 0 without a file.
    uint32_t GetTotalCount() override { return m_itemCount.load(); }
    bool IsDataChanged() override;
    bool SetSortOrder(uint16_t, uint8_t) override { return true; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}

    // Starts reading the file at path (a panel path) in place of the one
    // held; a fetch of items up to wanted waits for them. Nothing changes when
    // the file cannot be observed.
    void OpenFile(const QString& path, uint32_t wanted);
    // One of the k* answers; kSaved when the file now holds the items.
    int SaveFile();
    uint32_t GetReadItemCount();
    bool IsReading() const { return m_reading.load(); }
    // The path of the file whose items are held; empty when none.
    QString GetReadPath();

    // The answers of SaveFile as the editor shows them; empty for kSaved and
    // unknown codes.
    static QString SaveResultText(int code);

private:
    void StartReader();
    void StopReader();
    void ResetContent();
    void ReadFile();
    // The text to write, or an empty string when an item is missing; under
    // the lock.
    QString BuildText() const;

    std::atomic<uint32_t> m_itemCount{0};
    std::thread m_reader;
    std::atomic<bool> m_reading{false};
    // Wakes the worker out of its pause so that a stop never waits a token out.
    platform::Event m_stop{true, false};
    platform::Event m_ready{true, false};
    std::recursive_mutex m_lock;
    uint8_t m_observer;
    QString m_filePath;
    QString m_readPath;
    std::vector<std::unique_ptr<ItemBuffer>> m_items;
    std::vector<QString> m_header;
    std::atomic<bool> m_waiting{false};
    std::atomic<uint32_t> m_wanted{0};
    std::atomic<bool> m_changed{false};
};
