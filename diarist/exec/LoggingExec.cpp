/*
 * Holds what the logging jobs share: recording one sample into the recorder's ring, signalling
 * through control devices, and backing the ring up to a document. A derived job's Sample calls
 * HandleFullRing, then RecordSample, then ReportFullAfterRecord, and must have checked that a
 * recorder is set. Backup hands a builder to the recorder and learns the outcome through
 * BackupCallback, which sets m_backupComplete. The count of records since the last backup links
 * recording, backup and clearing.
 */
#include "diarist/exec/LoggingExec.h"

#include "diarist/exec/LoggingDeviceAccess.h"
#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "kernit/backup/DocBuilderLogBK.h"
#include "platform/AnsiCodePage.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <algorithm>

namespace {

const QString kNoName = QStringLiteral("noname");
const QString kExtension = QStringLiteral(".CSV");

}  // namespace

CLoggingExec::CLoggingExec(uint8_t id, CLoggingFilter* filter, bool clearAfterBackup, bool mail)
    : m_filter(filter), m_id(id), m_clearAfterBackup(clearAfterBackup), m_mail(mail)
{
}

CLoggingExec::~CLoggingExec()
{
    // The recorder leaves the shared list before the member that owns it is destroyed, so the list
    // keeps no pointer to a deleted object.
    if (CLoggingInfo* info = CLoggingInfo::GetInstance())
        info->RemoveLoggingRecorderObj(m_recorder.get());
}

void CLoggingExec::SetControlDevs(CDeviceInfo* busy, CDeviceInfo* abort, CDeviceInfo* full, CDeviceInfo* clear)
{
    m_busy = busy;
    m_abort = abort;
    m_full = full;
    m_clear = clear;
}

void CLoggingExec::SetBackupDevs(CDeviceInfo* request, CDeviceInfo* confirm)
{
    m_backupRequest = request;
    m_backupConfirm = confirm;
}

void CLoggingExec::SetBkFileInfo(uint16_t options, CDeviceInfo* device, uint16_t length)
{
    m_nameOptions = options;
    // This job takes ownership of the name device and deletes the one set before.
    m_nameDevice.reset(device);
    m_nameLength = length;
}

void CLoggingExec::SetEncryption(bool on, const QString& key)
{
    m_encrypted = on;
    // At most the first ten characters of the key are kept, and none when encryption is off.
    m_key = on ? key.left(10) : QString();
}

void CLoggingExec::SetLoggingRecorderObj(CLoggingRecorder* recorder)
{
    if (CLoggingInfo* info = CLoggingInfo::GetInstance(); info && m_recorder)
        info->RemoveLoggingRecorderObj(m_recorder.get());
    m_recorder.reset(recorder);
}

void CLoggingExec::DecreaseRepeatCnt()
{
    int count = m_repeat.load();
    // A failed exchange reloads the count, so the loop tries again with the fresh value and never
    // goes below zero. If two threads both see 1, one stores 0 and the other then reads 0 and
    // stops.
    while (count > 0 && !m_repeat.compare_exchange_weak(count, count - 1)) {
    }
}

// ---- control devices -------------------------------------------------------------

bool CLoggingExec::WriteDev(CDeviceInfo* device, uint8_t value)
{
    return device && CLoggingDeviceAccess::Current().Write(*device, &value, 1);
}

// A device that is not set counts as read and off. A failed read also gives off but returns false,
// so callers can tell "off" from "unknown". Only the value 1 is on.
bool CLoggingExec::ReadDev(CDeviceInfo* device, bool& on)
{
    on = false;
    if (!device)
        return true;
    uint8_t value = 0;
    const bool read = CLoggingDeviceAccess::Current().ReadMonitored(*device, &value, 1);
    on = read && value == 1;
    return read;
}

bool CLoggingExec::ReadFullDev(bool& on) { return ReadDev(m_full, on); }
void CLoggingExec::WriteFullDev(uint8_t value) { WriteDev(m_full, value); }
bool CLoggingExec::ReadBKConfirmDev(bool& on) { return ReadDev(m_backupConfirm, on); }
void CLoggingExec::WriteBKConfirmDev(uint8_t value) { WriteDev(m_backupConfirm, value); }

// The result tells whether the clear-check device was written, so it is false without such a
// device even though the ring was cleared. The full device is reset before the log is unlocked.
bool CLoggingExec::Clear()
{
    if (!m_recorder)
        return false;
    m_recorder->LockLogClear();
    m_recorder->ClearLoggingRegion();
    m_recordsSinceBackup = 0;
    const bool checked = WriteDev(m_clearCheck, 1);
    WriteDev(m_full, 0);
    m_recorder->UnlockLogClear();
    return checked;
}

bool CLoggingExec::IsJobOK()
{
    if (!m_recorder)
        return false;
    if (!m_recorder->IsFull() || m_recorder->IsLoopOn())
        return true;
    // A written backup is not enough: the ring must also have been emptied, as ClearAfterBackup
    // does when that option is set.
    return m_recorder->IsAutoBackup() && Backup() && !m_recorder->IsFull();
}

// ---- sampling --------------------------------------------------------------------

bool CLoggingExec::HandleFullRing()
{
    if (!m_recorder->IsFull() || m_recorder->IsLoopOn())
        return false;
    bool on = false;
    // Written only when the device is known to be off, so a failed read causes no write.
    if (ReadFullDev(on) && !on)
        WriteFullDev(1);
    if (m_recorder->IsAutoBackup())
        Backup();
    return true;
}

bool CLoggingExec::RecordSample()
{
    // The smaller count wins: five devices and three recorder entries give three values.
    const size_t count = m_devices ? std::min<size_t>(m_devices->size(), m_recorder->GetEntryCount()) : 0;
    if (count > 0) {
        const CDeviceInfo& first = m_devices->front();
        const unsigned unit = std::max<unsigned>(first.m_Device.m_nSize, 1);
        // Unit k starts at k * unit, so three 2-byte devices take bytes 0 to 5, followed by four
        // spare bytes. Only the first device is passed to the read, so the others must follow it
        // consecutively with the same size.
        std::vector<uint8_t> values(count * unit + 4, 0);
        std::vector<uint8_t> statuses(count, DEV_STATUS_NONE);
        CLoggingDeviceAccess::Current().ReadUnits(first, unsigned(count), values.data(), statuses.data());
        for (size_t k = 0; k < count; ++k)
            m_recorder->WriteSample(unsigned(k), statuses[k] == DEV_STATUS_VALID, values.data() + k * unit, unit);
    }
    // The header and the move come after the values, and a record counts towards the next backup
    // only if the ring moved on.
    m_recorder->WriteLoggingDataHeader();
    const bool moved = m_recorder->MoveNext();
    if (moved)
        ++m_recordsSinceBackup;
    return moved;
}

void CLoggingExec::ReportFullAfterRecord()
{
    if (!m_recorder->IsFull())
        return;
    // A looping ring can report full on sample after sample. The count lets a backup run only
    // after a whole ring of new records: with room for 100, the 100th record since the last backup
    // starts the next.
    const bool filledSinceBackup =
        !m_recorder->IsLoopOn() || m_recordsSinceBackup >= m_recorder->GetRecordableLoggingCount();
    if (m_recorder->IsAutoBackup() && filledSinceBackup) {
        Backup();
        if (m_recorder->IsFull())
            WriteFullDev(1);
    } else {
        WriteFullDev(1);
    }
}

// ---- backup ----------------------------------------------------------------------

// The name is one plain file name: a device can hold any bytes, and the name
// must not lead the document out of the logging folder.
QString CLoggingExec::BackupFileName()
{
    if (!m_nameDevice)
        return {};
    // ReadNow fills the device's whole size, which may exceed the name length, so the larger of
    // the two sets the buffer. The two extra bytes leave room for the last swap when the length is
    // odd.
    const size_t size = std::max<size_t>(m_nameLength, m_nameDevice->m_Device.m_nSize) + 2;
    std::vector<uint8_t> bytes(size, 0);
    if (!CLoggingDeviceAccess::Current().ReadNow(*m_nameDevice, bytes.data()))
        return kNoName + kExtension;
    std::fill(bytes.begin() + m_nameLength, bytes.end(), 0);
    if (m_nameOptions & 1) {
        // Swaps the bytes of each word, so "BADC" becomes "ABCD".
        for (size_t w = 0; w < (size_t(m_nameLength) + 1) / 2; ++w)
            std::swap(bytes[2 * w], bytes[2 * w + 1]);
    }
    const auto end = std::find(bytes.begin(), bytes.begin() + m_nameLength, 0);
    QString name = platform::AnsiToWide(reinterpret_cast<const char*>(bytes.data()), size_t(end - bytes.begin()));
    if (name.isEmpty())
        name = kNoName;
    name += kExtension;
    if (!platform::IsSinglePathComponent(name)) {
        platform::DebugLog(QStringLiteral("logging %1: backup name \"%2\" is not a plain file name; \"%3\" used")
                               .arg(m_id).arg(name, kNoName + kExtension));
        return kNoName + kExtension;
    }
    return name;
}

// An empty ring counts as success without building a document. Otherwise true needs both a
// finished build and a callback with code 0.
bool CLoggingExec::Backup()
{
    if (!m_recorder || m_recorder->GetCurrLogCount() == 0)
        return true;
    auto* builder = new CDocBuilderLogBK;
    builder->SetFileName(BackupFileName());
    builder->SetEncryption(m_encrypted, m_key);
    builder->SendMail(m_mail ? 1 : 0);
    builder->SetCompleteCallback(&CLoggingExec::BackupCallback, this);
    platform::LocalTime now = platform::CurrentClock().Now();
    now.milliseconds = 0;
    builder->SetTimeStamp(&now);
    builder->DeviceWriter([](uint32_t address, const void* data, uint32_t size, bool word) {
        CLoggingDeviceAccess::Current().WriteSystemWord(address, data, size, word);
    });
    // Reset before the build, or the result of an earlier backup could pass for this one. The
    // callback has to run before BackupLoggingData returns to be counted.
    m_backupComplete = false;
    const bool built = m_recorder->BackupLoggingData(builder, m_format.data(), uint32_t(m_format.size()));
    const bool written = built && m_backupComplete;
    if (written)
        m_recordsSinceBackup = 0;
    // Records are cleared only once they are written; a failed backup leaves them in the ring.
    if (written && m_clearAfterBackup)
        ClearAfterBackup();
    return written;
}

void CLoggingExec::BackupCallback(unsigned long code, void* user, unsigned long)
{
    auto* job = static_cast<CLoggingExec*>(user);
    if (!job)
        return;
    // Code 0 means success and also sets the confirm device; other codes leave that device as it
    // was.
    job->m_backupComplete = code == 0;
    if (code == 0)
        job->WriteBKConfirmDev(1);
}
