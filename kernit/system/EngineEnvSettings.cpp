/*
 * Reads a fixed-layout settings record from disk, or creates it with defaults, and offers it
 * through named accessors and numbered items that work on the same bytes. Three of those bytes are
 * mirrored into static flags by UpdateFlags, after a load and after a numbered write to one of
 * them. The network methods move MAC and IP settings between the record and CHWWrap, asking the
 * model table whether there is a second adapter. That table is comma-separated text in a program
 * resource, parsed on lookup into statics guarded by SpecLock. A new instance holds only zeros
 * until ReadDataFromFile runs.
 */
#include "kernit/system/EngineEnvSettings.h"

#include "include/PathType.h"
#include "kernit/resources/AnsiText.h"
#include "kernit/system/HWWrap.h"
#include "kernit/files/IniEx.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/resources/ProgramResources.h"
#include "kernit/storage/StoredFile.h"
#include "kernit/files/TokenString.h"
#include "kernit/storage/WholeFile.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <mutex>

// These three mirror bytes of the record but are shared by all instances, so the last instance to
// run UpdateFlags decides them. Until then they keep the start values given here.
bool CEngineEnvSettings::t_bEnableCursor = false;
bool CEngineEnvSettings::t_bEnableBar = true;
bool CEngineEnvSettings::t_bEnableFvr = false;
uint32_t CEngineEnvSettings::t_dwModelType = 0;
QString CEngineEnvSettings::t_szModelName;
int CEngineEnvSettings::t_nBuzzerTon = 0;
int CEngineEnvSettings::t_nBuzzerVol = 0;
// ID 0 marks this record as not filled yet. Both tGetHMISpec overloads may fill it, under
// SpecLock.
_HMI_SPEC CEngineEnvSettings::m_spec;
std::map<uint16_t, _HMI_SPEC> CEngineEnvSettings::m_mapHMISpec;

namespace {

// Record layout (offsets in the 300 bytes of hmipc_conn.inf).
constexpr size_t kPort = 0;
constexpr size_t kBaud = 2;
constexpr size_t kContrast = 6;
constexpr size_t kMac0 = 10;
constexpr size_t kIp0 = 16;
constexpr size_t kGateway0 = 20;
constexpr size_t kMask0 = 24;
constexpr size_t kKeepAlive = 29;
// 50 UTF-16 units take bytes 33 to 132, so the field ends right before kPgmMonPath.
constexpr size_t kAlias = 33;
constexpr size_t kPgmMonPath = 133;
constexpr size_t kHSEnable = 134;
// This byte, kBarHidden and kFvrEnabled are also numbered items 2, 3 and 17, which is why
// SetEtcSettings refreshes the flags for those codes.
constexpr size_t kCursorHidden = 136;
constexpr size_t kBarHidden = 137;
// The same four bytes are numbered item 11. They hold octets in reading order, unlike the record's
// numbers, which SetField stores low byte first.
constexpr size_t kDns0 = 144;
constexpr size_t kFvrEnabled = 153;
constexpr size_t kIp1 = 185;
constexpr size_t kGateway1 = 189;
constexpr size_t kMask1 = 193;
constexpr size_t kDns1 = 197;
constexpr size_t kMac1 = 201;

// Place of a numbered item in the record. GetEtcSettings and SetEtcSettings copy by these values
// without another check against the record's size, so offset + width must stay within 300; the
// highest item, 40, ends at 214.
struct Item {
    uint16_t offset;
    uint8_t width;
};

// Numbered items 1 to 40 (index = code).
constexpr Item kItems[41] = {
    {0, 0},
    {135, 1}, {136, 1}, {137, 1}, {165, 12}, {138, 1}, {139, 1}, {140, 1}, {141, 1}, {142, 1}, {143, 1},
    {144, 4}, {148, 1}, {149, 1}, {150, 1}, {151, 1}, {152, 1}, {153, 1}, {154, 1}, {155, 1}, {156, 1},
    {157, 1}, {158, 1}, {159, 1}, {160, 1}, {161, 2}, {163, 1}, {164, 1}, {8, 1},   {6, 2},   {29, 4},
    {9, 1},   {177, 1}, {178, 2}, {180, 2}, {182, 1}, {184, 1}, {207, 1}, {208, 4}, {212, 1}, {213, 1},
};

// Item 5 can be written, but reading it gives 3 whatever the record holds.
constexpr uint32_t kItemStoredAsThree = 5;
// For this item and the next, a stored 0 counts as unset: the getter replaces it in the record
// before copying it out.
constexpr uint32_t kItemZeroReadsThree = 9;
constexpr uint32_t kItemZeroReads2148 = 34;
constexpr uint32_t kItemGestures = 40;

const QString kSettingsFile = QStringLiteral("hmipc_conn.inf");
// Rows with another number of fields are not accepted as model rows, so a change to the table's
// columns needs this number changed too.
constexpr int kColumnCount = 36;

// Puts the first octet in the top byte, the form SetAddress expects: 192, 168, 0, 2 gives
// 0xC0A80002.
uint32_t IpValue(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

// The hardware's model code: 0x2001 through the wrapper, 4 without one.
uint32_t HardwareModelCode()
{
    _tagMODEL_INFO info;
    if (CHWWrap* hw = CHWWrap::GetInstance())
        hw->SYSGetModelInfo(&info);
    return info.dwModelCode;
}

// The table's lines as wide text; empty when there is no table or it does
// not convert character for character.
QStringList TableLines()
{
    const QByteArray bytes = kernit::ProgramFileResource(RCS_HMI_SPEC);
    QString text;
    // A multi-byte character becomes fewer text units than it had bytes, so the text comes out
    // shorter and the whole table is refused.
    if (bytes.isEmpty() || !AnsiBytesToText(bytes, &text) || text.size() < bytes.size())
        return {};
    // A table that ends in a line break yields a last, empty string here; each parser drops it by
    // its own test.
    return text.split(QStringLiteral("\r\n"));
}

QStringList SplitFields(const QString& line)
{
    QStringList fields;
    kernit::XTokenString(line, QStringLiteral(","), fields, 0, 0, 0, 0, 1);
    return fields;
}

// The header's columns by name (trimmed, case folded), each name at its
// first place: worked out once for the table instead of once a field.
class Columns {
public:
    explicit Columns(const QStringList& header)
    {
        for (qsizetype at = 0; at < header.size(); ++at) {
            const QString name = header.at(at).trimmed().toCaseFolded();
            // QHash::insert would replace the earlier place, so the check is what lets the first
            // of two equal names win.
            if (!m_index.contains(name))
                m_index.insert(name, at);
        }
    }
    // The column's place, or -1 when the header lacks it.
    qsizetype Find(const char* column) const
    {
        const auto found = m_index.constFind(QString::fromLatin1(column).toCaseFolded());
        return found == m_index.cend() ? -1 : found.value();
    }

private:
    QHash<QString, qsizetype> m_index;
};

// Columns by name; a column the header lacks, or a short row, reads as empty.
class Row {
public:
    // Keeps references only: the columns and the fields must outlive the Row.
    Row(const Columns& columns, const QStringList& fields) : m_columns(columns), m_fields(fields) {}
    QString Text(const char* column) const
    {
        const qsizetype at = m_columns.Find(column);
        return at >= 0 && at < m_fields.size() ? m_fields.at(at).trimmed() : QString();
    }
    // Reads decimal and gives 0 for empty or non-numeric text. An ID column must therefore say
    // 8193 for model code 0x2001.
    uint32_t Number(const char* column) const { return Text(column).toUInt(); }
    // Only the lowest bit of the number counts: 1 and 3 set the flag, 0 and 2 do not.
    uint8_t Bit(const char* column, uint8_t bit) const { return (Number(column) & 1) ? bit : 0; }

private:
    const Columns& m_columns;
    const QStringList& m_fields;
};

// The columns both readers fill; `current` adds the memory sizes, the map's
// records the user-log flag instead.
_HMI_SPEC SpecFromRow(const Row& row, bool current)
{
    _HMI_SPEC spec;
    spec.ID = uint16_t(row.Number("ID"));
    spec.Series = uint16_t(row.Number("Series"));
    spec.ColorMode = row.Number("ColorMode");
    spec.SRAMSize = row.Number("SRAMSize");
    if (current) {
        spec.HSDeviceSize = row.Number("HSDeviceSize");
        spec.HKDeviceSize = row.Number("HKDeviceSize");
        spec.SRAMSizeLog = row.Number("SRAMSizeLog");
        spec.SRAMSizeRcp = row.Number("SRAMSizeRcp");
        spec.SRAMSizeAlr = row.Number("SRAMSizeAlr");
    }
    spec.FlashSizeUser = row.Number("FlashSizeUser");
    spec.DDBCache = row.Number("DDBCache");
    spec.DIBCache = row.Number("DIBCache");
    spec.USBCount = uint16_t(row.Number("USBCount"));
    spec.CFCount = uint16_t(row.Number("CFCount"));
    spec.SDCount = uint16_t(row.Number("SDCount"));
    spec.Enet = uint16_t(row.Number("Enet"));
    spec.ShMemSize = row.Number("ShMemSize");
    spec.flags = row.Bit("SoundIn", HMISPEC_SOUNDIN) | row.Bit("PIR", HMISPEC_PIR) |
                 row.Bit("Rs2325VVcc", HMISPEC_RS2325VVCC);
    if (!current)
        spec.flags |= row.Bit("UserLog", HMISPEC_USERLOG);
    spec.Rs232 = row.Text("Rs232");
    spec.Rs422 = row.Text("Rs422");
    spec.Rs485 = row.Text("Rs485");
    return spec;
}

// Guards m_spec and m_mapHMISpec. It is not recursive, so code that holds it must not call
// tGetHMISpec.
std::mutex& SpecLock()
{
    static std::mutex lock;
    return lock;
}

// A function-local static, so a closer can be installed even from another file's static
// initializer without depending on initialization order.
CEngineEnvSettings::MessageBoxCloser& Closer()
{
    static CEngineEnvSettings::MessageBoxCloser closer;
    return closer;
}

}  // namespace

CEngineEnvSettings::CEngineEnvSettings() = default;

// Widths other than 1 and 2 read four bytes, so a new width needs its own case.
uint32_t CEngineEnvSettings::Field(size_t offset, size_t width) const
{
    platform::ByteReader in(m_record.data(), m_record.size());
    in.Skip(offset);
    switch (width) {
    case 1: return in.ReadU8();
    case 2: return in.ReadU16();
    default: return in.ReadU32();
    }
}

// Stores the low byte first: port 2144 (0x0860) becomes 60 08. Bytes that would fall past the
// record's end are dropped without notice.
void CEngineEnvSettings::SetField(size_t offset, size_t width, uint32_t value)
{
    for (size_t i = 0; i < width && offset + i < m_record.size(); ++i)
        m_record[offset + i] = uint8_t(value >> (8 * i));
}

// Zeroes the record first, so whatever is not set below, such as the DNS addresses and the alias,
// starts as 0. It leaves the static flags alone; ReadDataFromFile updates them afterwards.
void CEngineEnvSettings::_InitData()
{
    m_record.fill(0);
    SetField(kPort, 2, 2144);
    SetField(kBaud, 4, 115200);
    SetField(kContrast, 2, 37119);
    SetField(8, 1, 1);
    const uint8_t mac0[] = {0x04, 0x03, 0x02, 0x01, 0x08, 0x07};
    const uint8_t mac1[] = {0x14, 0x13, 0x12, 0x11, 0x18, 0x17};
    SetMacAddressEx(0, mac0);
    SetMacAddressEx(1, mac1);
    SetIPEx(0, IpValue(192, 168, 0, 2));
    SetGatewayEx(0, IpValue(192, 168, 0, 1));
    SetSubnetMaskEx(0, IpValue(255, 255, 255, 0));
    SetField(kKeepAlive, 4, 1000);
    SetField(kPgmMonPath, 1, 3);
    SetField(138, 1, 3);
    SetField(142, 1, 3);
    // Thirteen consecutive one-byte items at offsets 148 to 160. The sixth value lands on
    // kFvrEnabled (153), so that flag starts off.
    const uint8_t items12to24[] = {8, 8, 1, 0, 8, 0, 2, 5, 0, 0, 0, 0, 0};
    std::copy(std::begin(items12to24), std::end(items12to24), m_record.begin() + 148);
    SetField(161, 2, 1);
    // Item 4 is 12 bytes wide, room for six UTF-16 units; these five leave the sixth as the zero
    // from the fill, which ends the text.
    const QString language = QStringLiteral("l.eng");
    for (qsizetype i = 0; i < language.size(); ++i)
        SetField(165 + size_t(i) * 2, 2, language.at(i).unicode());
    SetField(180, 2, 2148);
    SetIPEx(1, IpValue(192, 168, 1, 2));
    SetGatewayEx(1, IpValue(192, 168, 1, 1));
    SetSubnetMaskEx(1, IpValue(255, 255, 255, 0));
    SetField(208, 4, 5);
    SetField(213, 1, 1);
}

// The cursor and bar bytes are inverted: 0 means enabled and any other value disabled. The third
// flag needs exactly 1, so a 2 there reads as off.
void CEngineEnvSettings::UpdateFlags()
{
    t_bEnableCursor = m_record[kCursorHidden] == 0;
    t_bEnableBar = m_record[kBarHidden] == 0;
    t_bEnableFvr = m_record[kFvrEnabled] == 1;
}

// The defaults are used only when the file does not exist. With a short file on a new instance,
// the bytes it does not cover stay 0 rather than taking their defaults.
int CEngineEnvSettings::ReadDataFromFile()
{
    const QString path = CProductInfo::PathText(PATH_CONFIG) + kSettingsFile;
    if (!kernit::StoredFileExists(path)) {
        // Kept so that a failed save can put the old record back; the static flags are untouched
        // on that path as well.
        std::array<uint8_t, kRecordBytes> saved = m_record;
        _InitData();
        const QByteArray bytes(reinterpret_cast<const char*>(m_record.data()), qsizetype(m_record.size()));
        if (!kernit::SaveStoredFile(path, bytes)) {
            m_record = saved;
            return 0;
        }
    } else {
        QByteArray bytes;
        if (!ReadWholeFile(path, &bytes))
            return 0;
        // A shorter file leaves the rest of the record as it was; a longer one
        // gives only its first 300 bytes.
        platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
        in.ReadBytes(m_record.data(), std::min(in.Remaining(), m_record.size()));
        if (size_t(bytes.size()) != m_record.size())
            platform::DebugLog(QStringLiteral("hmipc_conn.inf holds %1 bytes, not %2")
                                   .arg(bytes.size())
                                   .arg(m_record.size()));
    }
    UpdateFlags();
    return 1;
}

size_t CEngineEnvSettings::EtcItemWidth(uint32_t code)
{
    return code >= 1 && code <= 40 ? kItems[code].width : 0;
}

// Not const, because reading item 9 or 34 can change the record. The bytes are copied in record
// order, so a two- or four-byte number arrives low byte first.
bool CEngineEnvSettings::GetEtcSettings(uint32_t code, void* out, size_t capacity)
{
    const size_t width = EtcItemWidth(code);
    if (width == 0 || out == nullptr || capacity < width)
        return false;
    const Item item = kItems[code];
    if (code == kItemStoredAsThree) {
        *static_cast<uint8_t*>(out) = 3;
        return true;
    }
    if (code == kItemZeroReadsThree && m_record[item.offset] == 0)
        m_record[item.offset] = 3;
    // For example, a stored 0 comes back as 2148 and stays 2148 in the record, so later reads and
    // Record() agree with what the caller got.
    if (code == kItemZeroReads2148 && Field(item.offset, 2) == 0)
        SetField(item.offset, 2, 2148);
    std::memcpy(out, m_record.data() + item.offset, width);
    return true;
}

// Values are stored without a range check. Item 40 is stored like the others but still returns
// false, so false for that code does not mean that the record is unchanged.
bool CEngineEnvSettings::SetEtcSettings(uint32_t code, const void* in, size_t capacity)
{
    const size_t width = EtcItemWidth(code);
    if (width == 0 || in == nullptr || capacity < width)
        return false;
    std::memcpy(m_record.data() + kItems[code].offset, in, width);
    if (code == 2 || code == 3 || code == 17)
        UpdateFlags();
    return code != kItemGestures;
}

uint16_t CEngineEnvSettings::GetTCPIPPort() const { return uint16_t(Field(kPort, 2)); }
void CEngineEnvSettings::SetTCPIPPort(uint16_t port) { SetField(kPort, 2, port); }
uint32_t CEngineEnvSettings::GetBaudrate() const { return Field(kBaud, 4); }
void CEngineEnvSettings::SetBaudrate(uint32_t baud) { SetField(kBaud, 4, baud); }
uint16_t CEngineEnvSettings::GetContrast() const { return uint16_t(Field(kContrast, 2)); }
void CEngineEnvSettings::SetContrast(uint16_t contrast) { SetField(kContrast, 2, contrast); }
uint32_t CEngineEnvSettings::GetKeepAliveVal() const { return Field(kKeepAlive, 4); }
void CEngineEnvSettings::SetKeepAlive(uint32_t value) { SetField(kKeepAlive, 4, value); }
uint8_t CEngineEnvSettings::GetPgmMonPath() const { return m_record[kPgmMonPath]; }
void CEngineEnvSettings::SetPgmMonPath(uint8_t path) { m_record[kPgmMonPath] = path; }
uint8_t CEngineEnvSettings::GetHSEnable() const { return m_record[kHSEnable]; }
void CEngineEnvSettings::SetHSEnable(uint8_t enable) { m_record[kHSEnable] = enable; }

// The reader is given just the alias's 100 bytes, so an alias without a NUL cannot run on into the
// fields behind it.
QString CEngineEnvSettings::GetHMIAlias() const
{
    platform::ByteReader in(m_record.data() + kAlias, kAliasChars * 2);
    return in.ReadUtf16Field(kAliasChars);
}

// Writes all 50 units each time, so nothing of a longer earlier alias remains. An alias of 50 or
// more characters fills the field and leaves no NUL.
void CEngineEnvSettings::SetHMIAlias(const QString& alias)
{
    for (size_t i = 0; i < kAliasChars; ++i)
        SetField(kAlias + i * 2, 2, qsizetype(i) < alias.size() ? alias.at(qsizetype(i)).unicode() : 0);
}

void CEngineEnvSettings::GetMacAddrEx(uint32_t adapter, uint8_t* mac) const
{
    if (mac)
        std::copy_n(m_record.begin() + AdapterOffset(adapter, kMac0, kMac1), kMacBytes, mac);
}

void CEngineEnvSettings::SetMacAddressEx(uint32_t adapter, const uint8_t* mac)
{
    if (mac)
        std::copy_n(mac, kMacBytes, m_record.begin() + AdapterOffset(adapter, kMac0, kMac1));
}

// Writes the top byte first, the reverse of SetField: 0xC0A80002 is stored as C0 A8 00 02.
// AddressText depends on this order to print 192.168.0.2.
void CEngineEnvSettings::SetAddress(size_t offset, uint32_t ip)
{
    for (size_t i = 0; i < 4; ++i)
        m_record[offset + i] = uint8_t(ip >> (24 - 8 * i));
}

QString CEngineEnvSettings::AddressText(size_t offset) const
{
    return QString::asprintf("%d.%d.%d.%d", m_record[offset], m_record[offset + 1], m_record[offset + 2],
                             m_record[offset + 3]);
}

void CEngineEnvSettings::SetIPEx(uint32_t adapter, uint32_t ip) { SetAddress(AdapterOffset(adapter, kIp0, kIp1), ip); }
void CEngineEnvSettings::SetGatewayEx(uint32_t adapter, uint32_t ip)
{
    SetAddress(AdapterOffset(adapter, kGateway0, kGateway1), ip);
}
void CEngineEnvSettings::SetSubnetMaskEx(uint32_t adapter, uint32_t ip)
{
    SetAddress(AdapterOffset(adapter, kMask0, kMask1), ip);
}
void CEngineEnvSettings::SetDNSEx(uint32_t adapter, uint32_t ip) { SetAddress(AdapterOffset(adapter, kDns0, kDns1), ip); }
QString CEngineEnvSettings::GetIP(uint32_t adapter) const { return AddressText(AdapterOffset(adapter, kIp0, kIp1)); }
QString CEngineEnvSettings::GetGatewayEx(uint32_t adapter) const
{
    return AddressText(AdapterOffset(adapter, kGateway0, kGateway1));
}
QString CEngineEnvSettings::GetSubnetMaskEx(uint32_t adapter) const
{
    return AddressText(AdapterOffset(adapter, kMask0, kMask1));
}
QString CEngineEnvSettings::GetDNSEx(uint32_t adapter) const { return AddressText(AdapterOffset(adapter, kDns0, kDns1)); }

namespace {

// "a.b.c.d" as the record's value (top byte first); false for another text.
bool ParseDotted(const QString& text, uint32_t& value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint32_t octet = part.trimmed().toUInt(&ok);
        if (!ok || octet > 255)
            return false;
        value = value << 8 | octet;
    }
    return true;
}

// Takes SpecLock through tGetHMISpec and may parse the table. Without a table Enet is 0 and the
// panel counts as having one port.
bool TwoPortModel()
{
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    return spec && spec->Enet > 1;
}

}  // namespace

// Copies the adapters' settings into the record. One readable MAC is enough to go on to the
// addresses; with none it stops and the record is unchanged. The final result is SaveToFile's 0,
// the same as on the early exits, so success shows in the record and not in the return value.
int CEngineEnvSettings::SyncEthRegistryToFile()
{
    CHWWrap* hw = CHWWrap::GetInstance();
    if (!hw)
        return 0;
    const bool twoPorts = TwoPortModel();
    bool anyMac = false;
    uint8_t mac[kMacBytes] = {};
    if (hw->NETGetMacAddr(mac) == 0) {
        SetMacAddressEx(0, mac);
        anyMac = true;
    }
    if (twoPorts && hw->NETGetMacAddrEx(1, mac) == 0) {
        SetMacAddressEx(1, mac);
        anyMac = true;
    }
    if (!anyMac)
        return 0;
    for (uint32_t adapter = 0; adapter < (twoPorts ? 2u : 1u); ++adapter) {
        QString ip, mask, gateway, dns;
        const int result = adapter == 0 ? hw->NETGetNetwork(ip, mask, gateway, dns)
                                        : hw->NETGetNetworkEx(adapter, ip, mask, gateway, dns);
        // All four texts are parsed before any is stored, so an adapter's addresses change
        // together or not at all. If adapter 1 fails, the values already stored for adapter 0
        // stay, as do the MACs.
        uint32_t values[4] = {};
        if (result != 0 || !ParseDotted(ip, values[0]) || !ParseDotted(mask, values[1]) ||
            !ParseDotted(gateway, values[2]) || !ParseDotted(dns, values[3]))
            return 0;
        SetIPEx(adapter, values[0]);
        SetSubnetMaskEx(adapter, values[1]);
        SetGatewayEx(adapter, values[2]);
        SetDNSEx(adapter, values[3]);
    }
    return SaveToFile();
}

// Sends the record's settings to the adapters, MACs first. If a MAC is refused, no addresses are
// sent.
bool CEngineEnvSettings::SyncEthFileToRegistry()
{
    CHWWrap* hw = CHWWrap::GetInstance();
    if (!hw)
        return false;
    const bool twoPorts = TwoPortModel();
    uint8_t mac[kMacBytes] = {};
    GetMacAddrEx(0, mac);
    int result = hw->NETSetMacAddr(mac);
    if (result == 0 && twoPorts) {
        GetMacAddrEx(1, mac);
        result = hw->NETSetMacAddrEx(1, mac);
    }
    if (result != 0)
        return false;
    constexpr uint32_t kAllFour = 15;
    result = hw->NETSetNetwork(kAllFour, GetIP(0), GetSubnetMaskEx(0), GetGatewayEx(0), GetDNSEx(0));
    if (twoPorts)
        result = hw->NETSetNetworkEx(1, kAllFour, GetIP(1), GetSubnetMaskEx(1), GetGatewayEx(1), GetDNSEx(1));
    return result == 0;
}

// Decides which side wins at startup of the settings: the adapter when the file is new or holds no
// MAC, the record when its MAC differs from the adapter's.
void CEngineEnvSettings::RestoreEthernetConfig()
{
    const QString path = CProductInfo::PathText(PATH_CONFIG) + kSettingsFile;
    // Must be asked before ReadDataFromFile, which creates a missing file and would make every
    // start look like one with saved settings.
    const bool existed = kernit::StoredFileExists(path);
    if (!ReadDataFromFile())
        return;
    CHWWrap* hw = CHWWrap::GetInstance();
    if (!existed) {
        if (hw)
            hw->ETCWrite(ETC_PERIP(103), 10);
        SyncEthRegistryToFile();
        return;
    }
    uint8_t mac[kMacBytes] = {};
    GetMacAddrEx(0, mac);
    // An all-zero MAC means the record was never given an adapter's settings, so they are fetched
    // now.
    if (std::all_of(std::begin(mac), std::end(mac), [](uint8_t b) { return b == 0; }))
        SyncEthRegistryToFile();
    uint8_t adapterMac[kMacBytes] = {};
    if (hw && hw->NETGetMacAddr(adapterMac) == 0) {
        // Read again because the sync above may have just replaced the record's MAC. In that case
        // both sides now match and nothing is sent back to the adapter.
        GetMacAddrEx(0, mac);
        if (!std::equal(std::begin(mac), std::end(mac), std::begin(adapterMac)))
            SyncEthFileToRegistry();
    }
}

// Returns at the first matching row. Otherwise row keeps the last line visited, whatever its field
// count, or the header itself when no line follows it. Without a table both lists end up empty.
void CEngineEnvSettings::_tParseSpecFile(uint32_t modelCode, QStringList& header, QStringList& row)
{
    header.clear();
    row.clear();
    const QStringList lines = TableLines();
    if (lines.isEmpty())
        return;
    header = SplitFields(lines.first());
    row = header;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A line of at most one character ends the table here, while the map overload skips such a
        // line and reads on.
        if (lines.at(i).size() <= 1)
            break;
        row = SplitFields(lines.at(i));
        // The ID is taken from the first field rather than looked up by name, so ID must stay the
        // first column. A repeated header line is excluded because its "ID" would convert to 0 and
        // match a model code of 0.
        if (row.size() == kColumnCount && row.first().compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 &&
            row.first().trimmed().toUInt() == modelCode)
            return;
    }
}

// Reads every line with the right number of fields. When two rows share an ID the later one wins,
// whereas the search for a single model stops at the first.
void CEngineEnvSettings::_tParseSpecFile(std::map<uint16_t, _HMI_SPEC>& map)
{
    const QStringList lines = TableLines();
    if (lines.isEmpty())
        return;
    const Columns columns(SplitFields(lines.first()));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = SplitFields(lines.at(i));
        if (fields.size() != kColumnCount)
            continue;
        const _HMI_SPEC spec = SpecFromRow(Row(columns, fields), false);
        map[spec.ID] = spec;
    }
}

// Never null: without a table the caller gets a record of zeros, and since its ID stays 0 the next
// call tries the table again. The pointer refers to the static itself, so it outlives the lock.
const _HMI_SPEC* CEngineEnvSettings::tGetHMISpec()
{
    std::lock_guard lock(SpecLock());
    if (m_spec.ID != 0)
        return &m_spec;
    QStringList header, row;
    _tParseSpecFile(HardwareModelCode(), header, row);
    if (!row.isEmpty()) {
        const Columns columns(header);
        m_spec = SpecFromRow(Row(columns, row), true);
    }
    return &m_spec;
}

// Parses the whole table when the map is empty and then answers from the map. The returned pointer
// stays good until ResetForTesting clears the map.
const _HMI_SPEC* CEngineEnvSettings::tGetHMISpec(uint16_t id)
{
    std::lock_guard lock(SpecLock());
    if (m_mapHMISpec.empty()) {
        _tParseSpecFile(m_mapHMISpec);
        const uint32_t code = HardwareModelCode();
        // A code above 0xFFFF is left out because the cast below would cut it to another model's
        // ID: 0x12001 would look up 0x2001. A record that is already filled is not replaced.
        if (m_spec.ID == 0 && code <= 0xFFFF) {
            const auto found = m_mapHMISpec.find(uint16_t(code));
            if (found != m_mapHMISpec.end())
                m_spec = found->second;
        }
    }
    const auto it = m_mapHMISpec.find(id);
    return it == m_mapHMISpec.end() ? nullptr : &it->second;
}

// Entries without a usable ID keep what the caller put there, so the caller should preset ids.
// With no file, nothing is written.
void CEngineEnvSettings::tGetPLDDrvIDs(std::span<uint32_t> ids)
{
    const QString path = CProductInfo::PathText(PATH_PLCDRVS) + QStringLiteral("PLCDrvs.inf");
    if (!kernit::StoredFileExists(path))
        return;
    CIniEx ini(4);
    ini.Open(path, 1, 1, 1, 0);
    const size_t count = std::min<size_t>(ids.size(), DEV_MAX_CONNECTIONS);
    for (size_t n = 0; n < count; ++n) {
        const QString value =
            ini.GetValue(QString::asprintf("Driver%d", int(n)), QStringLiteral("DriverID"), QString());
        // The first missing driver ends the list, so drivers must be numbered from 0 without gaps.
        // Text that is not hexadecimal only skips its own entry.
        if (value.isEmpty())
            break;
        bool ok = false;
        // The text is hexadecimal: "10" gives 16.
        const uint32_t id = value.toUInt(&ok, 16);
        if (ok)
            ids[n] = id;
    }
}

// A model type of 0 means none was set; the caller then gets kNoModelType and a fixed name, and
// t_szModelName is ignored.
void CEngineEnvSettings::GetModelNameInfo(uint32_t& type, QString& name)
{
    if (t_dwModelType == 0) {
        type = kNoModelType;
        name = QStringLiteral("Unknown Model");
        return;
    }
    type = t_dwModelType;
    name = t_szModelName;
}

void CEngineEnvSettings::SetMessageBoxCloser(MessageBoxCloser closer) { Closer() = std::move(closer); }

bool CEngineEnvSettings::tCloseMessagebox(const QString& title, int result)
{
    const MessageBoxCloser& closer = Closer();
    // Calling an empty std::function throws, so the test is needed as well as giving the default
    // answer.
    return closer ? closer(title, result) : true;
}

uint32_t CEngineEnvSettings::tMakeDeviceInfo(CDeviceInfo* info, const uint8_t* bytes, size_t available, int size)
{
    if (!info || !bytes)
        return 0;
    return DecodeDeviceCode(bytes, available, *info, size);
}

// On success the caller owns the new object and must delete it. Decoding goes to a local first, so
// a failed decode allocates nothing and leaves the caller's pointer null.
uint32_t CEngineEnvSettings::tMakeDeviceInfo(CDeviceInfo** info, const uint8_t* bytes, size_t available, int size)
{
    if (!info)
        return 0;
    *info = nullptr;
    CDeviceInfo decoded;
    const uint32_t used = bytes ? DecodeDeviceCode(bytes, available, decoded, size) : 0;
    if (used != 0)
        *info = new CDeviceInfo(decoded);
    return used;
}

uint32_t CEngineEnvSettings::tMakeDeviceInfo(CDeviceInfo* info, const uint8_t* bytes, int size)
{
    return tMakeDeviceInfo(info, bytes, size == 255 ? 9u : 8u, size);
}

uint32_t CEngineEnvSettings::tMakeDeviceInfo(CDeviceInfo** info, const uint8_t* bytes, int size)
{
    return tMakeDeviceInfo(info, bytes, size == 255 ? 9u : 8u, size);
}

// Clearing the map destroys its records, so pointers from tGetHMISpec(id) must not be used
// afterwards. Records held by existing instances are not touched.
void CEngineEnvSettings::ResetForTesting()
{
    std::lock_guard lock(SpecLock());
    t_bEnableCursor = false;
    t_bEnableBar = true;
    t_bEnableFvr = false;
    t_dwModelType = 0;
    t_szModelName.clear();
    t_nBuzzerTon = 0;
    t_nBuzzerVol = 0;
    m_spec = _HMI_SPEC();
    m_mapHMISpec.clear();
    Closer() = nullptr;
}
