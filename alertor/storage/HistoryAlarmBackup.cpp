/*
 * Turns the recorder's archive image into a backup job and clears the store when the job succeeds
 * and clearing is wanted. BackupToFile takes the image under the store lock, then fills and
 * delegates the job under the backup lock. The job reports through BackupCallback, which leaves
 * its result in m_backupResult and sets the confirm device. Only after both locks are free does
 * BackupToFile read that outcome as a reason to call DeleteAll.
 */
#include "alertor/storage/HistoryAlarmStorage.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/storage/HistoryAlarmRecorder.h"
#include "kernit/backup/DocBuilderAlrBK.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/resources/AnsiText.h"
#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"

#include <cstring>
#include <utility>

// Reduces device text, cut at its first NUL, to a single file name. For example "C:\logs\..\day1"
// loses its drive, then its separators, giving "logs..day1", and ends as "logs.day1.CSV".
QString CHistoryAlarmStorage::BackupFileName(const QByteArray& deviceBytes)
{
    QByteArray bytes = deviceBytes;
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    QString text;
    AnsiBytesToText(bytes, &text);
    // One name in the backup folder: no folders, drive, parent steps or
    // control characters, and no leading dots that would hide it.
    if (text.size() >= 2 && text[1] == QLatin1Char(':'))
        text.remove(0, 2);
    QString name;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') ||
            c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        name += c;
    }
    // Repeats because one pass can leave a new pair: "..." becomes "..", then ".". The next loop
    // removes that dot, so the result is "noname.CSV".
    while (name.contains(QLatin1String("..")))
        name.replace(QLatin1String(".."), QLatin1String("."));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return (name.isEmpty() ? QStringLiteral("noname") : name) + QStringLiteral(".CSV");
}

QString CHistoryAlarmStorage::ReadBackupName()
{
    if (!m_fileNameDevice)
        return QString();
    QByteArray bytes(std::max<qsizetype>(m_fileNameDevice->m_Device.m_nSize, 2), '\0');
    if (!CAlarmDevices::Current().ReadUrgently(*m_fileNameDevice, bytes.data()))
        return QStringLiteral("noname.CSV");
    if (m_fileNameOption & 0x01) {
        // Swaps the two characters of each word, so "BADC" becomes "ABCD". With an odd size the
        // last byte stays where it is.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    return BackupFileName(bytes);
}

bool CHistoryAlarmStorage::BackupToFile(bool forceClear)
{
    QByteArray image;
    {
        // Held only while the image is copied, so the store stays usable during the backup itself.
        std::lock_guard lock(m_storeLock);
        if (!m_recorder || (!m_backupWhenEmpty && m_recorder->GetTotalAlarmCount() == 0))
            return false;
        if (!m_recorder->ReadBackupImage(image))
            return false;
    }
    bool clear = false;
    {
        std::lock_guard backup(m_backupLock);
        auto* job = new CDocBuilderAlrBK(m_builderOption);
        // The job gets its own heap copy, since image is local to this call.
        auto* data = new unsigned char[static_cast<size_t>(image.size())];
        std::memcpy(data, image.constData(), static_cast<size_t>(image.size()));
        job->SetDataDump(nullptr, 0, data, static_cast<unsigned>(image.size()));
        job->SetFileName(ReadBackupName());
        job->SetEncryption(m_encrypted, m_key);
        CAlarmInfo* alarms = CAlarmInfo::GetInstance();
        job->SendMail(alarms && alarms->GetBackupEmailFunc() ? 1 : 0);
        job->SetCompleteCallback(&CHistoryAlarmStorage::BackupCallback, this);
        const platform::LocalTime now = platform::CurrentClock().Now();
        job->SetTimeStamp(&now);
        job->DeviceWriter([](uint32_t address, const void* source, uint32_t size, bool word) {
            CSpecialDevManager::sWrite2HSDevice(address, source, static_cast<int>(size), word);
        });
        job->SetCumulative(m_cumulative);
        job->SetMaxDataCount(m_valueWord);
        job->SetDateTimeDir(!m_cumulative);
        m_forceClear = forceClear;
        // Starts as a failure, so a job that never reaches the callback cannot cause the records
        // to be cleared. The backup lock keeps a second call from overwriting this and
        // m_forceClear meanwhile.
        m_backupResult = 1;
        int result = 0;
        CSafeBackupManager::Instance()->DelegateBackup(BAK_TYPE_2, job, result, 0);
        clear = m_backupResult == 0 && (m_clearAfterBackup || m_forceClear);
    }
    // The records go here, on the thread that waited for the job, under the
    // store lock: the backup worker never touches them, and the backup lock
    // is left first so the lock order holds.
    if (clear)
        DeleteAll(1, 0);
    // True means that a job was delegated, not that it succeeded.
    return true;
}

// Takes neither lock, because BackupToFile holds m_backupLock while it waits for the job. A
// nonzero result leaves the confirm device untouched.
void CHistoryAlarmStorage::BackupCallback(unsigned long result, void* context, unsigned long)
{
    auto* store = static_cast<CHistoryAlarmStorage*>(context);
    if (!store)
        return;
    store->m_backupResult = result;
    if (result == 0)
        store->WriteBKConfirmDev(1);
}

bool CHistoryAlarmStorage::WriteBKConfirmDev(uint8_t value)
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if (!alarms)
        return false;
    CDeviceInfo* request = nullptr;
    CDeviceInfo* done = nullptr;
    alarms->GetAlarmBackupDevInfo(request, done);
    return CAlarmDevices::WriteValue(done, value, 1);
}
