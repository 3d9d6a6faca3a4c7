/*
 * Reads a recipe file into editable item buffers, serves them as rows and writes them back.
 * OpenFile registers an observer and starts a worker that runs ReadFile, which splits off the
 * header and appends items under m_lock. Fetch and the worker meet through m_wanted, m_waiting and
 * m_ready: the fetch says which item it needs, and the worker signals when it is there or the file
 * has ended. IsDataChanged handles the observer's events and passes on m_changed. The worker has
 * to be stopped before the content is reset.
 */
#include "vistel/grids/RcpEditorProvider.h"

#include "kernit/storage/StorageManager.h"
#include "kernit/storage/Win32File.h"
#include "kernit/system/DetachSwitchManager.h"
#include "platform/DebugLog.h"
#include "vistel/grids/RcpCsvTokenizer.h"
#include "vistel/grids/RecordObj.h"

#include <algorithm>

namespace {

// The reservation of the file's storage while it is read or written.
constexpr uint32_t kStorageOwner = 0x60000;
const uint8_t kSignature[] = {'D', 'a', 't', 'e'};

// A zeroed buffer holding the token (the tokenizer already cut it to fit).
std::unique_ptr<CRcpEditorProvider::ItemBuffer> MakeItem(const QString& text)
{
    // At most 29 characters are copied into the 30 zeroed ones, so the text is closed by a zero.
    auto item = std::make_unique<CRcpEditorProvider::ItemBuffer>();
    item->fill(0);
    const qsizetype n = std::min<qsizetype>(text.size(), CRcpEditorProvider::kItemChars - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, item->begin());
    return item;
}

QString ItemText(const CRcpEditorProvider::ItemBuffer& item)
{
    // The search stops at the end of the array, so a buffer edited until it holds no zero still
    // gives 30 characters and no more.
    const auto end = std::find(item.begin(), item.end(), u'\0');
    return QString::fromUtf16(item.data(), end - item.begin());
}

// Holds a storage for one read or write; granted always on the PC.
class StorageHold {
public:
    explicit StorageHold(const QString& path) : m_storage(CStorageManager::GetStorageCodeByPath(path))
    {
        m_held = CDetachSwitchManager::Instance()->Occupy(m_storage, kStorageOwner);
    }
    ~StorageHold()
    {
        // Only a granted reservation is given back. Copying is deleted below because a copy would
        // give it back a second time.
        if (!m_held)
            return;
        if (CDetachSwitchManager* manager = CDetachSwitchManager::GetInstance())
            manager->Leave(m_storage, kStorageOwner);
    }
    StorageHold(const StorageHold&) = delete;
    StorageHold& operator=(const StorageHold&) = delete;
    bool Held() const { return m_held; }

private:
    uint8_t m_storage;
    bool m_held = false;
};

}  // namespace

CRcpEditorProvider::CRcpEditorProvider(uint32_t pageSize)
    : CDataProvider(pageSize), m_observer(CStorageManager::kNoObserver)
{
}

// Joins the worker while the members it uses still exist; destroying a std::thread that is still
// joinable would terminate the program.
CRcpEditorProvider::~CRcpEditorProvider() { CRcpEditorProvider::Close(); }

void CRcpEditorProvider::Close()
{
    // The worker has to be finished first, or it could append items to the lists just emptied.
    StopReader();
    ResetContent();
}

QString CRcpEditorProvider::SaveResultText(int code)
{
    switch (code) {
    case kNoRecipe: return QStringLiteral("No recipe is selected.");
    case kStillReading: return QStringLiteral("Can't save recipe now.\nPlease wait for a while.");
    case kNotValid: return QStringLiteral("Recipe data is not valid.");
    case kWriteFailed: return QStringLiteral("Failed to write data.");
    default: return QString();
    }
}

// ---------------------------------------------------------------- files

void CRcpEditorProvider::OpenFile(const QString& path, uint32_t wanted)
{
    CStorageManager* storage = CStorageManager::Instance();
    if (m_observer != CStorageManager::kNoObserver) {
        storage->DeregisterObserver(m_observer);
        m_observer = CStorageManager::kNoObserver;
    }
    const uint8_t observer = storage->RegisterObserver(path, true, true, 0, 0, nullptr);
    if (observer == CStorageManager::kNoObserver) {
        platform::DebugLog(QStringLiteral("Recipe editor: cannot watch %1; the recipe shown stays").arg(path));
        return;
    }
    StopReader();
    ResetContent();
    // Stored only after ResetContent, which deregisters whatever m_observer holds.
    m_observer = observer;
    m_filePath = path;
    m_wanted = wanted;
    StartReader();
}

void CRcpEditorProvider::StartReader()
{
    // StopReader leaves m_stop set, and a set event would end the next worker's reading at its
    // first pause.
    m_stop.Reset();
    m_ready.Reset();
    // Until the first page is read the worker reads at full speed.
    m_waiting = true;
    // Raised before the thread exists: a short file may be finished so quickly that a later store
    // would overwrite the worker's false and leave the provider reading for good.
    m_reading = true;
    m_reader = std::thread([this] { ReadFile(); });
}

void CRcpEditorProvider::StopReader()
{
    // The flag ends the token loop and the event cuts a pause short. The caller must not hold
    // m_lock, because the worker takes it for each token and the join would then never return.
    m_reading = false;
    m_stop.Set();
    if (m_reader.joinable())
        m_reader.join();
}

void CRcpEditorProvider::ResetContent()
{
    if (m_observer != CStorageManager::kNoObserver) {
        if (CStorageManager* storage = CStorageManager::GetInstance())
            storage->DeregisterObserver(m_observer);
        m_observer = CStorageManager::kNoObserver;
    }
    std::lock_guard lock(m_lock);
    m_readPath.clear();
    m_itemCount = 0;
    m_items.clear();
    m_header.clear();
}

uint32_t CRcpEditorProvider::GetReadItemCount()
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_items.size());
}

QString CRcpEditorProvider::GetReadPath()
{
    std::lock_guard lock(m_lock);
    return m_readPath;
}

void CRcpEditorProvider::ReadFile()
{
    const QString path = m_filePath;
    bool headerFound = false;
    StorageHold hold(path);
    if (hold.Held() && CStorageManager::NimGetFileAttributes(path) != win32::INVALID_FILE_ATTRIBUTES) {
        const QByteArray bytes = CStorageManager::GetFileBuffer(path, kSignature, 1);
        if (!bytes.isNull()) {
            {
                std::lock_guard lock(m_lock);
                m_readPath = path;
            }
            // Two bytes make one UTF-16 unit, so an odd last byte is dropped. The view points into
            // bytes, which must outlive the tokenizer.
            const QStringView text(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
            CRcpCsvTokenizer tokens(text);
            QString token;
            uint32_t counted = 0;
            while (m_reading && tokens.Next(token)) {
                size_t held;
                {
                    std::lock_guard lock(m_lock);
                    m_items.push_back(MakeItem(token));
                    ++counted;
                    // A header without a title matches at the fifth token. With the title "Soup"
                    // that test fails, because "Soup" stands where ITEM COUNT is looked for, and
                    // the sixth token decides. Until a match the tokens sit in m_items; then they
                    // are kept in m_header and counting restarts with the first real item.
                    if (!headerFound && (counted == 5 || counted == 6)) {
                        std::vector<QString> head;
                        for (uint32_t i = 0; i < counted; ++i)
                            head.push_back(ItemText(*m_items[i]));
                        uint32_t count = 0;
                        if (CRcpCsvTokenizer::MatchHeader(head, &count)) {
                            headerFound = true;
                            m_header = std::move(head);
                            m_items.clear();
                            // This count ends the loop: 3 stops it after the third item, 0
                            // directly after the header.
                            m_itemCount = count;
                            counted = 0;
                        } else if (counted == 6) {
                            platform::DebugLog(QStringLiteral("Recipe editor: %1 has no recipe header").arg(path));
                            break;
                        }
                    }
                    held = m_items.size();
                }
                // The text after the last item is not read.
                if (headerFound && counted >= m_itemCount)
                    break;
                if (!m_waiting) {
                    if (m_stop.Wait(kTokenPauseMs) == platform::kWaitObject0)
                        break;
                } else if (headerFound && held > m_wanted) {
                    // m_wanted is the index of the page's last item, so 9 needs ten items held.
                    // Raising m_changed as well gets the page fetched again even if the fetch has
                    // given up waiting.
                    m_waiting = false;
                    m_changed = true;
                    m_ready.Set();
                }
            }
        }
    }
    if (!headerFound) {
        // A file that is no recipe shows no items.
        std::lock_guard lock(m_lock);
        // m_header stays empty in this case, so SaveFile answers kNoRecipe even when m_readPath is
        // set.
        m_items.clear();
    }
    // The end is announced after the flag drops, so a fetch that starts to
    // wait just now either sees the flag or gets the event.
    m_reading = false;
    // A recipe shorter than the page never holds more than m_wanted items, so its waiting fetch is
    // released here.
    if (m_waiting) {
        m_changed = true;
        m_ready.Set();
    }
}

// ---------------------------------------------------------------- rows

bool CRcpEditorProvider::Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records)
{
    if (records)
        *records = &m_records;
    if (m_reading) {
        m_wanted = last;
        // Waits for the page's items, or the header first, for a while.
        if (GetReadItemCount() <= last || m_itemCount == 0) {
            // The old signal is cleared before m_waiting is raised; the other way round, a signal
            // sent in between would be lost. m_lock is not held during the wait, since the worker
            // needs it to add items.
            m_ready.Reset();
            m_waiting = true;
            if (m_reading)
                m_ready.Wait(kFetchWaitMs);
            m_ready.Reset();
            m_waiting = false;
        }
    }
    std::lock_guard lock(m_lock);
    const size_t held = m_items.size();
    // Past the items held the page starts at the last one; without items
    // every row is empty.
    const size_t start = held == 0 ? 0 : std::min<size_t>(first, held - 1);
    for (size_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        // With 5 items held and first at 20, start is 4: row 0 shows the last item and the rows
        // after it are empty.
        const size_t at = start + i;
        // While m_itemCount is 0 the list may still hold header tokens, which must not appear as
        // items.
        if (m_itemCount == 0 || held == 0 || at >= held) {
            record->SetFilled(false);
            continue;
        }
        // The record gets the pointer itself, not the text. Each item has its own allocation, so
        // the address holds while m_items grows and ends when the list is cleared.
        char16_t* text = m_items[at]->data();
        record->SetFilled(true);
        record->SetField(kItemField, &text, sizeof text, 1);
    }
    return true;
}

bool CRcpEditorProvider::IsDataChanged()
{
    CStorageManager* storage = CStorageManager::GetInstance();
    if (storage && m_observer != CStorageManager::kNoObserver && storage->ObserveStorage(m_observer) == 2) {
        QString changed;
        uint8_t code = 0;
        storage->GetObservedTask(m_observer, changed, code);
        switch (code & 0x0F) {
        case FSEVT_FILE_CHANGED & 0x0F: {
            // A reload starts from the file alone, so edits not yet saved are dropped with the old
            // buffers.
            const QString path = m_filePath;
            StopReader();
            ResetContent();
            OpenFile(path, m_wanted);
            m_changed = true;
            break;
        }
        case FSEVT_FILE_REMOVED & 0x0F:
            StopReader();
            ResetContent();
            m_changed = true;
            break;
        default: break;
        }
    }
    // Reading and clearing in one step reports a change once and keeps one that the worker raises
    // just afterwards for the next call.
    return m_changed.exchange(false);
}

// ---------------------------------------------------------------- saving

QString CRcpEditorProvider::BuildText() const
{
    // The byte-order mark keeps a finished text from being empty, so SaveFile can take an empty
    // result as a missing item.
    QString text(QChar(0xFEFF));
    const QString crlf = QStringLiteral("\r\n");
    const QChar tab(u'\t');
    // The engine leaves an empty title out; the file gets one blank for it.
    const bool titled = m_header.size() == 6;
    text += m_header[0] + tab + m_header[1] + crlf;
    text += m_header[2] + tab + (titled ? m_header[3] : QStringLiteral(" ")) + crlf;
    // Without a title the count pair moves from indexes 4 and 5 to 3 and 4.
    text += m_header[titled ? 4 : 3] + tab + m_header[titled ? 5 : 4] + crlf;
    for (const auto& item : m_items) {
        if (!item)
            return QString();
        text += ItemText(*item) + crlf;
    }
    return text;
}

int CRcpEditorProvider::SaveFile()
{
    QString text, path;
    {
        std::lock_guard lock(m_lock);
        if (m_readPath.isEmpty() || m_header.empty())
            return kNoRecipe;
        if (m_reading)
            return kStillReading;
        // A header that promises 10 items over a file that held 8 is refused here.
        if (m_items.size() != m_itemCount)
            return kNotValid;
        // The text is put together under the lock, while the file is written after its release, so
        // fetches do not wait for the storage.
        text = BuildText();
        if (text.isEmpty())
            return kNotValid;
        path = m_readPath;
    }
    StorageHold hold(path);
    // The editor rewrites the file it read; one removed meanwhile stays removed.
    if (!hold.Held() || CStorageManager::NimGetFileAttributes(path) == win32::INVALID_FILE_ATTRIBUTES) {
        platform::DebugLog(QStringLiteral("Recipe editor: %1 is gone; the recipe was not written").arg(path));
        return kWriteFailed;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (!CStorageManager::Instance()->NimSaveFile(path, bytes)) {
        platform::DebugLog(QStringLiteral("Recipe editor: cannot write %1").arg(path));
        return kWriteFailed;
    }
    return kSaved;
}
