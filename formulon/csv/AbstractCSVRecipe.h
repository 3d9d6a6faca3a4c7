#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

class CAbstractNumProp;

// One CSV recipe file: a three-line head (date, title, item count) and one
// value per line, plain text a person can edit. Files written here are
// UTF-16LE with tabs; files written elsewhere in the ANSI code page with
// commas are read and rewritten in their own encoding. A file object lives
// for one transfer: made by CreateByFile, opened or given a title and values
// and saved, closed, deleted.
//
// Results: 0 success; a number formatter's own result when a value does not
// convert; kOpenFailed or kSaveFailed otherwise.
class CAbstractCSVRecipe {
public:
    static constexpr int kOpenFailed = 1;
    static constexpr int kSaveFailed = 1;
    static constexpr int kModeWrite = 1;

    // The file object that fits the file at path (a panel path text): a new
    // file is written as UTF-16, an existing one in its own encoding. Null for
    // a file that does not start with the "Date" head or cannot be opened.
    // The formatter is taken in every case.
    static CAbstractCSVRecipe* CreateByFile(const QString& path, CAbstractNumProp* formatter);

    virtual ~CAbstractCSVRecipe();
    CAbstractCSVRecipe(const CAbstractCSVRecipe&) = delete;
    CAbstractCSVRecipe& operator=(const CAbstractCSVRecipe&) = delete;

    // Mode kModeWrite prepares a Save; any other mode prepares reading the
    // file's values.
    virtual int Open(const QString& path, int mode) = 0;
    virtual bool Close();
    // Converts up to count values of the file into buffer (each the
    // formatter's value size, never past the buffer's end); read counts them.
    // The head's item count is not used. The file is read a line at a time
    // and no further than the last value wanted.
    int ReadValues(uint8_t dataInfo, uint32_t count, std::span<uint8_t> buffer, int* read) const;
    void SetTitle(const QString& title);
    // The value lines from count values laid one after the other.
    int SetValues(uint8_t dataInfo, uint16_t count, std::span<const uint8_t> values);
    // Writes the file whole (through a temporary and a rename): the head kept
    // when the file exists, the value lines after it.
    virtual int Save(const QString& path) = 0;

    bool IsDirty() const { return m_dirty; }

protected:
    explicit CAbstractCSVRecipe(CAbstractNumProp* formatter);

    // The storage of path reserved for the file's access; false when it cannot be.
    bool OccupyStorage(const QString& path);
    void LeaveStorage();
    // The "Date" line's time now, as the head shows it.
    static QString DateText();
    void ClearWritten();

    std::unique_ptr<CAbstractNumProp> m_formatter;
    // Opened for reading, on a file that starts with the "Date" head.
    bool m_hasText = false;
    QString m_path;
    QString m_title;
    QString m_lines;
    uint16_t m_itemCount = 0;
    bool m_dirty = false;
    uint8_t m_storage = 0;
    bool m_opened = false;
    bool m_occupied = false;
};
