/*
 * Loads the settings, device table and error texts of one PLC connection, creates its driver and
 * reads its devices in rounds on a monitor thread. Load works from files and FlexibleInit from a
 * packed block; when their input can be read, both set the pause flag and create the thread, which
 * then waits for Start. A round runs ScanOnce, which begins with PreMonitorScan, and hands the
 * error count to PostMonitorScan. Stop parks the thread, End joins it and closes the drivers.
 * Panel memory is reached through callbacks kept in m_Members, and pause flag, abort value and
 * events link the thread with its callers.
 */
#include "devrun/collector/DataCollector.h"

#include "devrun/collector/CommTraceBuffer.h"
#include "devrun/collector/ConnectionIni.h"
#include "devrun/linkshare/N1Manager.h"
#include "include/UserMessages.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/LeadingNumber.h"
#include "platform/Poster.h"
#include "wireport/CommDrvFactory.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace {

// Connection files larger than this are not read.
constexpr qint64 kMaxConnectionFileBytes = 16 * 1024 * 1024;

// HS words the collector writes.
constexpr uint32_t kHSWordN1Station = 73;
// This and the next four are the first words of runs to which the connection number is added. They
// stand 16 apart, so the numbers 0 to 15 do not run into the next run.
constexpr uint32_t kHSWordScanTime = 800;
constexpr uint32_t kHSWordMinScanEver = 816;
constexpr uint32_t kHSWordMaxScanEver = 832;
constexpr uint32_t kHSWordMinScanRun = 848;
constexpr uint32_t kHSWordMaxScanRun = 864;
constexpr uint32_t kHSWordDstIP = 944;
// Per-connection statistics words of newer panels.
constexpr uint32_t kHSStatisticsWords[4] = {880, 896, 912, 928};

constexpr uint32_t kPauseSettleMs = 50;
constexpr uint32_t kScanGapMs = 2;
constexpr uint32_t kBusyPollMs = 5;
constexpr uint32_t kScanRequestWaitMs = 255;
constexpr uint32_t kSharedLinkWaitMs = 20;
constexpr uint32_t kNakNoticeQuietMs = 1000;
constexpr unsigned long kWideDriverIDVersion = 1030;

// Names of the panel's internal areas and the notations of their addresses.
struct InternalArea {
    const char16_t* name;
    const char* wordFormat;
    const char* bitFormat;
};
// GetInternalDeviceString uses the top byte of a device address as the index here, so the order of
// the rows matters. A bit format takes the word number and then the bit within it.
constexpr InternalArea kInternalAreas[] = {
    {u"HX", "", "%04d%x"},
    {u"HW", "%05d", "%05d.%x"},
    {u"HS", "%04d", "%04d.%x"},
    {u"HK", "%04d", "%04d.%x"},
};

CDataCollector::PortTextSource& PortTexts()
{
    // A static inside the function is built at its first use, so setting or reading the source
    // does not depend on the order in which globals are constructed. It is empty until
    // SetHMIPortTextSource fills it.
    static CDataCollector::PortTextSource source;
    return source;
}

// The current panel model's port text for a line type: RS-232 (0), RS-485 (1)
// or RS-422 (5).
QString ModelPortText(unsigned char type)
{
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    if (!spec)
        return {};
    switch (type) {
    case 0: return spec->Rs232;
    case 1: return spec->Rs485;
    case 5: return spec->Rs422;
    default: return {};
    }
}

long LeadingDecimal(const QString& text)
{
    return platform::LeadingSigned(text, 10);
}

unsigned long LeadingHex(const QString& text)
{
    // The step through 32 bits keeps a value with its top bit set from being widened with ones
    // where unsigned long has 64 bits.
    return static_cast<unsigned long>(static_cast<uint32_t>(platform::LeadingSigned(text, 16)));
}

// A whole connection file, or nothing when it is missing, unreadable or too large.
bool ReadConnectionFile(const QString& localPath, QByteArray& bytes)
{
    QFile file(localPath);
    if (localPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // Checked before reading, so an oversized file is not loaded into memory first. An empty file
    // is a success with no bytes.
    if (file.size() > kMaxConnectionFileBytes) {
        platform::DebugLog(QStringLiteral("Connection file %1 is too large to be read.").arg(localPath));
        return false;
    }
    bytes = file.readAll();
    return true;
}

QString DriverSection(int connection)
{
    return QStringLiteral("Driver%1").arg(connection);
}

}  // namespace

CDataCollector::CDataCollector()
    : m_pReceiveChunk(std::make_unique<unsigned char[]>(kReceiveChunkSize)),
      m_pErrorManager(std::make_unique<CErrorManager>(this))
{
    m_Members.SetValue(CMemberContainer::kModuleBusy, 0);
}

CDataCollector::~CDataCollector()
{
    // The monitor thread is joined first; it reads the blocks that are deleted below.
    End();
    {
        // Both locks are held while the lists are emptied, the immediate list's first. Code that
        // needs both must take them in this order, or two threads can block each other.
        std::lock_guard immediateLock(*m_Members.ImmediateLock());
        std::lock_guard lists(m_DeviceListLock);
        // The immediate list is emptied before any block is deleted, so that it is not left with
        // pointers to freed blocks.
        m_Members.ImmediateList()->RemoveAll();
        for (CDeviceInfomation* block : m_MonitorList.Items())
            delete block;
        m_MonitorList.RemoveAll();
        for (CDeviceInfomation* block : m_RetiredBlocks)
            delete block;
        m_RetiredBlocks.clear();
        m_MonitorMap.clear();
        m_vecCyclic.clear();
        m_vecOffset.clear();
        m_vecStations.clear();
    }
    ClearDevSettings();
}

// ---- Loading ----

void CDataCollector::Load(int connection, unsigned long version, const QString& folder)
{
    m_nCommID = connection;
    // Stored before the files are read, because the device table's rows are parsed according to
    // this version.
    m_nHMIVersion = version;
    m_strFolder = folder;

    if (version > kStatisticsLayoutVersion) {
        for (int i = 0; i < 4; ++i)
            m_Members.SetValue(CMemberContainer::kHSTotalTimeouts + i, HSWordAddress(kHSStatisticsWords[i]));
    }

    CConnectionIni drivers;
    // Without this file the load ends here: no driver and no monitor thread are created.
    if (!drivers.Open(CPanelPath::ToLocal(folder + QStringLiteral("PLCDrvs.inf"))))
        return;
    const QString section = DriverSection(connection);
    m_nDriverID = static_cast<uint32_t>(LeadingHex(drivers.GetValue(section, QStringLiteral("DriverID"))));
    m_strVendorName = drivers.GetValue(section, QStringLiteral("VenderName"));
    m_strDriverName = drivers.GetValue(section, QStringLiteral("DriverName"));
    m_nMajorRev = static_cast<uint16_t>(LeadingDecimal(drivers.GetValue(section, QStringLiteral("MajRev"))));
    m_nMinorRev = static_cast<uint16_t>(LeadingDecimal(drivers.GetValue(section, QStringLiteral("MinRev"))));
    m_nDriverFlags = static_cast<uint16_t>(LeadingDecimal(drivers.GetValue(section, QStringLiteral("Reserved"))));

    // The settings are read before the driver is made, since CreateDriverFromSettings takes type,
    // port and address from the members.
    LoadSettingsFile(CPanelPath::ToLocal(folder + QStringLiteral("PLC%1.dat").arg(connection)));
    LoadDeviceTable(CPanelPath::ToLocal(folder + QStringLiteral("PLC%1.tbl").arg(connection)));
    LoadErrorGroups(CPanelPath::ToLocal(folder + QStringLiteral("PLC%1.err").arg(connection)));

    // A driver that already exists is kept, and only its parent and timeout are set again.
    if (!m_pDriver)
        CreateDriverFromSettings();
    if (m_pDriver) {
        m_pDriver->SetParentID(connection);
        m_pDriver->SetTimeout(m_nTimeout);
    }
    OnDriverCreated();
    // Set before the thread exists, so that its first round stops at the pause and waits for
    // Start.
    m_bPaused = 1;
    CreateMonitorThread();
}

void CDataCollector::LoadSettingsFile(const QString& localPath)
{
    QByteArray bytes;
    if (!ReadConnectionFile(localPath, bytes))
        return;
    platform::ByteReader archive(bytes.constData(), static_cast<size_t>(bytes.size()));
    LoadCommSetting(archive);
}

void CDataCollector::LoadDeviceTable(const QString& localPath)
{
    QByteArray bytes;
    if (!ReadConnectionFile(localPath, bytes))
        return;
    platform::ByteReader in(bytes.constData(), static_cast<size_t>(bytes.size()));
    // SetDeviceInfo only tests this number for zero, which means that there is no table; the bytes
    // that remain set the bound for reading.
    const uint32_t present = in.ReadU32();
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("Device table %1 is shorter than its header.").arg(localPath));
        return;
    }
    const auto* table = reinterpret_cast<const unsigned char*>(bytes.constData()) + in.Pos();
    SetDeviceInfo(table, static_cast<int>(present), in.Remaining());
}

void CDataCollector::LoadErrorGroups(const QString& localPath)
{
    CConnectionIni texts;
    if (!texts.Open(localPath))
        return;
    CPLCErrorGroups* groups = m_Members.ErrorGroups();
    for (const QString& name : texts.GetSections()) {
        // Leaves out the lines before the first header, which have an empty section name, and
        // sections whose name starts with ';'.
        if (name.isEmpty() || name.startsWith(QLatin1Char(';')))
            continue;
        auto group = std::make_unique<CMapPLCErrorStr>(name);
        for (const QString& key : texts.GetKeysInSection(name))
            group->SetAt(key, texts.GetValue(name, key));
        groups->push_back(std::move(group));
    }
}

void CDataCollector::CreateDriverFromSettings()
{
    const uint8_t type = m_nConnectionType;
    const bool serial = CCommDrvFactory::IsSerialType(type);
    if (serial) {
        m_Members.SetValue(CMemberContainer::kRemoveEcho, 0);
        std::vector<unsigned char> ports;
        std::vector<unsigned char> marks;
        GetHMISerialPort(type, ports, marks);
        for (size_t i = 0; i < ports.size(); ++i) {
            if (ports[i] == m_nSerialPort) {
                // Echo removal is turned on when the port is listed without a '*'. With the list
                // "1*;3", port 3 gives 1 and port 1 gives 0; a port not in the list keeps the 0
                // set above.
                m_Members.SetValue(CMemberContainer::kRemoveEcho, marks[i] ? 0 : 1);
                break;
            }
        }
    }

    CCommDriver* driver = nullptr;
    const bool ethernet = type == COMM_TYPE_ETHERNET || type == COMM_TYPE_ETHERNET_UDP;
    // Slave mode has no branch for COMM_TYPE_ETHERNET_OTHER, so that type leaves the driver null,
    // as does a type that is neither Ethernet nor serial.
    if (m_bSlaveMode) {
        if (ethernet)
            driver = CCommDrvFactory::CreateEthernetSlave(type, m_nDstIP, m_nDstPort, m_nSrcPort);
        else if (serial)
            driver = CCommDrvFactory::CreateSerialSlave(type, m_nSerialPort, m_DCB);
    } else {
        if (ethernet || type == COMM_TYPE_ETHERNET_OTHER)
            driver = CCommDrvFactory::CreateEthernetDriver(type, m_nDstIP, m_nDstPort, m_nSrcPort);
        else if (serial)
            driver = CCommDrvFactory::CreateSerialDriver(type, m_nSerialPort, m_DCB);
    }
    AttachDriver(driver);
}

void CDataCollector::AttachDriver(CCommDriver* driver)
{
    // The collector takes ownership here, and a driver held before is deleted. A null driver is
    // allowed.
    m_pDriver.reset(driver);
    if (!driver)
        return;
    // Callbacks installed before the driver existed reach it now.
    driver->SetDataReceivedFunc(m_Members.Function<PFN_NOTIFY_RCV_EVENT>(DCFN_NOTIFY_RCV_EVENT));
    driver->SetWrite2HSDeviceFunc(m_Members.Function<PFN_WRITE_HS_DEVICE>(DCFN_WRITE_HS_DEVICE));
}

void CDataCollector::FlexibleInit(unsigned long version, const unsigned char* settings, unsigned int length,
                                  unsigned int& used)
{
    // Stays 0 when the record is cut short, which tells the caller that nothing was taken from it.
    used = 0;
    // A thread of an earlier load is ended and joined, never abandoned.
    if (m_MonitorThread.joinable()) {
        // The flag goes down before the events wake the thread, so that it finds the flag cleared
        // at the end of its round and leaves the loop.
        m_bThreadRunning = 0;
        m_evResume.Set();
        m_evStop.Set();
        m_MonitorThread.join();
        // The next thread must not find the signals that ended this one.
        m_evResume.Reset();
        m_evStop.Reset();
    }
    m_bThreadRunning = 0;
    m_nHMIVersion = version;

    platform::ByteReader in(settings, length);
    const uint32_t driverID = in.ReadU32();
    const uint16_t flags = in.ReadU16();
    // Each text is preceded by its length in 16 bits, so the place of all later fields depends on
    // the two names.
    const QString vendor = in.ReadUtf16(in.ReadU16());
    const QString driverName = in.ReadUtf16(in.ReadU16());
    const uint8_t type = in.ReadU8();
    uint8_t retry = in.ReadU8();
    const uint32_t waitSend = in.ReadU32();
    // Noted before the timeout is read, because the timeout is also the first field of the driver
    // block. The factory gets the block from this place and reads it again.
    const size_t driverOffset = in.Pos();
    const uint32_t blockTimeout = in.ReadU32();
    // All fields are read into locals first, so a record cut short leaves the settings in the
    // members as they were.
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("Packed connection settings cut short (%1 bytes).").arg(length));
        return;
    }

    m_nDriverID = driverID;
    m_nDriverFlags = flags;
    // An empty name in the record keeps the one already known.
    if (!vendor.isEmpty())
        m_strVendorName = vendor;
    if (!driverName.isEmpty())
        m_strDriverName = driverName;
    m_nConnectionType = type;
    // In records below this version a retry count of 0 stands for 3; from it on, 0 is taken as it
    // is.
    if (version < kDefaultRetryVersion && retry == 0)
        retry = 3;
    m_nRetry = retry;
    m_nWaitSend = waitSend;
    // The time for the first try and all retries together: a block timeout of 1000, a send wait of
    // 20 and 3 retries give 1020 * 4 = 4080.
    m_nTimeout = (blockTimeout + waitSend) * (static_cast<uint32_t>(retry) + 1);

    const unsigned char* driverBlock = settings + driverOffset;
    const auto driverRoom = static_cast<uint32_t>(length - driverOffset);
    uint32_t driverUsed = 0;
    if (!m_pDriver) {
        // Bit 0 of the driver flags selects a slave driver.
        CCommDriver* driver = (flags & 1) ? CCommDrvFactory::CreateSlvDriver(type, driverBlock, driverRoom, driverUsed)
                                          : CCommDrvFactory::CreateCommDriver(type, driverBlock, driverRoom, driverUsed);
        AttachDriver(driver);
    } else {
        // The block is still there to be passed over.
        driverUsed = CCommDrvFactory::IsSerialType(type) ? CCommDrvFactory::kSerialBlockSize
                     : type == COMM_TYPE_USB            ? CCommDrvFactory::kUSBBlockSize
                                                        : CCommDrvFactory::kOtherBlockSize;
    }
    if (m_pDriver)
        m_pDriver->SetParentID(m_nCommID);

    // Cut to the length, so that the subtraction below cannot wrap to a huge number when the
    // driver block claims more than is there.
    const size_t moduleOffset = std::min<size_t>(driverOffset + driverUsed, length);
    const auto moduleRoom = static_cast<unsigned int>(length - moduleOffset);
    unsigned int moduleUsed = 0;
    InitVSS(settings + moduleOffset, moduleRoom, moduleUsed);
    // The module's count is cut as well, so the total handed back does not exceed the length.
    moduleUsed = std::min(moduleUsed, moduleRoom);

    OnDriverCreated();
    m_bPaused = 1;
    CreateMonitorThread();
    used = static_cast<unsigned int>(moduleOffset + moduleUsed);
}

void CDataCollector::ClearDevSettings()
{
    // The map holds plain pointers to rows that the vector owns, so it is emptied first.
    m_mapDevSettings.clear();
    m_vecDevSettings.clear();
}

void CDataCollector::SetDeviceInfo(const unsigned char* table, int length, size_t available)
{
    if (length == 0)
        return;
    ClearDevSettings();
    platform::ByteReader in(table, available);
    uint32_t count = in.ReadU8();
    // A count below 255 fits the single byte; 255 says that the real count follows in 32 bits. A
    // byte of 40 means 40 rows, while 255 followed by 300 means 300.
    if (count == 255)
        count = in.ReadU32();
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("Device table without its row count."));
        return;
    }
    size_t pos = in.Pos();
    for (uint32_t i = 0; i < count; ++i) {
        auto row = std::make_unique<CDevSettingInfo>();
        // Rows differ in length, so each one reports how many bytes it took and the next starts
        // right behind it.
        const unsigned int rowLength = row->Load(m_nHMIVersion, table + pos, available - pos, m_bOneByteDeviceIndex);
        if (rowLength == 0) {
            // The rows read so far stay; nothing past the data is read.
            platform::DebugLog(QStringLiteral("Device table promises %1 rows but holds %2.").arg(count).arg(i));
            break;
        }
        pos += rowLength;
        const auto index = static_cast<unsigned long>(static_cast<uint32_t>(row->GetDevIndex()));
        // For a repeated index emplace keeps the first row, and lookups find that one; the later
        // row is still owned by the vector.
        m_mapDevSettings.emplace(index, row.get());
        m_vecDevSettings.push_back(std::move(row));
    }
}

void CDataCollector::LoadDeviceInfo(platform::ByteReader&)
{
    ClearDevSettings();
}

// The row still belongs to the collector, and the pointer is valid only until the settings are
// cleared or loaded again. An unknown index gives null.
CDevSettingInfo* CDataCollector::GetDevSetttingInfo(unsigned long deviceIndex) const
{
    const auto it = m_mapDevSettings.find(deviceIndex);
    return it == m_mapDevSettings.end() ? nullptr : it->second;
}

QString CDataCollector::GetErrorString(unsigned short code)
{
    // Keys are padded upper-case hexadecimal: driver ID 0x1A2B looks for the group "00001A2B" and
    // code 5 for the entry "0005".
    const QString groupKey = QStringLiteral("%1").arg(m_nDriverID, 8, 16, QLatin1Char('0')).toUpper();
    const QString codeKey = QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
    for (const auto& group : *m_Members.ErrorGroups()) {
        const QString& name = group->GetName();
        // Groups are tried in the order they were loaded, and the first that knows the code
        // answers. A group "ALL" standing before the driver's own therefore wins for codes found
        // in both.
        if (name.compare(groupKey, Qt::CaseInsensitive) != 0 && name.compare(QLatin1String("ALL"), Qt::CaseInsensitive) != 0)
            continue;
        QString text;
        if (group->Lookup(codeKey, text))
            return text;
    }
    return QString();
}

unsigned long CDataCollector::GetVendorID(int connection, const QString& folder)
{
    CConnectionIni drivers;
    // An unreadable file gives 0, the same result as an ID of 0.
    if (!drivers.Open(CPanelPath::ToLocal(folder + QStringLiteral("PLCDrvs.inf"))))
        return 0;
    return LeadingHex(drivers.GetValue(DriverSection(connection), QStringLiteral("DriverID")));
}

int CDataCollector::OnCommSetDlg()
{
    // A result of 0 leaves the file untouched; any other saves the settings.
    const int result = DoCommSettingDlg();
    if (result == 0)
        return result;
    const QString local = CPanelPath::ToLocal(m_strFolder + QStringLiteral("PLC%1.dat").arg(m_nCommID));
    // The settings are kept only where a file already stands; it is replaced
    // whole, so a shorter record leaves no stale bytes behind it.
    if (local.isEmpty() || !QFile::exists(local))
        return result;
    platform::ByteWriter archive;
    SaveCommSetting(archive);
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive.Data()) != archive.Data().size() || !file.commit())
        platform::DebugLog(QStringLiteral("Connection settings %1 could not be written.").arg(local));
    return result;
}

void CDataCollector::SetHMIPortTextSource(PortTextSource source)
{
    PortTexts() = std::move(source);
}

void CDataCollector::GetHMISerialPort(unsigned char type, std::vector<unsigned char>& ports,
                                      std::vector<unsigned char>& marks)
{
    QString text;
    if (CCommDrvFactory::IsSerialType(type))
        text = PortTexts() ? PortTexts()(type) : ModelPortText(type);
    ports.clear();
    for (const QString& piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The two lists run in parallel: starting from empty lists, "1*;3" gives the ports 1 and 3
        // and the marks 1 and 0.
        ports.push_back(static_cast<unsigned char>(LeadingDecimal(piece)));
        marks.push_back(piece.contains(QLatin1Char('*')) ? 1 : 0);
    }
}

// ---- Lifecycle ----

int CDataCollector::Start()
{
    m_pErrorManager->RemoveAllError();
    {
        std::lock_guard lists(m_DeviceListLock);
        m_MonitorList.Sort(&CSortableObArray::Compare);
    }
    // Signals left over from an earlier Stop are cleared before the thread is let go.
    m_evResume.Reset();
    m_evPaused.Reset();
    m_evStop.Reset();
    if (m_bPaused) {
        // Lowered before the event is set, because the woken thread asks IsStopping, which looks
        // at this flag.
        m_bPaused = 0;
        m_evResume.Set();
    }
    m_bRefreshed = 0;
    m_bStarted = 1;
    m_bMonitorHoldsLock = 0;
    m_bTimeoutReported = 0;
    m_pErrorManager->RemoveAllError();
    // PostMonitorScan takes 0 in these words to mean that no time is recorded yet, so this starts
    // the figures of a new run.
    WriteHSWord(kHSWordMinScanRun + static_cast<uint32_t>(m_nCommID), 0);
    WriteHSWord(kHSWordMaxScanRun + static_cast<uint32_t>(m_nCommID), 0);
    if (N1Manager* manager = m_Members.GetN1Manager())
        WriteHSWord(kHSWordN1Station, manager->GetStationNumber());
    return 1;
}

int CDataCollector::Stop(int hard)
{
    if (N1Manager* manager = m_Members.GetN1Manager())
        manager->OnStop();
    m_bRefreshed = 1;
    m_evWake.Set();
    if (!m_bPaused) {
        // The monitor loop sees the flag at the top of its next round, while IsStopping already
        // reports it within the running one.
        m_bPaused = 1;
        if (hard != 0) {
            // ScanOnce looks at this value after PreMonitorScan and then leaves out the block,
            // cyclic and offset reads.
            m_Members.SetValue(CMemberContainer::kHardStop, static_cast<uint32_t>(hard));
            m_Members.SetValue(CMemberContainer::kHardStopTick, platform::CurrentClock().TickCount());
        }
        // Ends the wait in SyncHMIEngineSchedule early, so that the thread comes to its pause
        // sooner.
        m_evStop.Set();
        // Only a running monitor thread ever reaches the pause; without one
        // the wait would never end.
        if (m_pDriver && m_pDriver->IsOpened() && m_MonitorThread.joinable() && m_bThreadRunning)
            m_evPaused.Wait(platform::kInfinite);
        // Whoever sets this value must clear it again, or Stop does not return.
        while (m_Members.Value(CMemberContainer::kModuleBusy) != 0)
            platform::CurrentClock().Sleep(kBusyPollMs);
        // Done once the thread has reported its pause, so that it stays in the wait until Start or
        // End sets the event again.
        m_evResume.Reset();
    }
    // Keeps IsStopping true until the next PreMonitorScan clears it.
    m_Members.SetValue(CMemberContainer::kAbortScan, 1);
    DeleteAllStationArray();
    m_bTimeoutReported = 0;
    m_pErrorManager->RemoveAllError();
    ReportError(UM_COMM_TIMEOUT_STATE, static_cast<uintptr_t>(m_nCommID), 1);
    ReportError(UM_COMM_NAK, static_cast<uintptr_t>(m_nCommID), 0);
    return 1;
}

void CDataCollector::End()
{
    // A parked thread waits without a time limit, so it must be released before it can be joined.
    // The flag goes down first so that the thread does not park again.
    if (m_bPaused) {
        m_bPaused = 0;
        m_evResume.Set();
    }
    m_evStop.Set();
    DestroyMonitorThread();
    m_bStarted = 0;
    // The drivers are closed only after the thread has ended, since a running scan may still use
    // them.
    if (m_pDriver)
        m_pDriver->Close();
    if (m_pSecondDriver && m_pSecondDriver->IsOpened())
        m_pSecondDriver->Close();
}

// ---- Monitor thread ----

void CDataCollector::CreateMonitorThread()
{
    if (m_MonitorThread.joinable() || m_bThreadRunning)
        return;
    // Set before the thread starts, as the loop tests it first and would otherwise return at once.
    m_bThreadRunning = 1;
    m_evThreadEnded.Reset();
    m_MonitorThread = platform::Thread([this] {
        OnMonitorProcess();
        // Set after the loop has returned; DestroyMonitorThread waits for it before joining.
        m_evThreadEnded.Set();
    });
}

void CDataCollector::DestroyMonitorThread()
{
    if (!m_MonitorThread.joinable())
        return;
    // The thread finishes the round it is in before it sees the flag. A thread in the pause has to
    // be released by the caller first, as End does.
    m_bThreadRunning = 0;
    m_evThreadEnded.Wait(platform::kInfinite);
    m_MonitorThread.join();
}

unsigned int CDataCollector::OnMonitorProcess()
{
    return OnlyReadMonitorProcess();
}

unsigned int CDataCollector::OnlyReadMonitorProcess()
{
    platform::Clock& clock = platform::CurrentClock();
    while (m_bThreadRunning) {
        if (m_bPaused) {
            // Tells Stop that no scan is running any more.
            m_evPaused.Set();
            // Leaves Stop time to reset the resume event. If it were still set from the last
            // Start, the wait below would pass at once.
            clock.Sleep(kPauseSettleMs);
            m_evResume.Wait(platform::kInfinite);
        }
        clock.Sleep(kScanGapMs);
        PostMonitorScan(ScanOnce());
    }
    return 0;
}

unsigned long CDataCollector::ScanOnce()
{
    // The token wait of a shared link and the immediate reads take no lock.
    PreMonitorScan();
    unsigned long errors = 0;
    // Leaves before any block is held, so there is nothing to release on this path.
    if (m_Members.Value(CMemberContainer::kHardStop) != 0)
        return errors;
    // Works on a held copy of the list, and each hold needs the ReleaseBlocks below.
    CSortableObArray blocks = HoldMonitorBlocks();
    // Each of the three kinds of read adds at most one error, so the result lies between 0 and 3.
    // A failure in one does not stop the others.
    if (MultiDeviceRecieve(0, &blocks, 1, m_MonitorMap) == 0)
        errors = 1;
    ReleaseBlocks();
    if (DoCyclicReceive() == 0)
        ++errors;
    if (DoOffsetDeviceReceive() == 0)
        ++errors;
    return errors;
}

bool CDataCollector::IsStopping() const
{
    return m_bPaused || m_Members.Value(CMemberContainer::kAbortScan) == 1;
}

void CDataCollector::PreMonitorScan()
{
    m_Members.SetValue(CMemberContainer::kScanning, 1);
    // The abort request is used up here, so the first scan after a Start runs normally again. The
    // pause flag is left alone and still makes IsStopping true.
    if (IsStopping())
        m_Members.SetValue(CMemberContainer::kAbortScan, 0);
    m_nScanStartTick = platform::CurrentClock().TickCount();
    if (N1Manager* manager = m_Members.GetN1Manager())
        manager->OnScanStart(this, m_pDriver.get());
    ReadImmediateList();
}

void CDataCollector::PostMonitorScan(unsigned long errors)
{
    m_Members.SetValue(CMemberContainer::kScanning, 0);
    // A scan broken off by a stop says nothing about the connection, so it changes neither the
    // error state nor the scan times and wakes nobody.
    if (IsStopping())
        return;
    const uint32_t now = platform::CurrentClock().TickCount();
    if (errors == 0) {
        const uint32_t lastNak = m_Members.Value(CMemberContainer::kLastNakTick);
        // A tick of 0 means that no NAK is waiting to be cleared. The unsigned difference also
        // holds when the counter wraps: from 0xFFFFFF00 to 0x400 it is 0x500, or 1280 ms, which is
        // above the limit.
        if (lastNak != 0 && now - lastNak > kNakNoticeQuietMs) {
            m_pErrorManager->RemoveAllError();
            ReportError(UM_COMM_NAK, static_cast<uintptr_t>(m_nCommID), m_nNakValue);
            m_Members.SetValue(CMemberContainer::kLastNakTick, 0);
        }
        RstTimeout();
    }
    if (!m_bTimeoutReported)
        m_Members.SetValue(CMemberContainer::kInTimeout, 0);
    m_bRefreshed = 1;
    if (N1Manager* manager = m_Members.GetN1Manager())
        manager->OnScanEnd();

    const uint32_t start = m_nScanStartTick;
    // A start tick of 0 is taken as no start time, and the times are then left out for this round.
    if (m_Members.GetFunction(DCFN_WRITE_HS_DEVICE) != nullptr && start != 0) {
        // The panel words hold 16 bits, so the time is stored modulo 65536.
        const auto t = static_cast<uint16_t>(now - start);
        const auto id = static_cast<uint32_t>(m_nCommID);
        WriteHSWord(kHSWordScanTime + id, t);
        const struct {
            uint32_t word;
            bool minimum;
        } words[] = {{kHSWordMinScanEver, true}, {kHSWordMaxScanEver, false},
                     {kHSWordMinScanRun, true}, {kHSWordMaxScanRun, false}};
        for (const auto& w : words) {
            // Stays 0 when no read callback is installed, and the new time is then written as it
            // is.
            uint16_t current = 0;
            GetHMIInternalDevice(DEV_AREA_HS, w.word + id, DEV_TYPE_WORD, &current, sizeof(current));
            // A stored 0 counts as no value yet and is replaced. A scan of 30 ms against a minimum
            // of 20 and a maximum of 25 leaves 20 and makes the maximum 30.
            const uint16_t value = current == 0 ? t : w.minimum ? std::min(t, current) : std::max(t, current);
            WriteHSWord(w.word + id, value);
        }
    }
    SyncHMIEngineSchedule();
}

void CDataCollector::SyncHMIEngineSchedule()
{
    if (auto update = m_Members.Function<PFN_UPDATE_COMM_STATUS>(DCFN_UPDATE_COMM_STATUS)) {
        // The mask has 32 bits and a shift outside 0 to 31 is undefined. Connection 3 sets the bit
        // 0x8.
        if (m_nCommID >= 0 && m_nCommID < 32)
            update(1u << m_nCommID, 1);
    }
    // The end of this scan is announced before the thread waits for the next request; the other
    // way round, both sides could wait for each other until the time ran out.
    if (m_pScanDone)
        m_pScanDone->Set();
    // Without a request event the scans follow one another with only the short gap of the monitor
    // loop.
    if (!m_pScanRequest)
        return;
    uint32_t wait = kScanRequestWaitMs;
    // IsN1Mode is true only with a manager, so the pointer needs no check here. A shared link
    // waits 20 ms instead of 255 unless its token is held idle.
    if (IsN1Mode())
        wait = m_Members.GetN1Manager()->IsTokenHeldIdle() ? kScanRequestWaitMs : kSharedLinkWaitMs;
    // The stop event is waited for as well, so that Stop need not sit out the full time.
    platform::Event* events[] = {m_pScanRequest, &m_evStop};
    platform::Event::WaitMultiple(events, false, wait);
}

void CDataCollector::GetAllErrMsg(std::vector<CErrorData>& out)
{
    m_pErrorManager->GetAllErrors(out);
}

// ---- Non-virtual operations ----

void CDataCollector::SetFunctionPointer(int number, void* function)
{
    m_Members.SetFunction(number, function);
    if (number == DCFN_NOTIFY_RCV_EVENT) {
        const auto received = m_Members.Function<PFN_NOTIFY_RCV_EVENT>(number);
        // Drivers keep their own pointer to the callback, so those that exist are given the new
        // one; AttachDriver covers a driver created later.
        if (m_pDriver)
            m_pDriver->SetDataReceivedFunc(received);
        if (m_pSecondDriver)
            m_pSecondDriver->SetDataReceivedFunc(received);
    } else if (number == DCFN_WRITE_HS_DEVICE && m_pDriver) {
        m_pDriver->SetWrite2HSDeviceFunc(m_Members.Function<PFN_WRITE_HS_DEVICE>(number));
    }
}

void CDataCollector::SetControlEventHandle(platform::Event* request, platform::Event* done)
{
    // Both events stay the caller's and must outlive the monitoring that uses them. Either may be
    // null, and its step is then skipped.
    m_pScanRequest = request;
    m_pScanDone = done;
}

void CDataCollector::DoCommunication(int on)
{
    m_bCommEnabled = on;
    const uint8_t type = m_nConnectionType;
    // Only connection 0 with an Ethernet type publishes its target address, as 4 bytes or two
    // words.
    if (m_nCommID == 0 &&
        (type == COMM_TYPE_ETHERNET || type == COMM_TYPE_ETHERNET_UDP || type == COMM_TYPE_ETHERNET_OTHER)) {
        uint32_t ip = m_nDstIP;
        SetHMISpecialDevice(HSWordAddress(kHSWordDstIP), &ip, sizeof(ip), true);
    }
}

int CDataCollector::IsEnableMonitor() const
{
    return !m_bPaused && m_Members.Value(CMemberContainer::kAbortScan) != 1 ? 1 : 0;
}

int CDataCollector::IsN1Mode() const
{
    const N1Manager* manager = m_Members.GetN1Manager();
    return manager && manager->IsN1Mode() ? 1 : 0;
}

int CDataCollector::N1Lock(int& held)
{
    N1Manager* manager = m_Members.GetN1Manager();
    if (!manager || !manager->IsN1Mode()) {
        // Without a shared link there is nothing to lock, yet the call succeeds. The caller must
        // therefore look at held, not at the result, to know whether an unlock is due.
        held = 0;
        return 1;
    }
    if (manager->Lock()) {
        held = 1;
        return 1;
    }
    // Unlock is called after a failed Lock too, and held is 0, so the caller has nothing left to
    // undo.
    manager->Unlock();
    held = 0;
    return 0;
}

void CDataCollector::N1Unlock()
{
    if (N1Manager* manager = m_Members.GetN1Manager())
        manager->Unlock();
}

int CDataCollector::IsEnableN1Setting() const
{
    return m_Members.GetN1Manager() ? 1 : 0;
}

void CDataCollector::ShowN1SettingDlg()
{
    if (N1Manager* manager = m_Members.GetN1Manager())
        manager->ShowSettingDlg();
}

int CDataCollector::GetInternalDeviceString(const CDevice* device, char16_t* text, unsigned int bytes) const
{
    if (!device)
        return 0;
    // The top 8 bits of the address hold the area and the lower 24 the position.
    const uint32_t area = device->m_nAddress >> 24;
    if (area >= std::size(kInternalAreas))
        return 0;
    const InternalArea& row = kInternalAreas[area];
    const uint32_t position = device->m_nAddress & 0x00FFFFFFu;
    QString name = QString::fromUtf16(row.name);
    // A bit's position counts bits from the start of the area: 165 is word 10, bit 5, which gives
    // "HX00105" in the first area.
    if (device->m_nAccessType == DEV_TYPE_BIT)
        name += QString::asprintf(row.bitFormat, static_cast<int>(position / 16), position % 16);
    else if (device->m_nAccessType == DEV_TYPE_WORD)
        name += QString::asprintf(row.wordFormat, static_cast<int>(position));
    name = name.toUpper();
    // The size is given in bytes with two per character, and one character is kept for the
    // terminator, so "HX00105" needs 16 bytes. If it does not fit, the buffer is left untouched
    // and the result is still 1.
    if (text && static_cast<unsigned int>(name.size()) < bytes / 2) {
        std::memcpy(text, name.utf16(), static_cast<size_t>(name.size()) * 2);
        text[name.size()] = u'\0';
    }
    return 1;
}

void CDataCollector::GetHMISpecialDevice(unsigned long address, void* buffer, int size, bool word)
{
    // Without a callback, or with a size of zero or less, the buffer keeps what it held, so
    // callers should set it beforehand.
    if (auto read = m_Members.Function<PFN_READ_HS_DEVICE>(DCFN_READ_HS_DEVICE); read && size > 0)
        read(static_cast<uint32_t>(address), buffer, static_cast<uint32_t>(size), word);
}

void CDataCollector::SetHMISpecialDevice(unsigned long address, void* buffer, int size, bool word)
{
    if (auto write = m_Members.Function<PFN_WRITE_HS_DEVICE>(DCFN_WRITE_HS_DEVICE); write && size > 0)
        write(static_cast<uint32_t>(address), buffer, static_cast<uint32_t>(size), word);
}

namespace {

CDeviceInfo InternalDevice(int connection, unsigned char area, unsigned long address, unsigned char type)
{
    CDeviceInfo info;
    info.m_bInternal = 1;
    info.m_Device.m_nConnection = static_cast<uint8_t>(connection);
    info.m_Device.m_nNetwork = 255;
    info.m_Device.m_nStation = 255;
    info.m_Device.m_nAccessType = type;
    info.m_Device.m_nAddress = MakeInternalAddress(area, static_cast<uint32_t>(address));
    // A word takes 2 bytes; every other access type is given 1.
    info.m_Device.m_nSize = type == DEV_TYPE_WORD ? 2 : 1;
    return info;
}

}  // namespace

void CDataCollector::GetHMIInternalDevice(unsigned char area, unsigned long address, unsigned char type, void* buffer,
                                          unsigned int length)
{
    // The callback's result is not passed on. A caller sees a missing value only by what it put
    // into the buffer before, as PostMonitorScan does with its 0.
    if (auto read = m_Members.Function<PFN_GET_DEV_DATA>(DCFN_GET_DEV_DATA))
        read(InternalDevice(m_nCommID, area, address, type), buffer, length);
}

void CDataCollector::SetHMIInternalDevice(unsigned char area, unsigned long address, unsigned char type, void* buffer,
                                          unsigned int length)
{
    if (auto write = m_Members.Function<PFN_SET_DEV_DATA>(DCFN_SET_DEV_DATA))
        write(InternalDevice(m_nCommID, area, address, type), buffer, length);
}

int CDataCollector::IsEnablePLCProgramMonitor()
{
    return IsSupportPLCProgramMonitor() != 0 && (m_nDriverFlags & 2) != 0 ? 1 : 0;
}

void CDataCollector::SetConnectType(uint8_t type)
{
    const auto family = [](uint8_t t) {
        if (CCommDrvFactory::IsSerialType(t))
            return 1;
        if (t == COMM_TYPE_ETHERNET || t == COMM_TYPE_ETHERNET_UDP)
            return 2;
        if (t == COMM_TYPE_ETHERNET_OTHER)
            return 3;
        return 0;
    };
    // The type may change only within its family: Ethernet to Ethernet UDP is taken over, Ethernet
    // to serial is ignored. A current type outside the three families is not changed at all.
    const int current = family(m_nConnectionType);
    if (current != 0 && current == family(type))
        m_nConnectionType = type;
}

QString CDataCollector::GetDriverVersion(uint16_t& major, uint16_t& minor) const
{
    major = m_nMajorRev;
    minor = m_nMinorRev;
    // The minor number is padded to two digits, so 3 and 5 give "3.05".
    return QString::asprintf("%d.%02d", major, minor);
}

// ---- Protected helpers ----

int CDataCollector::SHMemLock()
{
    auto lock = m_Members.Function<PFN_SHAREDMEM_LOCK>(DCFN_SHAREDMEM_LOCK);
    // A result of 0 means that the lock was not taken, and the caller must then not call
    // SHMemUnlock.
    if (!lock || IsStopping())
        return 0;
    lock();
    return 1;
}

void CDataCollector::SHMemUnlock()
{
    // Does not ask IsStopping, so a lock taken before a stop began can still be released.
    if (auto unlock = m_Members.Function<PFN_SHAREDMEM_UNLOCK>(DCFN_SHAREDMEM_UNLOCK))
        unlock();
}

void CDataCollector::SetComAllError()
{
    if (auto setAll = m_Members.Function<PFN_SET_COMM_ALL_ERROR>(DCFN_SET_COMM_ALL_ERROR))
        setAll(m_nCommID);
}

int CDataCollector::IsMITSUBISHIDriver() const
{
    // The position of the bit in the driver ID depends on the panel version: 0x2000000 from
    // version 1030 on, 0x2000 before.
    const uint32_t bit = m_nHMIVersion >= kWideDriverIDVersion ? 0x2000000u : 0x2000u;
    return (m_nDriverID & bit) != 0 ? 1 : 0;
}

void CDataCollector::ReportError(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    platform::PostMsg(CProductInfo::GetMainWindow(), message, wParam, lParam);
}

void CDataCollector::WriteHSWord(uint32_t word, uint16_t value)
{
    // Passes the address of the parameter, which is gone after the call, so the callback must be
    // done with the value when it returns.
    SetHMISpecialDevice(HSWordAddress(word), &value, sizeof(value), true);
}
