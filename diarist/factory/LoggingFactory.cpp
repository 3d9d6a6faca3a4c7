/*
 * Turns one logging record into a working set of objects: a filter that holds the trigger and
 * control devices, a job that samples, and a recorder for the ring. CreateLoggingFilter drives it
 * all: it parses and checks the record, makes the filter, writes the ring's descriptor on a
 * re-initialisation, then makes job and recorder and ties them together. The filter gets the job,
 * the job gets the recorder, and CLoggingInfo is told of both recorder and filter by id. m_reinit
 * is shared state: the recorder creators read it, so it has to be set before they run.
 */
#include "diarist/factory/LoggingFactory.h"

#include "diarist/exec/BatchLoggingExec.h"
#include "diarist/exec/InstantLoggingExec.h"
#include "diarist/factory/LoggingRecordParser.h"
#include "diarist/filters/BitBatchFilter.h"
#include "diarist/filters/BitInstantFilter.h"
#include "diarist/filters/TimeBatchFilter.h"
#include "diarist/recorder/BitLoggingRecorder.h"
#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRegionLayout.h"
#include "diarist/recorder/WordLoggingRecorder.h"
#include "kernit/backup/NimArchiveManager.h"
#include "platform/DebugLog.h"

namespace lg = logging_region;
using Head = LoggingRecordHead;

// The archive may be null; the methods that write to it test for that.
CLoggingFactory::CLoggingFactory() : m_archive(CNimArchiveManager::GetInstance(ARCHIVE_LOG, 1)) {}

CLoggingFactory::~CLoggingFactory()
{
    if (m_archive)
        CNimArchiveManager::ReleaseInstance(ARCHIVE_LOG, 0);
}

// True when the region belonged to another configuration and its header was rewritten; false when
// the sync id matches or there is no archive.
bool CLoggingFactory::MakeLoggingRegionHeader(uint16_t count, uint64_t syncId)
{
    if (!m_archive)
        return false;
    uint8_t stored[8] = {};
    uint8_t wanted[8];
    // Low byte first, whatever the host's order: 0x0102 is stored as 02 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        wanted[i] = uint8_t(syncId >> (8 * i));
    // A failed read counts as a mismatch, so an unreadable header is written anew.
    if (m_archive->Read(lg::kSyncIdAt, stored, 8) && std::equal(stored, stored + 8, wanted))
        return false;
    const uint8_t countBytes[2] = {uint8_t(count), uint8_t(count >> 8)};
    // The sync id is written last. If writing stops after the count, the old id still differs and
    // the next call starts over.
    m_archive->Write(lg::kLoggingCountAt, countBytes, 2);
    m_archive->Write(lg::kSyncIdAt, wanted, 8);
    m_reinit = true;
    return true;
}

void CLoggingFactory::_MakeLoggingRegion(uint8_t id, uint32_t ringStart, uint32_t ringSize)
{
    if (!m_archive)
        return;
    // Six 32-bit values, low byte first, 24 bytes in all: ring start, ring size and four fields
    // reset to zero. A start of 0x1200 becomes 00 12 00 00.
    const uint32_t fields[6] = {ringStart, ringSize, 0, 0, 0, 0};
    uint8_t bytes[lg::kDescriptorBytes];
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < 4; ++i)
            bytes[4 * f + i] = uint8_t(fields[f] >> (8 * i));
    }
    m_archive->Write(lg::DescriptorOffset(id), bytes, sizeof bytes);
}

// ---- triggers --------------------------------------------------------------------

namespace {

// A logging that cannot be placed in the region gets no trigger.
bool CanPlace(const Head& head)
{
    // The first reason that applies is the one logged. Id 0 is refused like one above the maximum,
    // and the element limit concerns bit records alone.
    const char* why = nullptr;
    if (head.id == 0 || head.id > lg::kMaxLoggingId)
        why = "its id has no descriptor in the logging region";
    else if (!lg::RingFits(head.ringStart, head.ringSize))
        why = "its ring would pass the end of the logging region";
    else if (head.SampleWidth() == 1 && head.count > CBitLoggingRecorder::kMaxElements)
        why = "a bit record holds at most 64 elements";
    if (why)
        platform::DebugLog(QStringLiteral("logging %1 refused: %2").arg(head.id).arg(QLatin1String(why)));
    return why == nullptr;
}

// The time fields are counted from the end, because the lists differ in length but all finish with
// hour and minute. For kOnce, {24, 3, 15, 8, 30} gives minute 30, hour 8, day 15, month 3 and year
// 24. A field the list lacks reads as 0.
LoggingSchedule ScheduleOf(const Head& head)
{
    LoggingSchedule s;
    s.kind = head.scheduleKind;
    const std::vector<uint8_t>& f = head.timeFields;
    auto field = [&](size_t fromEnd) { return f.size() >= fromEnd ? f[f.size() - fromEnd] : uint8_t(0); };
    s.minute = field(1);
    s.hour = field(2);
    switch (s.kind) {
    // The weekday is stored from 0 and kept from 1, so a stored 0 becomes day 1.
    case LoggingSchedule::kEveryWeek: s.day = uint8_t(field(3) + 1); break;
    case LoggingSchedule::kEveryMonth: s.day = field(3); break;
    case LoggingSchedule::kEveryYear:
        s.day = field(3);
        s.month = field(4);
        break;
    case LoggingSchedule::kOnce:
        s.day = field(3);
        s.month = field(4);
        s.year = field(5);
        break;
    // Other kinds use just the hour and minute set above.
    default: break;
    }
    return s;
}

}  // namespace

uint32_t CLoggingFactory::_CreateTimeBatchFilter(CLoggingFilter** filter, const Head& head)
{
    *filter = new CTimeBatchFilter(head.id, head.repeat, ScheduleOf(head), head.IntervalMs());
    // Five time fields give 11. CreateLoggingFilter ignores this result and returns the size found
    // by the parser.
    return uint32_t(1 + head.timeFields.size() + 5);
}

uint32_t CLoggingFactory::_CreateBitBatchFilter(CLoggingFilter** filter, const Head& head)
{
    *filter = new CBitBatchFilter(head.id, head.repeat, head.trigger, head.edge, head.IntervalMs());
    return Head::kDeviceCodeBytes + 1 + 5;
}

uint32_t CLoggingFactory::_CreateBitInstantFilter(CLoggingFilter** filter, const Head& head)
{
    *filter = new CBitInstantFilter(head.id, head.repeat, head.trigger, head.edge);
    return Head::kDeviceCodeBytes + 1;
}

// ---- jobs and rings --------------------------------------------------------------

CLoggingExec* CLoggingFactory::_CreateBatchLoggingExec(CLoggingFilter* filter, const Head& head)
{
    // The record's flag says keep, the job's parameter says clear after a backup, so the bit is
    // negated.
    return new CBatchLoggingExec(head.id, filter, !(head.options & Head::kKeepAfterBackup),
                                 (head.extended & Head::kMail) != 0);
}

CLoggingExec* CLoggingFactory::_CreateInstantLoggingExec(CLoggingFilter* filter, const Head& head)
{
    return new CInstantLoggingExec(head.id, filter, !(head.options & Head::kKeepAfterBackup),
                                   (head.extended & Head::kMail) != 0);
}

namespace {

// The dated folder flag is read only with the cumulative flag; otherwise the
// dated folder is on.
bool DatedFolder(const Head& head)
{
    return !(head.extended & Head::kCumulative) || (head.extended & Head::kDatedFolder);
}

}  // namespace

CLoggingRecorder* CLoggingFactory::_CreateBitRecorder(const Head& head)
{
    return new CBitLoggingRecorder(m_reinit, lg::DescriptorOffset(head.id), head.id, head.count,
                                   head.options & Head::kLoop, head.options & Head::kAutoBackup,
                                   head.extended & Head::kCumulative, DatedFolder(head), head.maxRows);
}

CLoggingRecorder* CLoggingFactory::_CreateWordRecorder(const Head& head)
{
    return new CWordLoggingRecorder(m_reinit, lg::DescriptorOffset(head.id), head.id, head.count,
                                    head.options & Head::kLoop, head.options & Head::kAutoBackup,
                                    head.extended & Head::kCumulative, DatedFolder(head), head.maxRows,
                                    uint8_t(head.SampleWidth()));
}

CLoggingRecorder* CLoggingFactory::_CreateLoggingRecorder(const Head& head)
{
    // Sample width 1 selects the bit recorder; other widths go to the word recorder, which is told
    // the width.
    CLoggingRecorder* recorder = head.SampleWidth() == 1 ? _CreateBitRecorder(head) : _CreateWordRecorder(head);
    // The registry gets the pointer, but the job will own the recorder (SetLoggingRecorderObj
    // takes it over).
    CLoggingInfo::Instance()->AddLoggingRecorderObj(head.id, recorder);
    // Cleared only on a re-initialisation; otherwise this step leaves the records of the ring
    // alone.
    if (m_reinit)
        recorder->ClearLoggingRegion();
    return recorder;
}

CLoggingExec* CLoggingFactory::_CreateLoggingExec(CLoggingFilter* filter, const Head& head)
{
    // Both batch kinds share one job class. Unknown kinds do not get here, since
    // CreateLoggingFilter has returned by then.
    CLoggingExec* job = head.kind == kBitInstant ? _CreateInstantLoggingExec(filter, head)
                                                 : _CreateBatchLoggingExec(filter, head);
    job->SetLoggingRecorderObj(_CreateLoggingRecorder(head));
    return job;
}

// ---- one record ------------------------------------------------------------------

namespace {

void SetControlDevices(CLoggingFilter& filter, const Head& head)
{
    // A record without the extended part has no in-use bits of its own and gets this fixed mask
    // instead.
    const uint16_t inUse = head.HasExtended() ? head.extended : 0x0F;
    if (inUse & Head::kFullInUse)
        filter.SetFullDev(head.control[Head::kFull]);
    if (inUse & Head::kClearInUse)
        filter.SetClearDev(head.control[Head::kClear]);
    if (inUse & Head::kAbortInUse)
        filter.SetAbortDev(head.control[Head::kAbort]);
    if (inUse & Head::kBusyInUse)
        filter.SetBusyDev(head.control[Head::kBusy]);
    // These two depend on the options, not on the in-use mask above.
    if (head.options & Head::kBackupDevices)
        filter.SetBackupDevs(true, head.backupRequest, head.backupConfirm);
    if (head.options & Head::kClearCheck)
        filter.SetClearChkDev(head.clearCheck);
}

// Appends to the caller's list without clearing it, and a device serving two roles is added twice.
// It asks the filter which control devices are in use, so SetControlDevices has to run first.
void MonitorDevices(const CLoggingFilter& filter, const Head& head, std::vector<CDeviceInfo>& devices)
{
    // A time batch is started by its schedule and has no trigger device to watch.
    if (head.kind != CLoggingFactory::kTimeBatch)
        devices.push_back(head.trigger);
    for (const CONTROL_DEVTYPE type : {CDT_FULL, CDT_CLEAR, CDT_ABORT, CDT_BUSY, CDT_BACKUP_REQUEST,
                                       CDT_BACKUP_CONFIRM}) {
        if (filter.IsControlDevInUse(type))
            devices.push_back(filter.GetControlDev(type));
    }
}

void SetBackupSettings(CLoggingExec& job, const Head& head)
{
    // The job takes the device over, so it gets a heap copy rather than a pointer into the parsed
    // head.
    if (head.extended & Head::kFileName)
        job.SetBkFileInfo(head.nameOptions, new CDeviceInfo(head.nameDevice), head.nameLength);
    if (head.extended & Head::kKey) {
        // The key field has a fixed number of UTF-16 units; a shorter key ends at its first NUL,
        // and without the cut the padding would become part of the key.
        QString key = QString::fromUtf16(head.key.data(), Head::kKeyUnits);
        if (const qsizetype end = key.indexOf(QChar(0)); end >= 0)
            key.truncate(end);
        job.SetEncryption(true, key);
    } else {
        job.SetEncryption(false, QString());
    }
}

}  // namespace

// Returns the record's size so that the caller can step to the next one, and 0 when the record
// cannot be parsed. A refused logging or an unknown kind still returns its size but leaves *filter
// null, so the caller has to test the pointer as well.
uint32_t CLoggingFactory::CreateLoggingFilter(CLoggingFilter** filter, platform::Event*, bool reinit,
                                              const uint8_t* record, size_t available,
                                              std::vector<CDeviceInfo>& devices)
{
    *filter = nullptr;
    // Replaces whatever MakeLoggingRegionHeader left here: the caller's argument decides for this
    // record.
    m_reinit = reinit;
    Head head;
    size_t size = 0;
    if (!ParseLoggingRecord(record, available, head, size))
        return 0;
    if (!CanPlace(head))
        return uint32_t(size);
    switch (head.kind) {
    case kTimeBatch: _CreateTimeBatchFilter(filter, head); break;
    case kBitBatch: _CreateBitBatchFilter(filter, head); break;
    case kBitInstant: _CreateBitInstantFilter(filter, head); break;
    default: return uint32_t(size);
    }
    SetControlDevices(**filter, head);
    // The descriptor is written before the recorder, which works from its offset, is created and
    // cleared in _CreateLoggingExec.
    if (reinit)
        _MakeLoggingRegion(head.id, head.ringStart, head.ringSize);
    CLoggingExec* job = _CreateLoggingExec(*filter, head);
    SetBackupSettings(*job, head);
    // Each address yields one sampled device, inserted in the record's order; the sample width
    // goes to the decoder as the device's length.
    for (const uint32_t address : head.addresses) {
        CDeviceInfo device;
        const auto code = head.SampledCode(address);
        DecodeDeviceCode(code.data(), code.size(), device, int(head.SampleWidth()));
        device.m_Device.MakeDeviceKey();
        (*filter)->InsertLoggingDev(device);
    }
    // Without the extended part the job's format stays empty.
    if (head.HasExtended())
        job->SetTransFormat(head.transform);
    (*filter)->SetLoggingExecObj(job);
    MonitorDevices(**filter, head, devices);
    // Registered last, when devices, job and recorder are in place, so a lookup by id finds a
    // finished filter.
    CLoggingInfo::Instance()->AddLoggingFilter(head.id, *filter);
    return uint32_t(size);
}
