#pragma once

#include "include/DeviceInfo.h"
#include "kernit/backup/AbstractDocumentBuilder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CAbstractNumProp;

// One value column of a logging document: its formatter, the value it shows
// and the bytes the formatter takes.
struct _tagCOL_INFO {
    std::unique_ptr<CAbstractNumProp> formatter;
    uint16_t valueIndex = 0;
    uint16_t dataSize = 0;
};

// Writes the records of one data-logging group as a tab-separated UTF-16
// document: a new one per backup ("L%.2d%.2d%.2d%.1d.CSV"), or the cumulative
// "logging.csv" to which each backup appends the records written since the
// last one. The dump is the group's record region, a ring of records from
// offset 0; its counts and offsets are checked against the dump before any
// record is read.
class CDocBuilderLogBK : public CAbstractDocumentBuilder {
public:
    using DeviceReader = std::function<bool(CDeviceInfo device, void* buffer, unsigned char* status)>;

    static constexpr unsigned long kRegionOutsideDump = 44;
    static constexpr unsigned long kNoFloat16 = 25;
    static constexpr unsigned long kUnknownFormat = 26;
    static constexpr unsigned long kColumnOutsideRecord = 27;

    CDocBuilderLogBK();
    ~CDocBuilderLogBK() override;

    void SetLogInfo(uint64_t logId, unsigned group, unsigned widthCode, unsigned valueCount, bool cumulative,
                    unsigned short maxRows);
    void SetRegionInfo(uint32_t total, uint32_t current, uint32_t dataLength, uint32_t oldest, uint32_t end);
    void ShowDataInfo(bool number, bool state, bool dateTime);
    void SetDateTimeOpt(uint8_t dateFormat, uint8_t timeFormat, bool leadingZeros);
    void SetDateTimeOpt2(uint8_t dateFormat, uint8_t timeFormat, bool leadingZeros);
    void SetMetaTable(uint8_t rows, uint8_t columns);
    void SetFPGetDevData(DeviceReader reader) { m_reader = std::move(reader); }
    void AddHeadString(const wchar_t* text);
    void AddHeadString(const QString& text) { m_headings.push_back(text); }
    unsigned AddHeadIndex(unsigned short count, const unsigned char* entries);
    unsigned long AddTranformOpt(unsigned index, uint8_t formatCode, uint8_t digits, uint8_t places, uint8_t reserved,
                                 uint8_t zeroFill, uint8_t exchangeBytes, uint16_t valueIndex, uint16_t dataSize,
                                 uint16_t codePage);
    void AddMetaInfo(CDeviceInfo* device, uint16_t stringOptions, uint16_t length, const wchar_t* text);
    unsigned AddCaculation(uint8_t kind, uint16_t count, const unsigned char* operands);

    // The date and time texts of the document's formats.
    static QString FormatDate(uint8_t format, bool leadingZeros, int year, int month, int day);
    static QString FormatTime(uint8_t format, bool leadingZeros, int hour, int minute, int second);

    bool IsValidDoc() override;
    unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) override;

protected:
    unsigned long _BuildDoc(const QString& path) override;
    unsigned long _CloseDoc() override;
    unsigned _ConvertDataToString(_tagCSVHeader* header, const unsigned char* record, QString& out,
                                  unsigned rowNumber) override;
    unsigned _ConvertHeaderToString(_tagCSVHeader* header, QString& out) override;
    int _ConvertStringToHeader(const QString& text, _tagCSVHeader* header) override;
    unsigned _AppendTitleString(QString& out) override;

private:
    struct MetaCell {
        std::unique_ptr<CDeviceInfo> device;
        uint16_t options = 0;
        uint16_t length = 0;
        QString text;
    };
    struct Calculation {
        uint8_t kind = 0;
        std::vector<uint8_t> operands;
    };
    struct DateTimeColumn {
        bool present = false;
        uint8_t date = 0;
        uint8_t time = 0;
        bool leadingZeros = false;
    };

    bool RegionFits() const;
    void MakeMetaTexts();
    QString MetaTableText() const;
    unsigned long BuildByCreation(const QString& path);
    unsigned long BuildByAppending(const QString& path);
    static std::time_t RecordTime(const unsigned char* record);

    uint32_t m_valueCount = 0;
    uint32_t m_valueWidth = 0;
    uint32_t m_charsPerValue = 0;
    uint32_t m_total = 0;
    uint32_t m_current = 0;
    uint32_t m_regionLength = 0;
    uint32_t m_oldest = 0;
    uint32_t m_end = 0;
    uint32_t m_recordSize = 0;
    bool m_showNumber = false;
    bool m_showState = false;
    bool m_showDateTime = false;
    DateTimeColumn m_first;
    DateTimeColumn m_second;
    std::vector<QString> m_headings;
    std::vector<Calculation> m_calculations;
    std::vector<_tagCOL_INFO> m_columns;
    uint8_t m_metaRows = 0;
    uint8_t m_metaColumns = 0;
    std::vector<MetaCell> m_meta;
    DeviceReader m_reader;
};
