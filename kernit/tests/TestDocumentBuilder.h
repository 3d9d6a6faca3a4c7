/*
 * Implements the document-kind hooks of the abstract builder with the least content that still
 * exercises it. A build either saves one whole file or opens a document, appends a row and closes
 * it with its header. The two header conversions are inverses, so an id written by one build can
 * be read back by the next. Public fields let a test steer validity, content and timing, and some
 * protected members are made public for direct calls.
 */
#pragma once

#include "kernit/backup/AbstractDocumentBuilder.h"

#include <functional>

// A small document kind for the framework's tests: a header "ID<n>" (BOM,
// tabs to 98 units, CR LF) followed by one "row" line per build.
class TestDocumentBuilder : public CAbstractDocumentBuilder {
public:
    explicit TestDocumentBuilder(uint8_t type = FILETYPE_ALARM, uint64_t id = 1)
    {
        m_type = type;
        m_documentId = id;
        m_cumulativeNamePlain = QStringLiteral("alarm.csv");
        m_cumulativeNameEncrypted = QStringLiteral("alarm.csve");
    }

    bool valid = true;
    QString row = QStringLiteral("row\r\n");
    // Runs inside _BuildDoc before anything is written (tests park the worker here).
    std::function<void()> onBuild;
    // Counts destructions so a test can see when the builder is freed; the counter must outlive
    // the builder, and null turns this off.
    int* deleted = nullptr;

    ~TestDocumentBuilder() override
    {
        if (deleted)
            ++*deleted;
    }

    bool IsValidDoc() override { return valid; }
    unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) override
    {
        return _DataFolderInfo(FILETYPE_TO_PATH(m_type), folder, deleteOldest);
    }

    using CAbstractDocumentBuilder::_DeleteOldestFile;
    using CAbstractDocumentBuilder::_GetFilePath;
    using CAbstractDocumentBuilder::kLevelRoot;
    void SetMaxDirEntries(uint32_t count) { m_maxDirEntries = count; }

protected:
    unsigned long _BuildDoc(const QString& path) override
    {
        if (onBuild)
            onBuild();
        // Bitmaps and fixed names are written whole.
        if (m_type == FILETYPE_SCREENCAPTURE || m_type == FILETYPE_MEMO) {
            // The target has to be set before _GetFile, which takes no argument; the bytes then go
            // to the working path.
            m_targetPath = path;
            if (const unsigned long r = _GetFile())
                return r;
            return CStorageManager::Instance()->NimSaveFile(m_workingPath, row.toUtf8()) ? 0 : 1;
        }
        win32::HANDLE file = nullptr;
        bool isNew = false;
        _tagCSVHeader header;
        if (const unsigned long r = _Create(path, false, file, isNew, &header))
            return r;
        // Appends, so rows already in a continued document are kept.
        win32::SetFilePointer(file, 0, nullptr, win32::FILE_END);
        win32::DWORD written = 0;
        // The length is in bytes, two for each UTF-16 unit: "row" with CR LF is 5 units, 10 bytes.
        CStorageManager::Instance()->NimWriteFile(file, row.utf16(), win32::DWORD(row.size() * 2), &written, nullptr);
        return _Close(true, file, &header);
    }

    unsigned _ConvertHeaderToString(_tagCSVHeader* header, QString& out) override
    {
        // Joins the two 32-bit halves: high 1 and low 2 give 4294967298.
        QString text = QChar(0xFEFF) + QStringLiteral("ID%1").arg(uint64_t(header->idHigh) << 32 | header->idLow);
        // The mark, "ID" and at most 20 digits take 23 units, so padding to 98 plus CR LF gives
        // 100 units for any id.
        text = text.leftJustified(98, QLatin1Char('\t')) + QStringLiteral("\r\n");
        out += text;
        // Counted in UTF-16 units, not bytes.
        return unsigned(text.size());
    }

    int _ConvertStringToHeader(const QString& text, _tagCSVHeader* header) override
    {
        // Returns 1 for a missing byte-order mark and 2 for a missing or unreadable id.
        if (text.isEmpty() || text[0] != QChar(0xFEFF))
            return 1;
        if (!text.mid(1, 2).startsWith(QLatin1String("ID")))
            return 2;
        bool ok = false;
        // Skips the mark and "ID", then stops at the first tab so the padding stays out of the
        // number. An empty number also fails the conversion.
        const uint64_t id = text.mid(3).section(QLatin1Char('\t'), 0, 0).toULongLong(&ok);
        if (!ok)
            return 2;
        header->idLow = uint32_t(id);
        header->idHigh = uint32_t(id >> 32);
        return 0;
    }
};
