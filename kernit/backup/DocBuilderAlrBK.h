#pragma once

#include "kernit/backup/AlarmRecordLayout.h"
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/storage/StoredHandle.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <map>

// An existing cumulative alarm document while new records are merged in:
// the title and the rows by alarm number, and what must be written back.
class CAlarmBackupFile {
public:
    struct Row {
        QStringList cells;  // the seven cells, the alarm number first
        uint8_t flags = 0;  // 0x01, plus 0x02 checked, 0x04 restored, 0x10 untraceable
    };

    kernit::StoredHandle file;
    _tagCSVHeader header;
    QStringList title;
    std::map<uint32_t, Row> rows;
    uint32_t loadedLast = 0;
    uint32_t loadedRows = 0;
    bool rewrite = false;
    bool append = false;

    // The cell flags of a row's cells.
    static uint8_t CellFlags(const QStringList& cells);
};

// Writes the alarm history ring as a tab-separated UTF-16 document: a new one
// per backup ("A%.2d%.2d%.2d%.1d.CSV"), or the cumulative "alarm.csv" into
// which each backup merges its records by alarm number.
//
// The dump is the ring's region image: signature 0x4B5A, header word, record
// count, region identifier, oldest and newest offsets, then 56-byte records
// from byte 32 on. The record count is checked against the ring's capacity.
//
// Results besides the base's: 41 the new document could not be created, 44
// the oldest offset or the record count lies outside the dump, 47 the new
// document could not be written, 56 the dump lacks its signature, 61 an
// existing cumulative document is corrupt, 0x2F0000 + system code rows of a
// cumulative document could not be written.
class CDocBuilderAlrBK : public CAbstractDocumentBuilder {
public:
    static constexpr uint16_t kSignature = alarm_region::kSignature;
    static constexpr unsigned kRecordBytes = alarm_region::kRecordBytes;
    static constexpr unsigned kRingStart = alarm_region::kRingStart;

    explicit CDocBuilderAlrBK(int includeHidden = 0);

    bool IsValidDoc() override { return m_data != nullptr; }
    unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) override;

protected:
    unsigned long _BuildDoc(const QString& path) override;
    unsigned _ConvertDataToString(_tagCSVHeader* header, const unsigned char* record, QString& out,
                                  unsigned rowNumber) override;
    unsigned _ConvertHeaderToString(_tagCSVHeader* header, QString& out) override;
    int _ConvertStringToHeader(const QString& text, _tagCSVHeader* header) override;
    unsigned _AppendTitleString(QString& out) override;

private:
    struct Ring;
    unsigned long BuildByCreation();
    unsigned long BuildByAppending(const QString& path);
    // The steps of BuildByAppending: open the document (moving it aside when
    // the region was started again), merge one record into the model, and
    // start a new document when the model holds the most rows allowed.
    unsigned long OpenCumulative(const QString& path, const Ring& ring, CAlarmBackupFile& model);
    void MergeRecord(CAlarmBackupFile& model, const uint8_t* record, std::time_t lastWrite, bool& fresh);
    unsigned long RollOver(const QString& path, CAlarmBackupFile& model, uint32_t number, bool& fresh);
    // Closes the document without its header and gives back code.
    unsigned long Abandon(CAlarmBackupFile& model, unsigned long code);
    // The base's _Create, with the document's handle owned by model.
    unsigned long Create(const QString& path, bool createNew, CAlarmBackupFile& model, bool& isNew);
    unsigned long LoadModel(CAlarmBackupFile& model, bool hasRecords);
    unsigned long WriteModel(CAlarmBackupFile& model);
    QStringList RecordCells(const unsigned char* record, uint32_t firstCell) const;

    int32_t m_includeHidden = 0;
};
