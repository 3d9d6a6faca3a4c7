#pragma once

// What the logging fuzzer does with one input. Its first byte chooses the
// parser: even, a logging section (a 16-bit record count, then the section
// body: synchronisation id and records), loaded into filters, jobs and rings
// and deleted again; odd, a transform format alone, driven into a target that
// takes the bytes the document builder would. The fuzz target calls it, and
// the diarist tests replay every kept input through it.

#include "diarist/exec/LoggingTransformFormat.h"
#include "diarist/factory/LoggingRecordParser.h"
#include "diarist/factory/LoggingSection.h"
#include "platform/ByteReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loggingfuzz {

// Takes what the logging document builder takes, and keeps nothing.
class CountingTarget final : public CLoggingDocumentTarget {
public:
    bool AddTranformOpt(unsigned, const ColumnOptions&, uint16_t, uint16_t, uint16_t) override { return true; }
    void SetDateTimeOpt(uint8_t, uint8_t, bool) override {}
    void SetDateTimeOpt2(uint8_t, uint8_t, bool) override {}
    void ShowDataInfo(bool, bool, bool) override {}
    size_t AddCaculation(uint8_t, uint16_t columns, std::span<const uint8_t>) override
    {
        return CDocBuilderLogBKTarget::kCalculationBytes * columns;
    }
    size_t AddHeadIndex(uint16_t columns, std::span<const uint8_t>) override
    {
        return CDocBuilderLogBKTarget::kHeadIndexBytes * columns;
    }
    void AddHeadString(const QString&) override {}
    void SetMetaTable(uint8_t, uint8_t) override {}
    void AddMetaInfo(const CDeviceInfo*, uint16_t, uint16_t, const QString&) override {}
};

inline void RunTransformFormat(const uint8_t* data, size_t size)
{
    CountingTarget target;
    CLoggingTransformFormat::Apply(target, data, size, 2, 4);
}

// Every record's transform format is driven too, as a backup would.
inline void RunSection(const uint8_t* data, size_t size)
{
    platform::ByteReader in(data, size);
    const uint16_t count = in.ReadU16();
    if (!in.Ok())
        return;
    const uint8_t* body = data + 2;
    const size_t length = size - 2;
    std::vector<CLoggingFilter*> filters;
    std::vector<CDeviceInfo> devices;
    LoadLoggingSection(body, length, count, nullptr, filters, devices);
    for (CLoggingFilter* filter : filters)
        delete filter;
    size_t at = 8;
    for (uint16_t k = 0; k < count && at < length; ++k) {
        LoggingRecordHead head;
        size_t used = 0;
        if (!ParseLoggingRecord(body + at, length - at, head, used))
            break;
        RunTransformFormat(head.transform.data(), head.transform.size());
        at += used;
    }
}

inline void Run(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    if (data[0] & 1)
        RunTransformFormat(data + 1, size - 1);
    else
        RunSection(data + 1, size - 1);
}

// Seeds in the input's form.
inline QByteArray SectionInput(uint16_t count, const QByteArray& body)
{
    return QByteArray(1, '\0') + char(count & 0xFF) + char(count >> 8) + body;
}
inline QByteArray FormatInput(const QByteArray& format) { return QByteArray(1, '\1') + format; }

}  // namespace loggingfuzz
