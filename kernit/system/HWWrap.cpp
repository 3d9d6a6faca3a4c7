/*
 * Binds the hardware library's entry points by name and forwards each operation to them. The
 * constructor runs Load, which fills m_entries and starts the library; when a required name is
 * missing or the start-up is refused, Release takes everything back, so the object exists but
 * holds no library. The operations go through Call, which answers 5 or 3 itself when there is
 * nothing to call. Release calls the library's cleanup before the module is given back, and the
 * destructor ends the same way.
 */
#include "kernit/system/HWWrap.h"

#include "kernit/system/ExplicitDllInfo.h"
#include "platform/DebugLog.h"

#include <QLibrary>

#include <algorithm>
#include <array>

kernit::SingletonSlot<CHWWrap> CHWWrap::t_pHWWrap;

namespace {

// Load stores each pointer under the index of its name, so the names must stand in the order of
// the Entry enum. The array size catches a name too many, but a name too few only leaves a null at
// the end.
constexpr std::array<const char*, CHWWrap::EntryCount> kEntryNames = {
    "HWStartup", "HWCleanup",
    "BUZ_Control", "BUZ_SetLevel", "RTC_Enable", "RTC_Message", "RTC_SetTime", "WTD_Enable",
    "ETC_Write", "ETC_Read", "SND_Config", "BGM_OSBackground", "BGM_BootBackground",
    "SRM_Allocate", "SRM_Release", "SRM_Read", "SRM_Write", "SRM_GetPointer",
    "NET_Enable", "NET_IsEnabled", "NET_SetNetwork", "NET_GetNetwork", "NET_SetMacAddr", "NET_GetMacAddr",
    "NET_EnableEx", "NET_IsEnabledEx", "NET_SetNetworkEx", "NET_GetNetworkEx", "NET_SetMacAddrEx",
    "NET_GetMacAddrEx",
    "SYS_GetModelInfo", "BLT_SetAutoOff", "BLT_GetAutoOff",
};

// Older boards have a single adapter: the adapter-indexed forms may be missing.
bool IsOptional(CHWWrap::Entry entry)
{
    // Depends on the six adapter-indexed entries standing together in the enum: an entry inserted
    // between the two ends becomes optional as well.
    return entry >= CHWWrap::NET_EnableEx && entry <= CHWWrap::NET_GetMacAddrEx;
}

const char16_t* Utf16(const QString& text)
{
    // The pointer belongs to the string and lasts only while the string lives unchanged. The
    // callers pass their own parameters, which outlive the library call.
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// Buffers of the size the library is promised, zeroed so that a call that
// never reached the library gives empty texts; read up to their first NUL.
struct NetworkTexts {
    char16_t ip[BK_NET_TEXT_UNITS] = {};
    char16_t subnet[BK_NET_TEXT_UNITS] = {};
    char16_t gateway[BK_NET_TEXT_UNITS] = {};
    char16_t dns[BK_NET_TEXT_UNITS] = {};

    static QString Read(const char16_t* buffer)
    {
        // When the library fills the whole buffer without a NUL, find returns the end, so the text
        // stops at BK_NET_TEXT_UNITS characters.
        const char16_t* end = std::find(buffer, buffer + BK_NET_TEXT_UNITS, u'\0');
        return QString::fromUtf16(buffer, end - buffer);
    }

    // Overwrites all four strings whatever the result: with no library the result is 5 and the
    // caller's earlier texts are replaced by empty ones.
    int Deliver(int result, QString& ipOut, QString& subnetOut, QString& gatewayOut, QString& dnsOut) const
    {
        ipOut = Read(ip);
        subnetOut = Read(subnet);
        gatewayOut = Read(gateway);
        dnsOut = Read(dns);
        return result;
    }
};

}  // namespace

const char* CHWWrap::EntryName(Entry entry)
{
    // EntryCount itself and values outside the enum give an empty text instead of an index past
    // the table.
    return entry >= 0 && entry < EntryCount ? kEntryNames[entry] : "";
}

CHWWrap* CHWWrap::Instance()
{
    return t_pHWWrap.Instance([] { return new CHWWrap; });
}

void CHWWrap::ResetForTesting()
{
    t_pHWWrap.ResetForTesting();
}

CHWWrap::CHWWrap()
{
    Load();
}

CHWWrap::~CHWWrap()
{
    Release();
    t_pHWWrap.Forget(this);
}

void CHWWrap::Load()
{
    m_library = CExplicitDllInfo::LoadModule(QStringLiteral("Boardkit.dll"));
    if (!m_library)
        return;
    bool complete = true;
    for (int i = 0; i < EntryCount; ++i) {
        const auto entry = static_cast<Entry>(i);
        m_entries[i] = reinterpret_cast<void*>(m_library->resolve(kEntryNames[i]));
        // A missing optional entry stays null and the loop goes on; its operation then answers 3
        // while the others work. The first missing required entry ends the search.
        if (!m_entries[i] && !IsOptional(entry)) {
            platform::DebugLog(QStringLiteral("Hardware library lacks %1").arg(QLatin1String(kEntryNames[i])));
            complete = false;
            break;
        }
    }
    if (complete) {
        // Runs only after every required name was found, so this pointer cannot be null. Only an
        // answer of 0 keeps the library.
        const int started = reinterpret_cast<PFN_HWStartup>(m_entries[HWStartup])();
        if (started == 0)
            return;
        platform::DebugLog(QStringLiteral("Hardware library start-up answered %1").arg(started));
    }
    // Reached after a missing entry or a refused start-up, so HWCleanup is called in both cases if
    // it was found.
    Release();
}

void CHWWrap::Release()
{
    if (!m_library)
        return;
    // Null when Load stopped early: if HWStartup is missing, the search ends before HWCleanup is
    // looked up.
    if (m_entries[HWCleanup])
        reinterpret_cast<PFN_HWCleanup>(m_entries[HWCleanup])();
    // The pointers lead into the library's code and must not outlast it. The move below leaves
    // m_library null, so a second Release returns at once and later operations answer 5.
    std::fill(std::begin(m_entries), std::end(m_entries), nullptr);
    CExplicitDllInfo::ReleaseModule(std::move(m_library));
}

// Here and in the operations below, the function type and the entry are paired by hand. The
// pointers are stored as void*, so the compiler cannot notice a type that belongs to another
// entry.
int CHWWrap::BUZControl(uint32_t a, uint32_t b) { return Call<PFN_BUZ_Control>(BUZ_Control, a, b); }
int CHWWrap::BUZSetLevel(uint32_t a, uint32_t b) { return Call<PFN_BUZ_SetLevel>(BUZ_SetLevel, a, b); }
int CHWWrap::RTCEnable(int enable) { return Call<PFN_RTC_Enable>(RTC_Enable, enable); }
int CHWWrap::RTCMessage(platform::WindowId window, uint32_t message)
{
    return Call<PFN_RTC_Message>(RTC_Message, window, message);
}
int CHWWrap::RTCSetTime(const platform::LocalTime* time) { return Call<PFN_RTC_SetTime>(RTC_SetTime, time); }
int CHWWrap::WTDEnable(int enable) { return Call<PFN_WTD_Enable>(WTD_Enable, enable); }
int CHWWrap::ETCWrite(ETC_PERIP peripheral, uint32_t value)
{
    return Call<PFN_ETC_Write>(ETC_Write, peripheral, value);
}
int CHWWrap::ETCRead(ETC_PERIP peripheral, uint32_t* value)
{
    return Call<PFN_ETC_Read>(ETC_Read, peripheral, value);
}
int CHWWrap::SNDConfig(int a, int b) { return Call<PFN_SND_Config>(SND_Config, a, b); }
int CHWWrap::BGMOSBackground(const QString& path, uint8_t mode)
{
    return Call<PFN_BGM_Background>(BGM_OSBackground, Utf16(path), mode);
}
int CHWWrap::BGMBootBackground(const QString& path, uint8_t mode)
{
    return Call<PFN_BGM_Background>(BGM_BootBackground, Utf16(path), mode);
}
int CHWWrap::SRMAllocate(uint32_t size, uint32_t* granted)
{
    return Call<PFN_SRM_Allocate>(SRM_Allocate, size, granted);
}
int CHWWrap::SRMRelease()
{
    // Repeats the checks of Call because its result is dropped below: 5 and 3 still reach the
    // caller, while the library's own answer is replaced by 0.
    if (!m_library)
        return kNoLibrary;
    if (!m_entries[SRM_Release])
        return kNoEntryPoint;
    Call<PFN_SRM_Release>(SRM_Release);
    return 0;
}
int CHWWrap::SRMRead(uint32_t offset, void* buffer, int length)
{
    return Call<PFN_SRM_Read>(SRM_Read, offset, buffer, length);
}
int CHWWrap::SRMWrite(uint32_t offset, const void* buffer, int length)
{
    return Call<PFN_SRM_Write>(SRM_Write, offset, buffer, length);
}
int CHWWrap::SRMGetPointer(uint32_t offset, void** pointer)
{
    return Call<PFN_SRM_GetPointer>(SRM_GetPointer, offset, pointer);
}
int CHWWrap::NETEnable(int enable) { return Call<PFN_NET_Enable>(NET_Enable, enable); }
int CHWWrap::NETIsEnabled(int* enabled) { return Call<PFN_NET_IsEnabled>(NET_IsEnabled, enabled); }
int CHWWrap::NETSetNetwork(uint32_t mask, const QString& ip, const QString& subnet, const QString& gateway,
                           const QString& dns)
{
    return Call<PFN_NET_SetNetwork>(NET_SetNetwork, mask, Utf16(ip), Utf16(subnet), Utf16(gateway), Utf16(dns));
}
int CHWWrap::NETGetNetwork(QString& ip, QString& subnet, QString& gateway, QString& dns)
{
    NetworkTexts texts;
    // Call takes its arguments by value, so the arrays arrive as pointers and the library writes
    // straight into texts.
    const int result = Call<PFN_NET_GetNetwork>(NET_GetNetwork, texts.ip, texts.subnet, texts.gateway, texts.dns);
    return texts.Deliver(result, ip, subnet, gateway, dns);
}
int CHWWrap::NETSetMacAddr(const uint8_t mac[BK_MAC_BYTES]) { return Call<PFN_NET_SetMacAddr>(NET_SetMacAddr, mac); }
int CHWWrap::NETGetMacAddr(uint8_t mac[BK_MAC_BYTES]) { return Call<PFN_NET_GetMacAddr>(NET_GetMacAddr, mac); }
int CHWWrap::NETEnableEx(uint32_t adapter, int enable)
{
    return Call<PFN_NET_EnableEx>(NET_EnableEx, adapter, enable);
}
int CHWWrap::NETIsEnabledEx(uint32_t adapter, int* enabled)
{
    return Call<PFN_NET_IsEnabledEx>(NET_IsEnabledEx, adapter, enabled);
}
int CHWWrap::NETSetNetworkEx(uint32_t adapter, uint32_t mask, const QString& ip, const QString& subnet,
                             const QString& gateway, const QString& dns)
{
    // Answers 3 on a library without the adapter-indexed forms, even though NETSetNetwork works
    // there.
    return Call<PFN_NET_SetNetworkEx>(NET_SetNetworkEx, adapter, mask, Utf16(ip), Utf16(subnet), Utf16(gateway),
                                      Utf16(dns));
}
int CHWWrap::NETGetNetworkEx(uint32_t adapter, QString& ip, QString& subnet, QString& gateway, QString& dns)
{
    NetworkTexts texts;
    const int result =
        Call<PFN_NET_GetNetworkEx>(NET_GetNetworkEx, adapter, texts.ip, texts.subnet, texts.gateway, texts.dns);
    return texts.Deliver(result, ip, subnet, gateway, dns);
}
int CHWWrap::NETSetMacAddrEx(uint32_t adapter, const uint8_t mac[BK_MAC_BYTES])
{
    return Call<PFN_NET_SetMacAddrEx>(NET_SetMacAddrEx, adapter, mac);
}
int CHWWrap::NETGetMacAddrEx(uint32_t adapter, uint8_t mac[BK_MAC_BYTES])
{
    return Call<PFN_NET_GetMacAddrEx>(NET_GetMacAddrEx, adapter, mac);
}
int CHWWrap::SYSGetModelInfo(_tagMODEL_INFO* info)
{
    const int result = Call<PFN_SYS_GetModelInfo>(SYS_GetModelInfo, info);
    // Comes after the call so that the library's own code is overwritten, and also applies when
    // the call answered 5 or 3. The other fields stay as the call left them.
    if (info)
        info->dwModelCode = kModelCode;
    return result;
}
int CHWWrap::BLTSetAutoOff(int on, uint32_t time) { return Call<PFN_BLT_SetAutoOff>(BLT_SetAutoOff, on, time); }
int CHWWrap::BLTGetAutoOff(int& on, uint32_t& time)
{
    // Without a library or entry point both variables keep the caller's values, unlike the texts
    // of NETGetNetwork, so the result must be checked first.
    return Call<PFN_BLT_GetAutoOff>(BLT_GetAutoOff, &on, &time);
}

void CHWWrap::ShowError(int code)
{
    // A result of 0 logs nothing; a missing entry point gives "Error Code : 3".
    if (code != 0)
        platform::DebugLog(QString::asprintf("Error Code : %d", code));
}
