/*
 * Shares one serial link between several panels by passing a token among their station numbers.
 * OnScanStart polls the line until the token arrives, announces the holder and sets m_evToken,
 * which lets callers of Lock through. OnScanEnd waits for those users to leave, withdraws the
 * token and offers it to the other stations, unless the project holds it. Each frame carries a
 * head, the sender's station, a command, a target station and a tail. Collector and driver arrive
 * with OnScanStart, so the methods that use them check for null.
 */
#include "devrun/linkshare/N1TokenManager.h"

#include "devrun/collector/ConnectionIni.h"
#include "devrun/collector/DataCollector.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/LeadingNumber.h"
#include "wireport/CommDriver.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex& EditorLock()
{
    static std::mutex lock;
    return lock;
}

// A static inside the function is built on first use, so an editor can be registered even while
// other static objects are still being set up.
N1TokenManager::SettingsEditor& EditorSlot()
{
    static N1TokenManager::SettingsEditor editor;
    return editor;
}

constexpr uint32_t kStepMs = 10;
constexpr uint32_t kPassStepMs = 5;
constexpr uint32_t kHandOverPauseMs = 50;
constexpr uint32_t kMinPassWaitMs = 1000;
constexpr uint32_t kLockStepMs = 100;
constexpr uint8_t kConnectionRS485 = 1;

void Pause(uint32_t ms) { platform::CurrentClock().Sleep(ms); }
uint64_t Now() { return platform::CurrentClock().TickCount64(); }

}  // namespace

N1TokenManager::N1TokenManager(const Settings& settings, QString settingsFile, int driverNumber)
    : m_settings(settings), m_strSettingsFile(std::move(settingsFile)), m_nDriverNumber(driverNumber)
{
    // Stations count from 0, so the highest is kMaxStations - 1, while the number of panels is at
    // least 1.
    m_settings.station = std::min<uint8_t>(m_settings.station, kMaxStations - 1);
    m_settings.panels = std::clamp<uint8_t>(m_settings.panels, 1, kMaxStations);
}

bool N1TokenManager::IsTokenHeldIdle() const
{
    return m_bTokenHeld.load() && m_nUsers.load() == 0;
}

// Gives the newest request in the bytes: two whole frames back to back yield the second. The
// search moves on only while the next head starts a frame with its tail in place, so a cut-off
// frame at the end leaves the one before it. The result is a copy, so the receive buffer may be
// reused afterwards.
std::optional<N1TokenManager::Frame> N1TokenManager::FindRequest(std::span<const uint8_t> bytes)
{
    const auto endsFrame = [&](size_t at) { return at + kFrameSize <= bytes.size() && bytes[at + 4] == kFrameTail; };
    auto at = std::find(bytes.begin(), bytes.end(), kRequestHead);
    if (at == bytes.end())
        return std::nullopt;
    size_t pos = static_cast<size_t>(at - bytes.begin());
    for (;;) {
        const auto next = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 1, bytes.end(), kRequestHead);
        if (next == bytes.end())
            break;
        const size_t nextPos = static_cast<size_t>(next - bytes.begin());
        if (!endsFrame(nextPos))
            break;
        pos = nextPos;
    }
    if (!endsFrame(pos))
        return std::nullopt;
    return Frame{bytes[pos], bytes[pos + 1], bytes[pos + 2], bytes[pos + 3]};
}

// Tries every offset, so noise in front of a frame does not hide it. The sender's station must be
// lower than below.
bool N1TokenManager::HoldsFrame(std::span<const uint8_t> bytes, uint8_t head, uint8_t command, int below)
{
    for (size_t i = 0; i + kFrameSize <= bytes.size(); ++i) {
        if (bytes[i] == head && bytes[i + 2] == command && bytes[i + 4] == kFrameTail && bytes[i + 1] < below)
            return true;
    }
    return false;
}

void N1TokenManager::Attach(CDataCollector* collector, CCommDriver* driver)
{
    m_pCollector = collector;
    m_pDriver = driver;
}

bool N1TokenManager::MonitorEnabled() const
{
    CDataCollector* collector = m_pCollector.load();
    return collector && collector->IsEnableMonitor();
}

void N1TokenManager::WriteHS(uint32_t address, uint16_t value, bool word)
{
    if (CDataCollector* collector = m_pCollector.load())
        collector->SetHMISpecialDevice(address, &value, word ? 2 : 1, word);
}

uint16_t N1TokenManager::ReadHS(uint32_t address, bool word)
{
    uint16_t value = 0;
    if (CDataCollector* collector = m_pCollector.load())
        collector->GetHMISpecialDevice(address, &value, word ? 2 : 1, word);
    return value;
}

void N1TokenManager::SendFrame(uint8_t head, uint8_t command, uint8_t target)
{
    CCommDriver* driver = m_pDriver.load();
    if (!driver)
        return;
    uint8_t frame[kFrameSize] = {head, m_settings.station, command, target, kFrameTail};
    driver->Send(frame, kFrameSize);
    CDataCollector* collector = m_pCollector.load();
    if (collector && collector->GetConnectionType() == kConnectionRS485) {
        // A two-wire line hears its own frame: read the echo away.
        Pause(kPassStepMs);
        // This overwrites the start of m_buffer, so a caller must have taken what it needs from
        // the buffer before it sends.
        driver->Receive(m_buffer.data(), kPassReadSize);
    }
}

// Reads once and handles at most one request. kNothing means silence or no usable port, kReceived
// means that bytes came in, even if they held no frame, and kTokenArrived means that the token was
// handed to this station. WaitForToken relies on the difference to tell a dead line from a busy
// one.
int N1TokenManager::PollLink()
{
    CCommDriver* driver = m_pDriver.load();
    if (!driver || !driver->Open())
        return kNothing;
    m_buffer.fill(0);
    const int read = driver->Receive(m_buffer.data(), kReceiveBufferSize);
    if (read <= 0)
        return kNothing;
    const auto bytes = std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(std::min(read, kReceiveBufferSize)));
    const std::optional<Frame> frame = FindRequest(bytes);
    if (!frame)
        return kReceived;
    const uint8_t own = m_settings.station;
    switch (frame->command) {
    case kCmdQuery:
        if (frame->target == own) {
            Pause(kStepMs);
            SendFrame(kAnswerHead, kCmdQuery, own);
        }
        break;
    case kCmdHandOver:
        if (frame->target == own) {
            Pause(kStepMs);
            return kTokenArrived;
        }
        break;
    case kCmdHolds:
        // A holder names itself in the target byte of its announcement, as OnScanStart does, so
        // the target is the holder's station.
        WriteHS(kHSHolderStation, frame->target, true);
        break;
    case kCmdPresence:
        if (frame->target == own) {
            Pause(kStepMs);
            SendFrame(kAnswerHead, kCmdPresence, own);
        }
        break;
    default:
        break;
    }
    return kReceived;
}

// Runs until the token arrives, OnStop clears m_bWaiting or monitoring is disabled; the result
// tells whether the token is held.
bool N1TokenManager::WaitForToken()
{
    m_bWaiting = true;
    uint64_t start = Now();
    while (m_bWaiting.load() && MonitorEnabled()) {
        // Only station 0 may replace a lost token, otherwise several panels could each make one.
        // The limit counts silence, not the whole wait, because any received bytes restart it
        // below.
        if (m_settings.station == 0 && Now() - start > m_nTokenWaitLimit) {
            // The token was lost: station 0 makes a new one.
            m_bTokenHeld = true;
            WriteHS(kHSBitTokenHeld, 1, false);
            break;
        }
        const int polled = PollLink();
        if (polled == kTokenArrived) {
            m_bTokenHeld = true;
            WriteHS(kHSBitTokenHeld, 1, false);
            WriteHS(kHSTokenCount, static_cast<uint16_t>(ReadHS(kHSTokenCount, true) + 1), true);
            break;
        }
        if (polled == kReceived)
            start = Now();
        Pause(kStepMs);
    }
    m_bWaiting = false;
    return m_bTokenHeld.load();
}

// Asks one station whether it is there and hands it the token once it answers. True means that the
// token is no longer this panel's to give.
bool N1TokenManager::TryStation(uint8_t target)
{
    CCommDriver* driver = m_pDriver.load();
    CDataCollector* collector = m_pCollector.load();
    if (!driver)
        return false;
    SendFrame(kRequestHead, kCmdQuery, target);
    // The answer gets at least a second: a collector time-out of 300 ms still gives 1000 / 5 = 200
    // reads, one of 3000 ms gives 600.
    const uint32_t wait = std::max(kMinPassWaitMs, collector ? collector->GetTimeoutValue() : 0u);
    const uint8_t own = m_settings.station;
    for (uint32_t step = 0; step < wait / kPassStepMs; ++step) {
        Pause(kPassStepMs);
        const int read = driver->Receive(m_buffer.data(), kPassReadSize);
        if (read <= 0)
            continue;
        const auto bytes = std::span<const uint8_t>(m_buffer.data(), static_cast<size_t>(std::min(read, kPassReadSize)));
        // A lower station announcing itself already holds the token.
        if (own != 0 && HoldsFrame(bytes, kRequestHead, kCmdHolds, own))
            return true;
        if (HoldsFrame(bytes, kAnswerHead, kCmdQuery)) {
            // The pause leaves the line quiet between the station's answer and the hand-over.
            Pause(kHandOverPauseMs);
            SendFrame(kRequestHead, kCmdHandOver, target);
            return true;
        }
    }
    return false;
}

// Offers the token to the higher stations first and then from 0 upwards: station 2 of 4 panels
// tries 3, 0 and 1. With a single panel at station 0 there is nobody to try and the result is
// false.
bool N1TokenManager::PassToken()
{
    const uint8_t own = m_settings.station;
    for (int t = own + 1; t < m_settings.panels; ++t) {
        if (TryStation(static_cast<uint8_t>(t)))
            return true;
    }
    for (int t = 0; t < own; ++t) {
        if (TryStation(static_cast<uint8_t>(t)))
            return true;
    }
    return false;
}

void N1TokenManager::OnScanStart(CDataCollector* collector, CCommDriver* driver)
{
    if (!IsN1Mode())
        return;
    Attach(collector, driver);
    if (!collector)
        return;
    if (collector->IsEnableMonitor()) {
        // A panel that kept the token after the last scan skips the wait.
        if (collector->IsMonitoring() && !m_bTokenHeld.load()) {
            // The limit is in milliseconds: for station 0 it is 20 * 100 = 2000 plus the
            // collector's send wait.
            m_nTokenWaitLimit = (m_settings.station + 20u) * 100u + collector->GetWaitSendValue();
            if (driver)
                driver->Open();
            WriteHS(kHSBitTokenHeld, 0, false);
            WaitForToken();
        }
        // The wait above runs outside this lock; only the announcement is sent under it.
        collector->CommunicationLock(1);
        if (m_bTokenHeld.load()) {
            SendFrame(kRequestHead, kCmdHolds, m_settings.station);
            Pause(kStepMs);
            WriteHS(kHSBitTokenHeld, 1, false);
            WriteHS(kHSHolderStation, m_settings.station, true);
        }
        collector->CommunicationUnlock(1);
        // Users are let through only after the announcement has gone out.
        if (m_bTokenHeld.load())
            m_evToken.Set();
    } else if (!collector->IsMonitoring()) {
        // With monitoring off and no scan running, nobody waits for the token, so the event is set
        // to keep Lock from running into its time-out.
        m_evToken.Set();
    }
}

// Gives the token away after a scan, unless the master hold bit keeps it here.
void N1TokenManager::OnScanEnd()
{
    if (!IsN1Mode() || !m_bTokenHeld.load())
        return;
    CDataCollector* collector = m_pCollector.load();
    const auto hold = static_cast<uint8_t>(ReadHS(kHSBitMasterHold, false) & 0xFF);
    if (hold == 0) {
        // Direct accesses that entered through Lock finish before the token leaves; disabling
        // monitoring ends the wait.
        while (m_nUsers.load() > 0 && MonitorEnabled())
            Pause(kStepMs);
        // The event is reset before the token is offered, so later callers of Lock wait until an
        // OnScanStart sets it again.
        m_evToken.Reset();
        m_bTokenHeld = false;
        WriteHS(kHSBitTokenHeld, 0, false);
        if (collector)
            collector->CommunicationLock(1);
        if (!PassToken()) {
            // Nobody else answers: this panel keeps the token.
            m_bTokenHeld = true;
            WriteHS(kHSBitTokenHeld, 1, false);
        }
        if (collector)
            collector->CommunicationUnlock(1);
    }
    // The project keeps the token with the master hold bit, but only for the
    // holding time.
    if (hold == 0) {
        m_bHoldNoted = false;
    } else {
        const uint64_t now = Now();
        // The first scan end that sees the bit starts the time. With a holding time of 5 seconds,
        // the first one more than 5000 ms later clears the bit, and the scan end after that finds
        // it at 0 and passes the token on.
        if (m_nLastHold == 0 || !m_bHoldNoted) {
            m_nHoldStart = now;
            m_bHoldNoted = true;
        } else if (now - m_nHoldStart > uint64_t{m_settings.holdingSeconds} * 1000u) {
            WriteHS(kHSBitMasterHold, 0, false);
            m_bHoldNoted = false;
            m_nLastHold = 0;
            return;
        }
    }
    m_nLastHold = hold;
}

// Ends the loop in WaitForToken at its next check; a token already held stays held.
void N1TokenManager::OnStop()
{
    if (IsN1Mode())
        m_bWaiting = false;
}

int N1TokenManager::Lock()
{
    ++m_nUsers;
    CDataCollector* collector = m_pCollector.load();
    uint32_t limit = kLockStepMs;
    // Allows for every retry of a request: 2 retries with a time-out of 1000 ms give (2 + 1) *
    // 1000 = 3000 ms, waited in 30 steps of 100. Without a collector it is a single step.
    if (collector)
        limit = std::max(kLockStepMs, (collector->GetUserRetryValue() + 1u) * collector->GetTimeoutValue());
    for (uint32_t waited = 0; waited < limit; waited += kLockStepMs) {
        if (m_evToken.Wait(kLockStepMs) != platform::kWaitTimeout)
            return 1;
    }
    return 0;
}

void N1TokenManager::Unlock()
{
    // Pairs with each Lock, also one that returned 0, since OnScanEnd waits for the count to reach
    // zero.
    --m_nUsers;
}

void N1TokenManager::SetSettingsEditor(SettingsEditor editor)
{
    std::lock_guard lock(EditorLock());
    EditorSlot() = std::move(editor);
}

// Returns a copy, so ShowSettingDlg can run the editor without holding the lock.
N1TokenManager::SettingsEditor N1TokenManager::Editor()
{
    std::lock_guard lock(EditorLock());
    return EditorSlot();
}

void N1TokenManager::ShowSettingDlg()
{
    // The running manager keeps its settings; the saved ones take effect when
    // the connection module installs a manager again.
    Settings settings = m_settings;
    // The file's values replace those of the running manager; a key the file lacks keeps the
    // running value. Nothing is shown if the driver has no link-sharing support.
    if (!ReadSettings(m_strSettingsFile, m_nDriverNumber, settings))
        return;
    SettingsEditor editor = Editor();
    if (!editor) {
        platform::DebugLog(QStringLiteral("No window to edit the link-sharing settings of %1.").arg(m_strSettingsFile));
        return;
    }
    if (!editor(settings))
        return;
    if (!SaveSettings(m_strSettingsFile, m_nDriverNumber, settings))
        platform::DebugLog(QStringLiteral("Link-sharing settings could not be saved to %1.").arg(m_strSettingsFile));
}

// Fails if the file cannot be opened or SupportN1 is missing or 0, and then leaves settings
// untouched. A missing or empty key also leaves its field as the caller set it, so the caller
// supplies the defaults.
bool N1TokenManager::ReadSettings(const QString& file, int driverNumber, Settings& settings)
{
    CConnectionIni ini;
    if (!ini.Open(file))
        return false;
    const QString section = QStringLiteral("Driver%1").arg(driverNumber);
    const QString support = ini.GetValue(section, QStringLiteral("SupportN1"));
    if (support.isEmpty() || platform::LeadingSigned(support, 10) == 0)
        return false;
    // Numbers are read as the panel reads them: the leading digits count ("3 panels" is 3).
    const auto take = [&](const char* key, uint8_t& value) {
        const QString text = ini.GetValue(section, QString::fromLatin1(key));
        if (!text.isEmpty())
            value = static_cast<uint8_t>(platform::LeadingSigned(text, 10) & 0xFF);
    };
    take("EnableN1", settings.enabled);
    take("N1StationNumber", settings.station);
    take("N1TotalNimCount", settings.panels);
    take("MasterHoldingTime", settings.holdingSeconds);
    return true;
}

// Changes just the four values in the driver's section and keeps the other lines as they are. The
// settings read into check are not used; the call only makes sure that the section exists and
// supports link sharing.
bool N1TokenManager::SaveSettings(const QString& file, int driverNumber, const Settings& settings)
{
    Settings check;
    if (!ReadSettings(file, driverNumber, check))
        return false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();
    platform::ByteReader reader(bytes.constData(), static_cast<size_t>(bytes.size()));
    QString text = reader.ReadUtf16(static_cast<size_t>(bytes.size()) / 2);
    // The mark is taken off so that a section header on the first line is still recognised, and
    // put back before writing.
    const bool bom = text.startsWith(QChar(0xFEFF));
    if (bom)
        text.remove(0, 1);

    const QString section = QStringLiteral("Driver%1").arg(driverNumber);
    const std::pair<QString, int> values[] = {
        {QStringLiteral("EnableN1"), settings.enabled},
        {QStringLiteral("N1StationNumber"), settings.station},
        {QStringLiteral("N1TotalNimCount"), settings.panels},
        {QStringLiteral("MasterHoldingTime"), settings.holdingSeconds},
    };
    QStringList lines = text.split(QLatin1Char('\n'));
    bool written[4] = {};
    // Points just behind the section's last non-blank line, so added keys land before the blank
    // lines that separate it from the next section. It stays -1 if the section is not found.
    qsizetype sectionEnd = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            if (inSection)
                break;
            inSection = line.mid(1, line.size() - 2).compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!line.isEmpty())
            sectionEnd = i + 1;
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        for (int k = 0; k < 4; ++k) {
            if (key.compare(values[k].first, Qt::CaseInsensitive) == 0) {
                // Splitting at the line feed leaves the carriage return on the line, so the new
                // line gets one only if the old one had it.
                const bool cr = lines[i].endsWith(QLatin1Char('\r'));
                lines[i] = values[k].first + QLatin1Char('=') + QString::number(values[k].second) +
                           (cr ? QStringLiteral("\r") : QString());
                written[k] = true;
            }
        }
    }
    if (sectionEnd < 0)
        return false;
    // All insertions go to the same index, so going backwards leaves the added keys in the order
    // of values.
    for (int k = 3; k >= 0; --k) {
        if (!written[k])
            lines.insert(sectionEnd, values[k].first + QLatin1Char('=') + QString::number(values[k].second) +
                                         QStringLiteral("\r"));
    }
    QString out = lines.join(QLatin1Char('\n'));
    if (bom)
        out.prepend(QChar(0xFEFF));
    platform::ByteWriter writer;
    writer.WriteUtf16(out);
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failed
    // write leaves the old settings in place.
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = writer.Take();
    return save.write(data) == data.size() && save.commit();
}
