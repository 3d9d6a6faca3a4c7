#pragma once

#include "include/DeviceInfo.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

// Flag bits of a panel model record.
inline constexpr uint8_t HMISPEC_SOUNDIN = 0x01;
inline constexpr uint8_t HMISPEC_PIR = 0x10;
inline constexpr uint8_t HMISPEC_RS2325VVCC = 0x20;
inline constexpr uint8_t HMISPEC_USERLOG = 0x40;

// One panel model of the model table (the names are the table's columns).
// Fields the table does not fill stay 0 or empty.
struct _HMI_SPEC {
    uint16_t Series = 0;
    uint16_t ID = 0;  // 0: not filled
    uint16_t wReserved1[3] = {};
    uint32_t ColorMode = 0;
    uint32_t SRAMSize = 0;
    uint32_t HSDeviceSize = 0;
    uint32_t HKDeviceSize = 0;
    uint32_t SRAMSizeLog = 0;
    uint32_t SRAMSizeRcp = 0;
    uint32_t SRAMSizeAlr = 0;
    uint32_t dwReserved[3] = {};
    uint32_t FlashSizeUser = 0;
    uint16_t wReserved2[2] = {};
    uint32_t DDBCache = 0;
    uint32_t DIBCache = 0;
    uint16_t wReserved3 = 0;
    uint16_t USBCount = 0;
    uint16_t CFCount = 0;
    uint16_t SDCount = 0;
    uint16_t Enet = 0;
    uint32_t ShMemSize = 0;  // KiB
    uint8_t flags = 0;       // HMISPEC_*
    QString szReserved;
    QString Rs232;
    QString Rs422;
    QString Rs485;
};

// The engine's environment: the panel's 300-byte settings record kept in
// hmipc_conn.inf of the configuration folder, the panel model table, and
// small static services. On the PC the record is read (and created with its
// defaults when missing) but never written back.
class CEngineEnvSettings {
public:
    static constexpr size_t kRecordBytes = 300;
    static constexpr size_t kAliasChars = 50;
    static constexpr size_t kMacBytes = 6;
    static constexpr uint32_t kNoModelType = 259;

    CEngineEnvSettings();
    ~CEngineEnvSettings() = default;
    CEngineEnvSettings(const CEngineEnvSettings&) = delete;
    CEngineEnvSettings& operator=(const CEngineEnvSettings&) = delete;

    // 1 when hmipc_conn.inf could be read or created, else 0 (the record
    // keeps what it held).
    int ReadDataFromFile();
    // The PC keeps changes only in the instance: 0, nothing written.
    int SaveToFile() { return 0; }

    // One numbered item (1 to 40) in its width, copied between the record and
    // the caller's buffer of `capacity` bytes. An unknown code, or a buffer
    // smaller than the item, gives false and touches nothing.
    bool GetEtcSettings(uint32_t code, void* out, size_t capacity);
    bool SetEtcSettings(uint32_t code, const void* in, size_t capacity);
    // The width in bytes of an item, 0 for an unknown code.
    static size_t EtcItemWidth(uint32_t code);

    uint16_t GetTCPIPPort() const;
    void SetTCPIPPort(uint16_t port);
    uint32_t GetBaudrate() const;
    void SetBaudrate(uint32_t baud);
    uint16_t GetContrast() const;
    void SetContrast(uint16_t contrast);
    uint32_t GetKeepAliveVal() const;
    void SetKeepAlive(uint32_t value);
    uint8_t GetPgmMonPath() const;
    void SetPgmMonPath(uint8_t path);
    uint8_t GetHSEnable() const;
    void SetHSEnable(uint8_t enable);
    // The alias's 50 characters (up to the first NUL); the setter cuts or pads.
    QString GetHMIAlias() const;
    void SetHMIAlias(const QString& alias);
    // Six bytes; a null pointer does nothing. adapter 0 or (any other) 1.
    void GetMacAddr(uint8_t* mac) const { GetMacAddrEx(0, mac); }
    void SetMacAddress(const uint8_t* mac) { SetMacAddressEx(0, mac); }
    void GetMacAddrEx(uint32_t adapter, uint8_t* mac) const;
    void SetMacAddressEx(uint32_t adapter, const uint8_t* mac);

    // Addresses: the value's top byte is the first octet; texts "%d.%d.%d.%d".
    void SetIP(uint32_t ip) { SetIPEx(0, ip); }
    void SetGateway(uint32_t ip) { SetGatewayEx(0, ip); }
    void SetSubnetMask(uint32_t ip) { SetSubnetMaskEx(0, ip); }
    void SetIPEx(uint32_t adapter, uint32_t ip);
    void SetGatewayEx(uint32_t adapter, uint32_t ip);
    void SetSubnetMaskEx(uint32_t adapter, uint32_t ip);
    void SetDNSEx(uint32_t adapter, uint32_t ip);
    QString GetIP(uint32_t adapter = 0) const;
    QString GetGateway() const { return GetGatewayEx(0); }
    QString GetSubnetMask() const { return GetSubnetMaskEx(0); }
    QString GetGatewayEx(uint32_t adapter) const;
    QString GetSubnetMaskEx(uint32_t adapter) const;
    QString GetDNSEx(uint32_t adapter) const;

    // The network settings between the record and the panel's adapters,
    // through the hardware wrapper (0 or false without one).
    int SyncEthRegistryToFile();
    bool SyncEthFileToRegistry();
    void RestoreEthernetConfig();

    // The record's bytes (for the settings pages and tests).
    std::span<const uint8_t, kRecordBytes> Record() const { return m_record; }

    // The current model's record, filled on first use.
    static const _HMI_SPEC* tGetHMISpec();
    // A model's record by ID, or null.
    static const _HMI_SPEC* tGetHMISpec(uint16_t id);

    // The driver IDs of the PLC connections from PLCDrvs.inf, one entry per
    // connection; at most ids.size() (and 16) entries are written.
    static void tGetPLDDrvIDs(std::span<uint32_t> ids);

    static void GetModelNameInfo(uint32_t& type, QString& name);
    static int GetOSVersion() { return 100; }
    static bool tIsEnableCursor() { return true; }
    static bool tIsEnableBar() { return t_bEnableBar; }
    static bool tIsEnableFvr() { return t_bEnableFvr; }
    static void CheckKeepAlive(uint32_t) {}

    // Ends the top-level dialog of that title with the result. This library
    // has no windows: the program's window layer installs the closer. With
    // none installed there is no such window, which counts as done.
    using MessageBoxCloser = std::function<bool(const QString& title, int result)>;
    static void SetMessageBoxCloser(MessageBoxCloser closer);
    static bool tCloseMessagebox(const QString& title, int result);

    // The project's device code decoders. The forms with `available` check the
    // bytes left and return 0 (nothing decoded, nothing allocated) when the
    // code does not fit; callers that walk a record use them. The forms
    // without it trust the caller to hold a whole code (9 bytes for size 255,
    // else 8).
    static uint32_t tMakeDeviceInfo(CDeviceInfo* info, const uint8_t* bytes, size_t available, int size);
    static uint32_t tMakeDeviceInfo(CDeviceInfo** info, const uint8_t* bytes, size_t available, int size);
    static uint32_t tMakeDeviceInfo(CDeviceInfo* info, const uint8_t* bytes, int size);
    static uint32_t tMakeDeviceInfo(CDeviceInfo** info, const uint8_t* bytes, int size);

    // Start values of every static back (model records included).
    static void ResetForTesting();

    static bool t_bEnableCursor;
    static bool t_bEnableBar;
    static bool t_bEnableFvr;
    static uint32_t t_dwModelType;
    static QString t_szModelName;
    static int t_nBuzzerTon;
    static int t_nBuzzerVol;
    static _HMI_SPEC m_spec;
    static std::map<uint16_t, _HMI_SPEC> m_mapHMISpec;

protected:
    void _InitData();
    // The fields of the current model's row (or, when none matches, of the
    // table's last line) into row, the header's names into header.
    static void _tParseSpecFile(uint32_t modelCode, QStringList& header, QStringList& row);
    static void _tParseSpecFile(std::map<uint16_t, _HMI_SPEC>& map);

private:
    uint32_t Field(size_t offset, size_t width) const;
    void SetField(size_t offset, size_t width, uint32_t value);
    void UpdateFlags();
    size_t AdapterOffset(uint32_t adapter, size_t first, size_t second) const { return adapter == 0 ? first : second; }
    QString AddressText(size_t offset) const;
    void SetAddress(size_t offset, uint32_t ip);

    std::array<uint8_t, kRecordBytes> m_record{};
};
