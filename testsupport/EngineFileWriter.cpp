/*
 * Writes engine data files and answers questions about them from one table, which supplies both
 * the name lookup and the load order. Adding a row or moving one therefore changes what both
 * functions return.
 */
#include "testsupport/EngineFileWriter.h"

#include "platform/ByteWriter.h"

namespace testsupport {

namespace {

struct FileOfCode {
    uint16_t code;
    const char* name;
};

// In load order.
constexpr FileOfCode kFiles[] = {
    {SECTION_RECIPE, "recipe.dat"},
    {SECTION_LOGGING, "logging.dat"},
    {SECTION_SYSTEM_ALARM, "systemalarm.dat"},
    {SECTION_FLOW_ALARM, "flowalarm.dat"},
    {SECTION_HISTORY_ALARM, "historyalarm.dat"},
    {SECTION_SCHEDULE, "scheduler.dat"},
    {SECTION_SOUND_ALARM, "soundalarm.dat"},
};

}  // namespace

QByteArray WriteEngineFile(const EngineFile& file)
{
    platform::ByteWriter out;
    out.WriteU16(file.code);
    out.WriteU32(file.content);
    // The count is taken as given and not checked against the body, so the two can disagree.
    out.WriteU16(file.count);
    out.WriteBytes(file.body.constData(), static_cast<size_t>(file.body.size()));
    return out.Take();
}

QString EngineFileName(uint16_t code)
{
    for (const FileOfCode& file : kFiles) {
        if (file.code == code)
            return QLatin1String(file.name);
    }
    return {};
}

std::vector<uint16_t> EngineCodesInLoadOrder()
{
    std::vector<uint16_t> codes;
    for (const FileOfCode& file : kFiles)
        codes.push_back(file.code);
    return codes;
}

QByteArray WriteLengthRecords(const std::vector<QByteArray>& records)
{
    platform::ByteWriter out;
    for (const QByteArray& record : records) {
        // The length is cut to 16 bits while the whole record is written: 65536 bytes would be
        // announced as 0, and a reader would lose its place.
        out.WriteU16(static_cast<uint16_t>(record.size()));
        out.WriteBytes(record.constData(), static_cast<size_t>(record.size()));
    }
    return out.Take();
}

}  // namespace testsupport
