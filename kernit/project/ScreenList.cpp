/*
 * Loads the project's screen files and monitor lists into memory and answers lookups by screen id,
 * script key and display. Init drives the loading: each screen file is parsed into temporary
 * records that join m_screens only once the whole file has been read, then the script device lists
 * are stored, and last the screen monitor records merge those lists and hand the devices to the
 * screens. That order matters, because each stage looks up what the earlier one stored. m_screens
 * owns the screens while m_screenIds holds the same ids in ascending order, which is what listing
 * and next/previous stepping rely on.
 */
#include "kernit/project/ScreenList.h"

#include "include/PathType.h"
#include "kernit/project/DeviceCodeReader.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/project/ScrScriptInfo.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/storage/WholeFile.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <atomic>

kernit::SingletonSlot<CScreenList> CScreenList::t_pScreenList;

namespace {

// Not looked up as a screen: a monitor record with this id is spread over the base screens by
// ApplyScreenMonitorDevs.
constexpr uint32_t kHWSwitchScreenId = MakeScreenId(SCREEN_TYPE_HWSWITCH, 0xFFFF);
// Number (2 bytes) and body length (4 bytes), the least a screen record can occupy.
constexpr size_t kScreenRecordHead = 6;
// Order, one skipped byte, trigger and a 2-byte script id; a timer value or trigger device makes a
// binding longer.
constexpr size_t kBindingMinimum = 5;
constexpr size_t kMonitorCountOffset = 6;
constexpr size_t kMonitorRecords = 12;
constexpr size_t kMonitorDeviceCode = 9;
// Type (1 byte), then screen number, device count and script count (2 bytes each).
constexpr size_t kScreenMonitorHead = 7;
constexpr uint16_t kMaxMonitorDeviceSize = 4;

enum ScreenFlag : uint8_t {
    kStartScript = 0x01,
    kEndScript = 0x02,
    kShowFlowAlarm = 0x04,
    kScriptBindings = 0x08,
    kTitle = 0x10,
};

// The file codes that bring screens: their high byte is the screens' type.
bool AcceptedFileCode(uint16_t code)
{
    // The low byte must be zero: 0x1100 passes and gives type 0x11, while 0x1101 is refused.
    if (code & 0xFF)
        return false;
    const uint16_t type = code >> 8;
    return (type >= SCREEN_TYPE_SUB && type <= SCREEN_TYPE_BASE) || (type >= 0x10 && type <= 0x1F);
}

// Returns false in every case, so a parser can log and refuse in a single return statement.
bool RunsPast(const QString& file, const char* what, size_t index)
{
    platform::DebugLog(QStringLiteral("%1: %2 %3 runs past the end of the file; the file is refused")
                           .arg(file, QLatin1String(what))
                           .arg(index));
    return false;
}

std::span<const uint8_t> AsBytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// Leaves the reader at the first record of a monitor list; false when the
// file is too short for its head.
bool OpenMonitorFile(std::span<const uint8_t> file, const QString& name, platform::ByteReader& in, uint16_t& count)
{
    in = platform::ByteReader(file);
    // The count and the first record are reached by absolute position; the bytes between them are
    // not read.
    in.Seek(kMonitorCountOffset);
    count = in.ReadU16();
    in.Seek(kMonitorRecords);
    return in.Ok() || RunsPast(name, "head", 0);
}

QString DataFile(const char* name)
{
    // No separator is added, so the folder text has to end with one.
    return CProductInfo::PathText(PATH_PRJSAVE) + QLatin1String(name);
}

}  // namespace

// One screen record as read, before it joins the list.
struct CScreenList::ParsedScreen {
    uint16_t number = 0;
    uint32_t offset = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t includeHMF = 0;
    uint8_t bgColorYN = 0;
    uint8_t bkImgType = 0;
    uint8_t flags = 0;
    uint16_t startScript = 0;
    uint16_t endScript = 0;
    uint8_t colorMode = 0;
    uint32_t color1 = 0;
    uint32_t color2 = 0;
    uint32_t bkImgId = 0;
    uint8_t titleOpt = 0;
    QByteArray titleData;
    // Owned here until a screen accepts them; when the file is refused they are freed with the
    // record.
    std::vector<std::unique_ptr<CScrScriptInfo>> scripts;
};

// One screen monitor record: the screen and its devices, in key order.
struct CScreenList::MonitorRecord {
    uint32_t screenId = 0;
    // Keyed by device key, so a device named by the screen and again by its scripts is held once,
    // and the first entry stays.
    std::map<uint64_t, CDeviceInfo> devices;
};

CScreenList* CScreenList::Instance()
{
    // The constructor is private; the lambda may call it because it stands inside a member
    // function.
    return t_pScreenList.Instance([] { return new CScreenList; });
}

void CScreenList::ResetForTesting()
{
    t_pScreenList.ResetForTesting();
}

CScreenList::~CScreenList()
{
    // No waiter stays blocked on a list that is gone.
    m_switchScreen.Set();
    // InsertDisplayInfo copied these pointers along with the record, which made the list their
    // owner.
    for (auto& [id, display] : m_displays) {
        delete display.screenChangeDev;
        delete display.screenNumberDev;
    }
    t_pScreenList.Forget(this);
}

void CScreenList::Init()
{
    m_gotoBaseCount = 0;
    m_region.reset();
    for (QByteArray* buffer : {&m_baseFile, &m_winFile, &m_subFile, &m_globalFile, &m_hwSwitchFile})
        buffer->clear();
    // Screens have to exist before the monitor files are read, since a monitor record for an
    // unknown screen is dropped. Among the screen files the order also decides duplicates: the
    // file loaded first keeps the id.
    LoadScreenFile(DataFile("defaultscreen.dat"), m_baseFile);
    LoadScreenFile(DataFile("windowscreen.dat"), m_winFile);
    LoadScreenFile(DataFile("subscreen.dat"), m_subFile);
    LoadScreenFile(DataFile("globalscreen.dat"), m_globalFile);
    LoadScreenFile(DataFile("hwswitch.dat"), m_hwSwitchFile);
    LoadExtScreenFile();
    // The screen monitor list takes in the script lists, so they come first.
    LoadScriptMonitorFile(DataFile("scriptmonlist.dat"));
    LoadScreenMonitorFile(DataFile("screenmonlist.dat"));
    m_switchScreen.Set();
}

// Returns the number of bytes kept in the buffer, 0 for an unreadable or empty file. The bytes
// stay even when no screen could be parsed from them, so a nonzero result does not mean that
// screens were added.
uint32_t CScreenList::LoadScreenFile(const QString& path, QByteArray& buffer)
{
    buffer.clear();
    if (!ReadWholeFile(path, &buffer))
        return 0;
    if (!buffer.isEmpty()) {
        if (!ParseScreenInfo(AsBytes(buffer)))
            platform::DebugLog(QStringLiteral("%1 brings no screens").arg(path));
    }
    return static_cast<uint32_t>(buffer.size());
}

void CScreenList::LoadExtScreenFile()
{
    // Slot 0 is a placeholder that lets the file index 1 to 4 address the array directly.
    m_extFiles[0].clear();
    // Index 1 reads "17extscreen.dat" and index 4 reads "20extscreen.dat".
    for (int i = 1; i <= kExtScreenFiles; ++i) {
        // "%s%d%s": the data folder, 16 + i, "extscreen.dat".
        const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QString::number(16 + i) + QStringLiteral("extscreen.dat");
        LoadScreenFile(path, m_extFiles[i]);
    }
}

// Null for an index outside 1 to 4 as well as for a file that is absent or empty.
const uint8_t* CScreenList::GetExtScreenData(uint8_t index) const
{
    return index >= 1 && index <= kExtScreenFiles ? Data(m_extFiles[index]) : nullptr;
}

// Works in two passes: all records are parsed into a local vector first, and only then do screens
// get created. A bad record in the middle therefore leaves m_screens as it was. A file with a
// count of zero still succeeds.
bool CScreenList::ParseScreenInfo(std::span<const uint8_t> file)
{
    platform::ByteReader in(file);
    const uint16_t code = in.ReadU16();
    in.Skip(4);
    const uint16_t count = in.ReadU16();
    if (!in.Ok() || !AcceptedFileCode(code))
        return false;
    const uint8_t type = static_cast<uint8_t>(code >> 8);
    // Checked before the vector is sized, so a false count cannot cause a large allocation: 100
    // records need at least 600 bytes left.
    if (!in.NeedItems(count, kScreenRecordHead))
        return RunsPast(QStringLiteral("screen file"), "screen count", count);

    std::vector<ParsedScreen> screens(count);
    for (size_t i = 0; i < count; ++i) {
        if (!ParseScreen(in, screens[i]))
            return RunsPast(QStringLiteral("screen file"), "screen record", i);
    }
    for (ParsedScreen& parsed : screens) {
        CScreenInfo* screen = AddScreenInfoObj(type, parsed.number);
        if (!screen)
            continue;  // the first screen of an id stays
        screen->SetOffset(parsed.offset);
        screen->SetWidth(parsed.width);
        screen->SetHeight(parsed.height);
        screen->SetIncludeHMF(parsed.includeHMF);
        screen->SetBGColorYN(parsed.bgColorYN);
        screen->SetBGColor(parsed.colorMode, parsed.color1, parsed.color2);
        screen->SetBKImgType(parsed.bkImgType);
        screen->SetBKImgID(parsed.bkImgId);
        screen->SetTitleInfo((parsed.flags & kTitle) != 0, parsed.titleOpt, std::move(parsed.titleData));
        screen->SetStartScriptID(parsed.startScript);
        screen->SetEndScriptID(parsed.endScript);
        screen->SetShowFlowAlarm((parsed.flags & kShowFlowAlarm) != 0);
        for (auto& script : parsed.scripts) {
            // The screen takes the pointer only when the insert succeeds; a refused binding stays
            // with the unique_ptr and is freed with its record.
            if (screen->InsertScrScriptInfo(script.get()))
                script.release();
        }
    }
    return true;
}

// Reads one record whose layout depends on its own flags: optional fields take no bytes when their
// flag is off, so the reads must keep exactly this order.
bool CScreenList::ParseScreen(platform::ByteReader& in, ParsedScreen& screen)
{
    screen.number = in.ReadU16();
    const uint32_t length = in.ReadU32();
    // Position within the whole file, needed below to turn a position in the body into a file
    // offset.
    const size_t bodyStart = in.Pos();
    const auto body = in.Take(length);
    if (!in.Ok())
        return false;
    // A separate reader over the body keeps the fields from running into the next record, and the
    // outer reader already stands at that record whatever is left unread here.
    platform::ByteReader rec(body);
    screen.includeHMF = rec.ReadU8();
    screen.bgColorYN = rec.ReadU8();
    screen.bkImgType = rec.ReadU8();
    screen.flags = rec.ReadU8();
    if (screen.flags & kStartScript)
        screen.startScript = rec.ReadU16();
    if (screen.flags & kEndScript)
        screen.endScript = rec.ReadU16();
    if (screen.flags & kScriptBindings) {
        const uint16_t bindings = rec.ReadU16();
        rec.Skip(2);
        // Only a lower bound, as a binding may be longer; the Ok() check inside the loop catches
        // the rest.
        if (!rec.NeedItems(bindings, kBindingMinimum))
            return false;
        for (int i = 0; i < bindings; ++i) {
            const uint8_t order = rec.ReadU8();
            rec.Skip(1);
            const uint8_t trigger = rec.ReadU8();
            uint32_t timer = 0;
            std::unique_ptr<CDeviceInfo> device;
            // The trigger decides what stands before the script id: a 4-byte timer, a device code,
            // or nothing. A timer binding thus takes 9 bytes instead of 5.
            if (CScrScriptInfo::HasTimerValue(trigger))
                timer = rec.ReadU32();
            else if (CScrScriptInfo::HasTriggerDevice(trigger))
                device = TakeDeviceCode(rec, 1, true);
            const uint16_t scriptId = rec.ReadU16();
            // Tested before the binding is built, so none is made from a half-read record.
            if (!rec.Ok())
                return false;
            screen.scripts.push_back(std::make_unique<CScrScriptInfo>(order, trigger, device.release(), timer, scriptId));
        }
    }
    if (screen.bgColorYN) {
        screen.colorMode = rec.ReadU8();
        screen.color1 = rec.ReadU32();
        screen.color2 = rec.ReadU32();
    }
    // Both 0 and 0xFF mean that no image id follows; the id then stays 0.
    if (screen.bkImgType != 0 && screen.bkImgType != 0xFF)
        screen.bkImgId = rec.ReadU32();
    if (screen.flags & kTitle) {
        screen.titleOpt = rec.ReadU8();
        const auto title = rec.Take(rec.ReadU16());
        // Copies the title, so it does not depend on the file buffer afterwards.
        screen.titleData = QByteArray(reinterpret_cast<const char*>(title.data()), qsizetype(title.size()));
    }
    rec.Skip(4);
    screen.width = rec.ReadU16();
    screen.height = rec.ReadU16();
    // File offset of the first byte after the height. For the first record the body starts at 14
    // (8 bytes of file head, 6 of record head); with no optional fields 12 body bytes are read,
    // which gives 26.
    screen.offset = static_cast<uint32_t>(bodyStart + rec.Pos());
    return rec.Ok();
}

// Returns null when the id is already present, leaving the existing screen untouched. Otherwise
// the returned pointer is borrowed: m_screens owns the screen.
CScreenInfo* CScreenList::AddScreenInfoObj(uint8_t type, uint16_t number)
{
    const uint32_t id = MakeScreenId(type, number);
    if (m_screens.count(id))
        return nullptr;
    auto screen = std::make_unique<CScreenInfo>();
    screen->SetScreenType(type);
    CScreenInfo* result = screen.get();
    m_screens.emplace(id, std::move(screen));
    // Each id added to the map must also enter the sorted vector, or listing and stepping would
    // miss the screen.
    ArrangeScreenNo(id);
    return result;
}

// Inserts at the sorted position without testing for duplicates; the caller has already done that.
// With the type in the upper 16 bits, ascending order keeps the screens of one type together,
// sorted by number: type 0x10, number 3 is 0x00100003.
void CScreenList::ArrangeScreenNo(uint32_t screenId)
{
    m_screenIds.insert(std::lower_bound(m_screenIds.begin(), m_screenIds.end(), screenId), screenId);
}

CScreenInfo* CScreenList::GetScreenInfoObj(uint32_t screenId) const
{
    const auto it = m_screens.find(screenId);
    return it == m_screens.end() ? nullptr : it->second.get();
}

// Appends in ascending order and does not clear what the caller's vector already holds.
void CScreenList::GetScreenList(uint8_t type, std::vector<uint32_t>& numbers) const
{
    for (uint32_t id : m_screenIds) {
        if ((id >> 16) == type)
            numbers.push_back(id & 0xFFFF);
    }
}

// Only the sign of step counts. Returns 0 when the screen is unknown or has no neighbour of its
// type: with numbers 1, 5 and 9, stepping forward from 5 gives 9 and from 9 gives 0.
uint32_t CScreenList::StepScreenNo(uint8_t type, uint16_t number, int step) const
{
    const uint32_t id = MakeScreenId(type, number);
    auto it = std::lower_bound(m_screenIds.begin(), m_screenIds.end(), id);
    if (it == m_screenIds.end() || *it != id)
        return 0;
    if (step > 0) {
        if (++it == m_screenIds.end())
            return 0;
    } else {
        // Must be tested before the decrement, as moving back from begin() is undefined.
        if (it == m_screenIds.begin())
            return 0;
        --it;
    }
    // The neighbour in the vector may already belong to another type, which counts as the end.
    return (*it >> 16) == type ? (*it & 0xFFFF) : 0;
}

uint32_t CScreenList::GetNextScreenNo(uint8_t type, uint8_t typeBits, uint16_t number) const
{
    // The two parts are combined into one type byte, for example 0x10 and 0x02 into 0x12.
    return StepScreenNo(type | typeBits, number, 1);
}

uint32_t CScreenList::GetPrevScreenNo(uint8_t type, uint8_t typeBits, uint16_t number) const
{
    return StepScreenNo(type | typeBits, number, -1);
}

void CScreenList::LoadScriptMonitorFile(const QString& path)
{
    QByteArray bytes;
    if (ReadWholeFile(path, &bytes))
        ParseScriptMonitorFile(AsBytes(bytes), path);
}

void CScreenList::ParseScriptMonitorFile(std::span<const uint8_t> file, const QString& name)
{
    platform::ByteReader in;
    uint16_t count = 0;
    if (!OpenMonitorFile(file, name, in, count))
        return;
    // Filled locally and merged after the last record, so a refused file adds no list.
    std::map<uint16_t, std::vector<CDeviceInfo>> lists;
    for (size_t i = 0; i < count; ++i) {
        if (!ParseScriptMonitorDevs(in, lists)) {
            RunsPast(name, "script record", i);
            return;
        }
    }
    // A key that is already stored keeps its earlier list.
    for (auto& [key, list] : lists)
        m_scriptMonitors.try_emplace(key, std::move(list));
}

bool CScreenList::ParseScriptMonitorDevs(platform::ByteReader& in, std::map<uint16_t, std::vector<CDeviceInfo>>& lists)
{
    const uint16_t key = in.ReadU16();
    const uint16_t count = in.ReadU16();
    if (!in.NeedItems(count, kMonitorDeviceCode))
        return false;
    // An empty list is not stored; lookups treat a missing key the same way, as no devices.
    if (count == 0)
        return true;
    std::vector<CDeviceInfo> devices;
    devices.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto device = TakeDeviceCode(in, 255, true);
        if (!device)
            return false;
        devices.push_back(*device);
    }
    lists.try_emplace(key, std::move(devices));
    return true;
}

void CScreenList::LoadScreenMonitorFile(const QString& path)
{
    QByteArray bytes;
    if (ReadWholeFile(path, &bytes))
        ParseScreenMonitorFile(AsBytes(bytes), path);
}

void CScreenList::ParseScreenMonitorFile(std::span<const uint8_t> file, const QString& name)
{
    platform::ByteReader in;
    uint16_t count = 0;
    if (!OpenMonitorFile(file, name, in, count))
        return;
    if (!in.NeedItems(count, kScreenMonitorHead)) {
        RunsPast(name, "screen count", count);
        return;
    }
    // Records are completed before any is applied, so a file that fails halfway gives no screen a
    // device.
    std::vector<MonitorRecord> records(count);
    for (size_t i = 0; i < count; ++i) {
        if (!ParseScreenMonitorDevs(in, records[i])) {
            RunsPast(name, "screen record", i);
            return;
        }
    }
    for (const MonitorRecord& record : records)
        ApplyScreenMonitorDevs(record);
}

// Collects the screen's own devices first and then those of its scripts. Internal devices are left
// out of both; the size limit applies to the screen's own devices only.
bool CScreenList::ParseScreenMonitorDevs(platform::ByteReader& in, MonitorRecord& record)
{
    const uint8_t type = in.ReadU8();
    const uint16_t number = in.ReadU16();
    const uint16_t deviceCount = in.ReadU16();
    const uint16_t scriptCount = in.ReadU16();
    if (!in.NeedItems(deviceCount, kMonitorDeviceCode))
        return false;
    record.screenId = MakeScreenId(type, number);
    for (int i = 0; i < deviceCount; ++i) {
        const auto device = TakeDeviceCode(in, 255, true);
        if (!device)
            return false;
        // Strings and other long devices are read by the objects that show them.
        if (!device->m_bInternal && device->m_Device.m_nSize <= kMaxMonitorDeviceSize)
            record.devices.try_emplace(device->m_Device.m_nKey, *device);
    }
    if (!in.NeedItems(scriptCount, 2))
        return false;
    for (int i = 0; i < scriptCount; ++i) {
        const auto list = m_scriptMonitors.find(in.ReadU16());
        // A script without a stored list is skipped and does not make the file invalid.
        if (list == m_scriptMonitors.end())
            continue;
        for (const CDeviceInfo& device : list->second) {
            if (!device.m_bInternal)
                record.devices.try_emplace(device.m_Device.m_nKey, device);
        }
    }
    return in.Ok();
}

void CScreenList::ApplyScreenMonitorDevs(const MonitorRecord& record)
{
    // The hardware-switch screen's devices are needed on every base screen.
    if (record.screenId == kHWSwitchScreenId) {
        // Adds the devices without marking the screens as loaded; a base screen gets that mark
        // from its own record.
        for (auto& [id, screen] : m_screens) {
            if ((id >> 16) != SCREEN_TYPE_BASE)
                continue;
            for (const auto& [key, device] : record.devices)
                screen->AddDeviceFromFile(device);
        }
        return;
    }
    CScreenInfo* screen = GetScreenInfoObj(record.screenId);
    if (!screen)
        return;
    for (const auto& [key, device] : record.devices)
        screen->AddDeviceFromFile(device);
    // Set even when the record names no devices, so an empty record also counts as loaded.
    screen->SetDeviceLoaded(true);
}

// Appends to the caller's list, and leaves it unchanged for an unknown key.
void CScreenList::GetScriptMonitorDevs(uint16_t scriptKey, std::vector<CDeviceInfo>& list) const
{
    const auto it = m_scriptMonitors.find(scriptKey);
    if (it != m_scriptMonitors.end())
        list.insert(list.end(), it->second.begin(), it->second.end());
}

bool CScreenList::InsertDisplayInfo(const _tagDispDevInfo* display)
{
    if (!display)
        return false;
    return m_displays.try_emplace(display->displayId, *display).second;
}

// The pointer leads into the map itself, so changes reach the stored record. Map nodes do not
// move, so it stays valid when other displays are inserted.
_tagDispDevInfo* CScreenList::GetDisplayByID(uint8_t displayId)
{
    const auto it = m_displays.find(displayId);
    return it == m_displays.end() ? nullptr : &it->second;
}

_tagDispDevInfo* CScreenList::GetDisplayByHwnd(platform::WindowId window)
{
    for (auto& [id, display] : m_displays) {
        if (display.window == window)
            return &display;
    }
    return nullptr;
}

void CScreenList::UpdateDispHandle(uint8_t displayId, platform::WindowId window)
{
    // Engine threads read the window while the user-interface thread sets it.
    if (_tagDispDevInfo* display = GetDisplayByID(displayId))
        std::atomic_ref(display->window).store(window);
}

// Display 0 supplies the size; without it the result is 0.
uint32_t CScreenList::GetWidth() const
{
    const auto it = m_displays.find(0);
    return it == m_displays.end() ? 0 : it->second.width;
}

uint32_t CScreenList::GetHeight() const
{
    const auto it = m_displays.find(0);
    return it == m_displays.end() ? 0 : it->second.height;
}

void CScreenList::CreateTemporaryRgn(int left, int top, int right, int bottom)
{
    // right and bottom are exclusive, but QRect's two-point constructor includes its second
    // corner, hence the - 1. (0, 0, 100, 50) ends at (99, 49) and covers 100 by 50 pixels.
    m_region = QRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}
