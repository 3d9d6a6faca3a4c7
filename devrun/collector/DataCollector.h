#pragma once

#include "devrun/collector/Buffer.h"
#include "devrun/collector/CollectorCallbacks.h"
#include "devrun/collector/CyclicReceiveDevice.h"
#include "devrun/collector/DevSettingInfo.h"
#include "devrun/collector/DeviceInfomation.h"
#include "devrun/collector/ErrorData.h"
#include "devrun/collector/ErrorManager.h"
#include "devrun/collector/MemberContainer.h"
#include "devrun/collector/OffsetDevice.h"
#include "devrun/collector/SortableObArray.h"
#include "devrun/collector/StationArray.h"
#include "include/DeviceInfo.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"
#include "wireport/CommDriver.h"
#include "wireport/DCB.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class N1Manager;

// What a module's write reports; callers treat DEVICE_WRITTEN as written.
enum E_DeviceStatus : int {
    DEVICE_FAILED = 0,
    DEVICE_WRITTEN = 1,
    DEVICE_BAD_ADDRESS = 3,
};

// The collector of one project connection: the base from which every
// connection module derives its own. The base loads the connection files and
// creates the driver, runs the monitor thread and keeps the PLC errors; the
// module supplies the protocol through the pure operations.
//
// Threads, events and locks (what a module and the layers above may rely on):
// - The monitor thread is the only thread that scans. It is created paused by
//   Load or FlexibleInit (CreateMonitorThread), released by Start, paused again
//   by Stop and ended by End (DestroyMonitorThread, which joins it). A module
//   whose overrides run on the monitor thread calls End in its own destructor,
//   so that the thread is gone before the module's part of the object is.
// - Events owned by the collector: ThreadEndedEvent (manual; the thread's last
//   act), ResumeEvent (manual; releases a paused thread), PausedEvent (manual;
//   the thread has reached its pause), DirectDoneEvent (auto; the scan side
//   left the lock), MonitorGateEvent (manual, initially set; closed by a
//   waiting direct access), ManualMonitorEvent (manual, initially set),
//   WakeEvent (auto; every timed wait of an exchange waits on it, so Stop cuts
//   it short) and StopEvent (manual; set by Stop and End, ends the pacing
//   wait). The scan-request and scan-done events are handed in by the
//   device-acquisition layer (SetControlEventHandle) and not owned.
// - GetLock() serialises exchanges between the scan and direct accesses; the
//   immediate-read list (member 1) has its own lock (member 3).
// - GetDeviceListLock() guards the monitor, cyclic, offset and station lists.
//   A scan takes what it reads from the lists under it and exchanges without
//   it, then hands the values to what is still listed, so registering or
//   removing devices never waits for a PLC's answer. Lock order: member 3
//   before the list lock; the scan only tries member 3. N1Lock and
//   N1Unlock bracket a direct access on a shared link.
// - Timing reads platform::CurrentClock(); messages go through platform::PostMsg
//   to the main window that CProductInfo knows.
class CDataCollector {
public:
    static constexpr int kReceiveBufferSize = 4096;
    static constexpr int kReceiveChunkSize = 2048;
    // Panel versions above this one keep per-connection statistics words.
    static constexpr unsigned long kStatisticsLayoutVersion = 1299;
    // Panel versions below this one read a retry count of 0 as 3.
    static constexpr unsigned long kDefaultRetryVersion = 1040;

    CDataCollector();
    virtual ~CDataCollector();
    CDataCollector(const CDataCollector&) = delete;
    CDataCollector& operator=(const CDataCollector&) = delete;

    // ---- Loading (connection files and packed settings) ----

    // Reads the connection files in folder (a panel path ending with a
    // backslash) and creates the driver; without PLCDrvs.inf nothing more
    // happens (no driver, no thread).
    virtual void Load(int connection, unsigned long version, const QString& folder);
    // The same from packed settings; used receives the bytes consumed (0 when
    // the settings are cut short, which loads nothing).
    virtual void FlexibleInit(unsigned long version, const unsigned char* settings, unsigned int length,
                              unsigned int& used);
    // Reads the device-type table (length 0 leaves the table as it is) from
    // the `available` bytes at table.
    virtual void SetDeviceInfo(const unsigned char* table, int length, size_t available);
    // Deletes every device-type row.
    virtual void LoadDeviceInfo(platform::ByteReader& archive);
    // The text of an error code, empty when none.
    virtual QString GetErrorString(unsigned short code);
    // "DriverID" of section "Driver<n>" of folder + "PLCDrvs.inf"; 0 when missing.
    static unsigned long GetVendorID(int connection, const QString& folder);
    // Shows the settings dialog and saves its result into an existing PLC<n>.dat.
    int OnCommSetDlg();
    // The serial ports of the panel model for a line type, and whether each is
    // marked "*" (no echo removal).
    static void GetHMISerialPort(unsigned char type, std::vector<unsigned char>& ports,
                                 std::vector<unsigned char>& marks);
    // Where the panel model's port texts come from: the engine settings'
    // model record (its RS-232, RS-485 or RS-422 text by line type 0, 1, 5)
    // unless a test installs its own; an empty function restores that.
    using PortTextSource = std::function<QString(unsigned char type)>;
    static void SetHMIPortTextSource(PortTextSource source);

    // ---- Lifecycle ----

    // Releases the monitor thread; 1.
    virtual int Start();
    // Pauses the monitor thread and aborts the scan in progress; a nonzero
    // hard makes every later exchange give up. 1.
    virtual int Stop(int hard);
    // Ends the monitor thread and closes the drivers.
    virtual void End();
    // Number of monitor blocks, cyclic records and offset records.
    virtual int IsAvailableStart();

    // ---- Monitor thread ----

    virtual void CreateMonitorThread();
    virtual void DestroyMonitorThread();
    // The thread's body; its result is the thread's exit code.
    virtual unsigned int OnMonitorProcess();
    virtual void PreMonitorScan();
    virtual void PostMonitorScan(unsigned long errors);
    // One scan of the registered devices, between PreMonitorScan and
    // PostMonitorScan; the number of reading steps that failed. The monitor
    // blocks are read from a snapshot taken under the device-list lock, and
    // the exchanges run with no collector lock held, so a screen registering
    // or withdrawing devices never waits out a time-out or a token wait.
    unsigned long ScanOnce();

    // ---- Registered devices ----

    // Whether the device (and, with a count, the last of count devices) lies
    // inside its device-type row; a code without a row is always valid.
    virtual int IsAvailableAddress(const CDevice* device, unsigned short count);
    int IsValidateDevice(int deviceCode, uint32_t address, int accessType);
    // The key that finds the block of a device: every bit of a word and the
    // word itself share one.
    virtual unsigned long long GetKey(const CDevice* device);
    unsigned long long GetKey(const CDeviceInfomation* block);
    // Registers device i with value location i (a screen's devices when
    // global is 0, the project's when 1).
    virtual void AddMonitorDeviceTable(int global, const std::vector<CDevice>& devices,
                                       const std::vector<_tabSHAREDMEM_PARAM>& locations);
    virtual void DeleteAllMonitorDevice(int global);
    // One device in a given list and key map: 1 when registered (or removed).
    virtual int AddDevice(int global, CDevice* device, _tabSHAREDMEM_PARAM* location, CSortableObArray* list,
                          CDeviceKeyMap& map);
    virtual int DeleteDevice(CDevice* device, CSortableObArray* list, CDeviceKeyMap& map);

    virtual void AddCyclicReceiveDevice(const CDevice* device, _tabSHAREDMEM_PARAM index, unsigned short count,
                                        void* buffer, unsigned char* status, std::recursive_mutex* lock);
    virtual void AddCyclicReceiveDevice(const CDevice* device, unsigned short count, void* buffer,
                                        unsigned char* status, std::recursive_mutex* lock);
    virtual void AddCyclicReceiveDeviceEx(const CDevice* device, _tabSHAREDMEM_PARAM index, unsigned short count,
                                          void* buffer, unsigned char* status, std::recursive_mutex* lock);
    virtual void AddCyclicReceiveDeviceEx(const CDevice* device, unsigned short count, void* buffer,
                                          unsigned char* status, std::recursive_mutex* lock);
    // Removes the first record that fills buffer.
    virtual void DeleteCyclicReceiveDevice(const CDevice* device, unsigned short count, void* buffer,
                                           unsigned char* status);
    void DeleteAllCyclicReceiveDevice();

    virtual void AddOffsetDeviceTable(const std::vector<_tagOFFSETDEV>& entries,
                                      const std::vector<_tabSHAREDMEM_PARAM>& destinations);
    virtual void DeleteOffsetDeviceTable(const std::vector<_tagOFFSETDEV>& entries);
    virtual void DeleteAllOffsetDevice();

    // Station records: a module hands them over; the collector deletes them.
    void AddStationArray(std::unique_ptr<CStationArray> station);
    void DeleteAllStationArray();
    int GetStationCount();

    CSortableObArray& GetMonitorList() { return m_MonitorList; }
    CDeviceKeyMap& GetMonitorMap() { return m_MonitorMap; }
    int GetGlobalBlockCount() const { return m_nGlobalBlocks; }
    long GetRegistrationGeneration() const { return m_nRegistrationGeneration.load(); }
    int GetCyclicCount();
    int GetOffsetCount();
    std::recursive_mutex& GetDeviceListLock() { return m_DeviceListLock; }

    // ---- Scan steps ----

    virtual int DoCyclicReceive();
    virtual void PreOffsetDeviceReceive(CSortableObArray* list, CDeviceKeyMap& map);
    virtual void PostOffsetDeviceReceive(CSortableObArray* list);
    virtual int DoOffsetDeviceReceive();
    // Reads the blocks in as few reads as IsNextDevice allows and delivers
    // their values (through callback 7 when indexed, else callback 3): 1 when
    // every read succeeded.
    virtual int MultiDeviceRecieve(int indexed, CSortableObArray* blocks, int scan, CDeviceKeyMap& map);
    int MultiDeviceRecieve(int indexed, int scan, CDeviceInfomation** blocks, int count, CDeviceKeyMap& map);
    // Whether next joins the read group that ends with last.
    virtual int IsNextDevice(CDeviceInfomation* last, CDeviceInfomation* next, unsigned long end,
                             unsigned long start);
    unsigned short GetMaxReadByteCount(const CDeviceInfomation* block);

    // ---- Exchanges ----

    // Sends request and waits for its answer with retries; the module's
    // PickoutRealData result on success, else 0.
    virtual int SendReceive(unsigned char* request, unsigned int length, unsigned char* answer, unsigned int size,
                            int unused = 0);
    // Forwards a request from the second driver's device and returns the whole
    // answer: 1 on an answer, else 0.
    virtual int SendReceiveNimVSP(unsigned char* request, unsigned int length, unsigned char* answer,
                                  int& answerLength);
    // A request that arrived on the second driver.
    virtual void OnReceivedData(std::recursive_mutex* lock, unsigned char* data, int length, unsigned char* answer,
                                int& answerLength);
    // Sends without waiting for an answer; what the driver's Send returned.
    unsigned long SendOnly(unsigned char* data, unsigned long length);
    void SetTimeout();
    // Fails the values of a station that timed out: its monitored and
    // indexed values and the cyclic records.
    void MarkStation(uint8_t station);
    void RstTimeout();
    // The turn-taking of scan (monitor 1) and direct access (monitor 0) on
    // the collector's lock: 1 when taken.
    int CommunicationLock(int monitor);
    void CommunicationUnlock(int monitor);

    // ---- Direct access ----

    // Offset forms: the device number moved by offset.
    virtual void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short offset, unsigned short count,
                                           void* destination, unsigned char* status, int scan);
    virtual E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short offset, unsigned short count,
                                          void* source);
    virtual E_DeviceStatus SendDeviceDataEx(const CDevice* device, unsigned short offset, unsigned short count,
                                            void* source, unsigned long);
    virtual E_DeviceStatus SendDeviceDataEx(const CDevice* device, unsigned short count, void* source,
                                            unsigned long);
    // Writes count bits (one source byte each) by reading and writing the
    // words that hold them.
    virtual E_DeviceStatus SendBitDeviceData(const CDevice* device, unsigned short count, void* source);
    virtual void ReceiveBitDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                              unsigned char* status, std::recursive_mutex* lock, int scan);
    // Reads device i into buffer i in as few reads as possible: 1 when all
    // were read, 3 for a bad address, else the failing read's status.
    unsigned char MultipleDeviceRead(const std::vector<CDevice>& devices, const std::vector<unsigned char*>& buffers);

    // ---- PLC clock ----

    // Reads the PLC's clock into the 8-byte record (year 16-bit, month, day of
    // the week, day, hour, minute, second): 1 when read.
    virtual int GetPLCTime(unsigned char* record, int& supported);
    // The driver ID as a project of that panel version names it.
    static uint32_t ConvertDriverID(uint32_t id, unsigned long version);

    // ---- Slots with fixed base answers ----

    virtual int IsSupportPLCProgramMonitor() { return 0; }
    virtual int GetPLCStatus(unsigned char*) { return 0; }
    virtual int ReadPLCData(unsigned short, unsigned int, unsigned int, unsigned char*, unsigned long*) { return 0; }
    virtual unsigned long GetAddress(const CDevice* device) { return device ? device->m_nAddress & 0x00FFFFFFu : 0; }
    virtual unsigned long GetAddress(CDeviceInfomation* block) { return block ? block->GetAddress() : 0; }
    // The name of a device, through a block made from it as it is.
    virtual void GetDeviceName(const CDevice* device, char* name, int& length, int flag);
    virtual int IsTCBitDevice(int) { return 0; }
    virtual int IsSDevice(int) { return 0; }
    virtual void InitVSS(const unsigned char*, unsigned int, unsigned int& used) { used = 0; }
    virtual int CommuncationInitialize() { return 1; }
    virtual int MonitorRead() { return 1; }
    virtual int MonitorRegister() { return 0; }
    virtual int MonitorCommand(int, int) { return 0; }
    virtual unsigned short GetMaxReadByteCount(CDevice*) { return m_nMaxReadBytes; }
    virtual void GetAllErrMsg(std::vector<CErrorData>& out);

    // ---- What every module supplies ----

    // The device's name in the connection's own notation.
    virtual int GetDeviceString(const CDevice* device, char16_t* text, unsigned int bytes) = 0;
    // Reads count devices into destination and writes the outcome into
    // *status (1 read, 2 failed, 3 bad address); lock guards destination.
    virtual void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                           unsigned char* status, std::recursive_mutex* lock, int scan) = 0;
    virtual E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short count, void* source) = 0;
    virtual void GetDeviceName(CDeviceInfomation* block, char* name, int& length, int) = 0;
    // Nonzero when the settings dialog was confirmed.
    virtual int DoCommSettingDlg() = 0;
    // PLC<n>.dat in and out; the content is the module's.
    virtual void LoadCommSetting(platform::ByteReader& archive) = 0;
    virtual void SaveCommSetting(platform::ByteWriter& archive) = 0;
    // The module's initialisation once the driver exists.
    virtual void OnDriverCreated() = 0;
    // Judges the bytes received so far.
    virtual int CheckFrame(unsigned char* frame, int length) = 0;
    // Copies the payload of a complete answer into destination.
    virtual int PickoutRealData(unsigned char* frame, int length, unsigned char* destination, int size) = 0;

    // ---- Non-virtual operations ----

    // Installs callback number (DCFN_*); 12 also goes to the drivers as their
    // data-received function, 5 to the driver as its HS writer.
    void SetFunctionPointer(int number, void* function);
    void SetControlEventHandle(platform::Event* request, platform::Event* done);
    void DoCommunication(int on);
    int CanCommunication() const { return m_bCommEnabled.load(); }
    int IsEnableMonitor() const;
    int IsN1Mode() const;
    // Takes the link token for a direct access on a shared link: 1 when the
    // access may go ahead; held tells whether N1Unlock is owed.
    int N1Lock(int& held);
    void N1Unlock();
    int IsEnableN1Setting() const;
    void ShowN1SettingDlg();
    int IsBeingTimeout() const { return static_cast<int>(m_Members.Value(CMemberContainer::kInTimeout)); }
    int IsTimeoutReport() const { return m_bTimeoutReported.load(); }
    int GetInternalDeviceString(const CDevice* device, char16_t* text, unsigned int bytes) const;
    int IsMonitorRefreshed() const { return m_bRefreshed.load(); }
    void MonitorRefreshed(int) { m_bRefreshed = 1; }
    void GetHMISpecialDevice(unsigned long address, void* buffer, int size, bool word);
    void SetHMISpecialDevice(unsigned long address, void* buffer, int size, bool word);
    void GetHMIInternalDevice(unsigned char area, unsigned long address, unsigned char type, void* buffer,
                              unsigned int length);
    void SetHMIInternalDevice(unsigned char area, unsigned long address, unsigned char type, void* buffer,
                              unsigned int length);
    int IsEnablePLCProgramMonitor();
    void ManualStopMonitor() { m_evManualMonitor.Reset(); }
    void ManualStartMonitor() { m_evManualMonitor.Set(); }

    // ---- Settings ----

    uint8_t GetGlobalStationNumber() const { return m_nGlobalStation; }
    void SetGlobalStationNumber(uint8_t station) { m_nGlobalStation = station; }
    uint8_t GetProtocolStationNumber() const { return m_nProtocolStation; }
    uint8_t GetConnectionType() const { return m_nConnectionType; }
    // Changes the type only within its family (serial 0/1/5, Ethernet 3/4, 6).
    void SetConnectType(uint8_t type);
    uint8_t GetUserRetryValue() const { return m_nRetry; }
    void SetUserRetryValue(uint8_t retry) { m_nRetry = retry; }
    uint8_t GetSerialPort() const { return m_nSerialPort; }
    void SetSerialPort(uint8_t port) { m_nSerialPort = port; }
    uint16_t GetEthernetDstPort() const { return m_nDstPort; }
    void SetEthernetDstPort(uint16_t port) { m_nDstPort = port; }
    uint16_t GetEthernetSrcPort() const { return m_nSrcPort; }
    void SetEthernetSrcPort(uint16_t port) { m_nSrcPort = port; }
    uint32_t GetEthernetDstIP() const { return m_nDstIP; }
    void SetEthernetDstIP(uint32_t ip) { m_nDstIP = ip; }
    // "%d.%02d" of the two revisions.
    QString GetDriverVersion(uint16_t& major, uint16_t& minor) const;
    unsigned long GetHMIVersion() const { return m_nHMIVersion; }
    uint32_t GetWaitSendValue() const { return m_nWaitSend; }
    void SetWaitSendValue(uint32_t ms) { m_nWaitSend = ms; }
    uint32_t GetTimeoutValue() const { return m_nTimeout; }
    void SetTimeoutValue(uint32_t ms) { m_nTimeout = ms; }
    int GetCommID() const { return m_nCommID; }
    void SetCommID(int connection) { m_nCommID = connection; }
    uint32_t GetVender() const { return m_nDriverID; }
    const DCB& GetSerialDCB() const { return m_DCB; }
    void SetSerialDCB(const DCB& dcb) { m_DCB = dcb; }
    const QString& GetVendorName() const { return m_strVendorName; }
    const QString& GetDriverName() const { return m_strDriverName; }
    const QString& GetDriverFolder() const { return m_strFolder; }
    uint16_t GetDriverFlags() const { return m_nDriverFlags; }
    uint16_t GetNakValue() const { return m_nNakValue; }
    void SetNakValue(uint16_t value) { m_nNakValue = value; }

    // ---- State ----

    int IsConnected() const { return m_bConnected.load(); }
    int IsMonitoring() const { return m_bThreadRunning.load(); }
    int IsPaused() const { return m_bPaused.load(); }
    int IsStarted() const { return m_bStarted.load(); }
    CCommDriver* GetDriver() const { return m_pDriver.get(); }
    CMemberContainer& GetMemberContainer() { return m_Members; }
    const CMemberContainer& GetMemberContainer() const { return m_Members; }
    CErrorManager& GetErrorManager() { return *m_pErrorManager; }
    std::recursive_mutex& GetLock() { return m_Lock; }
    // The device-type rows in file order.
    const std::vector<std::unique_ptr<CDevSettingInfo>>& GetDevSettingRows() const { return m_vecDevSettings; }

    platform::Event& ThreadEndedEvent() { return m_evThreadEnded; }
    platform::Event& ResumeEvent() { return m_evResume; }
    platform::Event& PausedEvent() { return m_evPaused; }
    platform::Event& DirectDoneEvent() { return m_evDirectDone; }
    platform::Event& MonitorGateEvent() { return m_evMonitorGate; }
    platform::Event& ManualMonitorEvent() { return m_evManualMonitor; }
    platform::Event& WakeEvent() { return m_evWake; }
    platform::Event& StopEvent() { return m_evStop; }
    platform::Event* ScanRequestEvent() const { return m_pScanRequest; }
    platform::Event* ScanDoneEvent() const { return m_pScanDone; }

protected:
    CDeviceInfomation* LookupTable(CDeviceKeyMap& map, const CDevice* device);
    CDeviceInfomation* LookupTable(CDeviceKeyMap& map, const CDeviceInfomation* block);
    void AddDWordDevice(int global, CDevice* device, _tabSHAREDMEM_PARAM* location, CSortableObArray* list,
                        CDeviceKeyMap& map);
    void DeleteDWordDevice(CDevice* device, CSortableObArray* list, CDeviceKeyMap& map);
    // Drops block from list, map and the immediate-read list, and deletes it;
    // while a scan reads a snapshot, the block is kept until the scan is done.
    void DestroyBlock(CDeviceInfomation* block, CSortableObArray* list, CDeviceKeyMap& map);
    // A scan's hold on the monitor blocks: while held, a removed block is
    // retired instead of deleted, and gets no more values.
    CSortableObArray HoldMonitorBlocks();
    void HoldBlocks();
    void ReleaseBlocks();
    bool IsRetired(const CDeviceInfomation* block) const;
    // A cyclic record for the four add forms (ex: the Ex forms).
    void AddCyclic(const CDevice* device, const _tabSHAREDMEM_PARAM* index, unsigned short count, void* buffer,
                   unsigned char* status, std::recursive_mutex* lock, int ex);
    // Uncounts one registration of block; the last one deletes it.
    void Release(CDeviceInfomation* block, CSortableObArray* list, CDeviceKeyMap& map);
    void MonitorSyncLock();
    void MonitorSyncUnlock();
    int DirectSyncLock();
    void DirectSyncUnlock();
    // Waits ms on the wake event (Stop cuts it short).
    void WaitWake(uint32_t ms);
    // Writes one of the per-connection statistics (member 5 to 8).
    void WriteStatistic(int member, uint16_t value);

    // Callback 1 when installed and the collector is not stopping: 1 when taken.
    int SHMemLock();
    void SHMemUnlock();
    void SetComAllError();
    // Whether the driver ID marks a MITSUBISHI PLC driver (bit 0x2000000 from
    // panel version 1030, bit 0x2000 before).
    int IsMITSUBISHIDriver() const;
    // The device-type row of a device index, or null.
    CDevSettingInfo* GetDevSetttingInfo(unsigned long deviceIndex) const;
    // Posts message to the main window.
    void ReportError(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Paused, or the scan in progress is aborted.
    bool IsStopping() const;
    // Writes a 16-bit value to HS word `word` through callback 5.
    void WriteHSWord(uint32_t word, uint16_t value);
    // Creates the driver for the loaded settings (Load's last step).
    void CreateDriverFromSettings();
    // Sets the driver (taking ownership) and hands it what the collector installed.
    void AttachDriver(CCommDriver* driver);
    // The pause between scans: reports the scan, then waits for the next request.
    void SyncHMIEngineSchedule();

    // Identity and settings.
    uint8_t m_nGlobalStation = 255;
    uint8_t m_nProtocolStation = 255;
    uint8_t m_nConnectionType = 0;
    uint8_t m_nRetry = 0;
    uint8_t m_nSerialPort = 0;
    uint8_t m_nPollWait = 3;
    uint16_t m_nMaxReadBytes = 0;
    uint16_t m_nDriverFlags = 0;
    uint16_t m_nDstPort = 0;
    uint16_t m_nSrcPort = 0;
    uint16_t m_nMajorRev = 0;
    uint16_t m_nMinorRev = 0;
    unsigned long m_nHMIVersion = 0;
    uint32_t m_nWaitSend = 0;
    uint32_t m_nTimeout = 0;
    uint32_t m_nDstIP = 0;
    int m_nCommID = 0;
    uint32_t m_nDriverID = 0;
    DCB m_DCB{};
    QString m_strVendorName;
    QString m_strDriverName;
    QString m_strFolder;

    // Statistics.
    uint16_t m_nMaxRetries = 0;
    uint16_t m_nTotalTimeouts = 0;
    uint16_t m_nMaxConsecutiveTimeouts = 0;
    uint16_t m_nConsecutiveTimeouts = 0;
    uint16_t m_nNakValue = 0;

    // State flags.
    std::atomic<int> m_bRefreshed{1};
    std::atomic<int> m_bConnected{1};
    std::atomic<int> m_bThreadRunning{0};
    std::atomic<int> m_bPaused{0};
    std::atomic<int> m_bStarted{0};
    std::atomic<int> m_bTimeoutReported{0};
    std::atomic<int> m_bCommEnabled{0};
    std::atomic<int> m_bMonitorHoldsLock{0};
    std::atomic<int> m_bEchoRemoved{0};
    std::atomic<int> m_bLastReceiveFailed{0};

    // Flags only a module sets.
    int m_bStationErrorMarking = 0;
    int m_bAbortWhilePaused = 0;
    int m_bAbortAfterReceive = 0;
    int m_bSplitDoubleWords = 0;
    int m_bRetryAfterNak = 1;
    int m_bOneByteDeviceIndex = 1;
    int m_bSlaveMode = 0;

    // Owned objects.
    std::map<unsigned long, CDevSettingInfo*> m_mapDevSettings;
    std::vector<std::unique_ptr<CDevSettingInfo>> m_vecDevSettings;
    std::atomic<long> m_nRegistrationGeneration{0};
    CBuffer m_ReceiveBuffer{kReceiveBufferSize};
    std::unique_ptr<unsigned char[]> m_pReceiveChunk;
    const unsigned char* m_pLastRequest = nullptr;
    int m_nLastRequestLength = 0;
    std::atomic<uint32_t> m_nScanStartTick{0};
    std::unique_ptr<CErrorManager> m_pErrorManager;
    std::unique_ptr<CCommDriver> m_pDriver;
    std::unique_ptr<CCommDriver> m_pSecondDriver;
    // An object a module may attach; deleted with the collector.
    std::shared_ptr<void> m_pExtension;
    platform::Thread m_MonitorThread;
    std::recursive_mutex m_Lock;
    // Registered devices (guarded by m_DeviceListLock). The monitor list owns
    // its blocks.
    std::recursive_mutex m_DeviceListLock;
    CSortableObArray m_MonitorList;
    CDeviceKeyMap m_MonitorMap;
    int m_nGlobalBlocks = 0;
    // Scans holding blocks, and the blocks removed meanwhile (deleted when
    // the last hold goes).
    int m_nBlockHolds = 0;
    std::vector<CDeviceInfomation*> m_RetiredBlocks;
    std::vector<std::unique_ptr<CCyclicReceiveDevice>> m_vecCyclic;
    uint64_t m_nCyclicSerial = 0;
    std::vector<std::unique_ptr<COffsetDevice>> m_vecOffset;
    std::vector<std::unique_ptr<CStationArray>> m_vecStations;
    CMemberContainer m_Members;
    platform::Event* m_pScanRequest = nullptr;
    platform::Event* m_pScanDone = nullptr;

    platform::Event m_evThreadEnded{true, false};
    platform::Event m_evResume{true, false};
    platform::Event m_evPaused{true, false};
    platform::Event m_evDirectDone{false, false};
    platform::Event m_evMonitorGate{true, true};
    platform::Event m_evManualMonitor{true, true};
    platform::Event m_evWake{false, false};
    platform::Event m_evStop{true, false};

private:
    // The monitor thread's loop.
    unsigned int OnlyReadMonitorProcess();
    void ReadImmediateList();
    // Sorted blocks in read groups, each taking the blocks IsNextDevice lets join.
    std::vector<CSortableObArray> MakeReadGroups(CSortableObArray* blocks);
    // The value of one read group to its blocks (device lists held); false
    // when a split double word lacks its first word's value.
    bool DeliverGroup(int indexed, CSortableObArray& group, const std::vector<uint8_t>& buffer,
                      PFN_INS_TO_SHAREDMEM store);
    void MarkGroupFailed(int indexed, CSortableObArray& group, PFN_INS_TO_SHAREDMEM store);
    struct ExchangeResult;
    struct Exchange;
    enum class ExchangeStep;
    // The attempts of one exchange; passThrough selects the forwarding rules.
    ExchangeResult RunExchange(unsigned char* request, unsigned int length, bool passThrough);
    // One attempt: sends until an answer, a NAK or the attempt's time-out.
    ExchangeStep RunAttempt(const Exchange& exchange, ExchangeResult& r);
    // Reads the answer to one send until it is whole, refused or due again.
    ExchangeStep ReceiveAnswer(const Exchange& exchange, uint64_t attemptStart, ExchangeResult& r);
    // Where the answer stands once received bytes were added.
    ExchangeStep JudgeAnswer(const Exchange& exchange, ExchangeResult& r);
    bool GivesUp(bool passThrough) const;
    bool GivesUpWaitingForAnswer(bool passThrough) const;
    struct CyclicRead;
    struct CyclicWords;
    // The cyclic reads of one scan, with and without merging.
    int ReadEachCyclic(std::vector<CyclicRead>& reads);
    int ReadMergedCyclic(std::vector<CyclicRead>& reads, uint32_t limit);
    // Reads one merged cyclic group through the merge buffer.
    int ReadCyclicGroup(std::vector<CyclicRead>& reads, std::vector<const CyclicWords*>& group, uint32_t length);
    // The values read to the records still listed (takes the lists' lock).
    void DeliverCyclic(std::vector<CyclicRead>& reads);
    // The indexed store, or while an indexed scan delivers, one that passes
    // only destinations of offset records still listed.
    PFN_SET_OFFSET_OBJ_DATA IndexedStore();
    void LoadErrorGroups(const QString& localPath);
    void LoadDeviceTable(const QString& localPath);
    void LoadSettingsFile(const QString& localPath);
    void ClearDevSettings();
};
