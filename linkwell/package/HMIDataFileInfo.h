#pragma once

#include "platform/ByteReader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// A data file of the project (one part: u16 type, u32 length, u16 record
// count, records) read whole and indexed by record key, ascending. Records
// with a key seen before are left out; the record count bounds the records
// read, and a record cut short ends them. A record is "selected" by a look-up
// (or from the start, for readers that say so); merges take selected ones.
class CHMIDataFileInfo {
public:
    virtual ~CHMIDataFileInfo();
    CHMIDataFileInfo(const CHMIDataFileInfo&) = delete;
    CHMIDataFileInfo& operator=(const CHMIDataFileInfo&) = delete;

    // False (nothing held) for an empty path, a file that cannot be read or
    // a type word that is not the reader's.
    virtual bool Open(const QString& path);
    void Close();

    // Iteration in ascending key order.
    void First();
    void Next();
    bool AtEnd() const;
    uint32_t CurrentKey() const;
    bool IsCurrentSelected() const;

    // Finds a record and marks it selected.
    bool Find(uint32_t key);
    bool Contains(uint32_t key) const;
    // The record's bytes (empty when there is none).
    QByteArray Record(uint32_t key) const;
    size_t Count() const { return m_records.size(); }

protected:
    explicit CHMIDataFileInfo(bool selectedFromStart, size_t firstRecord = 8);
    virtual bool AcceptsType(uint16_t type) const = 0;
    // Reads one record at the reader's place and gives its key; a failed
    // reader means the record was cut short.
    virtual uint32_t ReadRecord(platform::ByteReader& reader, uint16_t type) const = 0;

private:
    struct Entry {
        size_t offset;
        size_t length;
        bool selected;
    };

    const bool m_selectedFromStart;
    const size_t m_firstRecord;
    QByteArray m_buffer;
    std::map<uint32_t, Entry> m_records;
    std::map<uint32_t, Entry>::iterator m_current = m_records.end();
};

// Screen files: types 0x0200, 0x0300, 0x0500, 0x0600 and 0x1100 to 0x1F00.
// A record is u16 screen number, u32 data length and the data; its key is
// (type << 8) | screen number.
class CScrDataFileInfo : public CHMIDataFileInfo {
public:
    CScrDataFileInfo() : CHMIDataFileInfo(false) {}

protected:
    bool AcceptsType(uint16_t type) const override;
    uint32_t ReadRecord(platform::ByteReader& reader, uint16_t type) const override;
};

// The image index (type 0xFF08): image records with their sub-records, keyed
// by image ID; every record is selected from the start.
class CImageLibFileInfo : public CHMIDataFileInfo {
public:
    CImageLibFileInfo() : CHMIDataFileInfo(true) {}
    // Reads an image record (ID, a byte, flags, size, a word more when flag
    // bit 5 is set, flags bits 0-2 sub-records) and returns its ID; the image
    // bytes are not part of it.
    static uint32_t ReadImageRecord(platform::ByteReader& reader, uint32_t* imageSize = nullptr);

protected:
    bool AcceptsType(uint16_t type) const override { return type == 0xFF08; }
    uint32_t ReadRecord(platform::ByteReader& reader, uint16_t type) const override;
};

// The screens' monitored devices (type 0xFF0F), records from offset 12: byte
// a, u16 b, u16 c, u16 d, then 9 x c + 2 x d bytes; key (a << 16) | b.
class CScrMonDevDataFileInfo : public CHMIDataFileInfo {
public:
    CScrMonDevDataFileInfo() : CHMIDataFileInfo(false, 12) {}

protected:
    bool AcceptsType(uint16_t type) const override { return type == 0xFF0F; }
    uint32_t ReadRecord(platform::ByteReader& reader, uint16_t type) const override;
};

namespace hmidata {

// Merges a partial data file with another: every record of the primary file
// and those selected records of the secondary file whose keys the primary
// lacks, in ascending key order, under a new header. With a key list only the
// listed records of the secondary file are selected (the image index's are
// selected from the start); without one, all are. A missing input adds no
// records; an input that exists but cannot be read fails the merge, so a
// short file never replaces a whole one. The output is written through a
// temporary and a rename.
bool MergeScreenData(const QString& primary, const QString& secondary, const QString& output, uint16_t type,
                     const std::vector<uint32_t>* keys);
bool MergeImageLib(const QString& primary, const QString& secondary, const QString& output,
                   const std::vector<uint32_t>* keys);
bool MergeScrMonDev(const QString& primary, const QString& secondary, const QString& output,
                    const std::vector<uint32_t>* keys);

}  // namespace hmidata
