/*
 * Builds screens from binary object data by pairing each record with a builder looked up by
 * category. The three screen creators make a screen object, attach its id map and apply its screen
 * record where the kind calls for it, then run one shared walk over the object list. That walk
 * cuts a bounded body per record and passes it through a dispatch step, which adjusts the
 * arguments to the category before calling the builder. The builder table is one static shared by
 * every factory, while the count of unbuilt records belongs to a single factory and adds up over
 * its walks. The id map has to be on the screen before the walk, since builders may register
 * objects in it.
 */
#include "vistel/factory/GraphicFactory.h"

#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/FlowAlarmViewObj.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/screens/EmbeddedScreen.h"
#include "vistel/screens/PopupScreen.h"

#include <QPainter>

#include <algorithm>

namespace {

// Selects bits 16 to 19 of a screen id, so 0x60012 gives 0x60000; higher bits are ignored.
constexpr uint32_t kKindMask = 0xF0000;
// Compared with the id shifted right by 16, not with the masked value: 0x40001 >> 16 is 4.
constexpr uint32_t kHWSwitchKind = 4;

// The categories that have a builder; every other record is passed over.
bool HasBuilder(uint8_t category)
{
    // The highest category accepted is 15, below the table size of 17, so a category that passes
    // can index the table directly.
    return (category >= 1 && category <= 7) || category == 11 || (category >= 13 && category <= 15);
}

}  // namespace

// How one walk differs: a base screen's, or an embedded or popup screen's.
struct CGraphicFactory::Walk {
    // When set, window objects are passed over, move records leave the walk flag alone and added
    // objects get no category and subtype stamped on them.
    bool embedded = false;
    platform::WindowId hwnd = 0;
    uintptr_t context = 0;
    uint16_t extra = 0;
};

CGraphicFactory::BuilderTable CGraphicFactory::DefaultBuilders()
{
    BuilderTable table;
    AddLampRows(table);
    AddSwitchRows(table);
    AddWindowRows(table);
    AddMoveRows(table);
    AddMessageRows(table);
    AddIORows(table);
    AddAnimationAndMemoBuilders(table);
    AddClockRows(table);
    AddGraphRows(table);
    AddGridRows(table);
    return table;
}

// The table is filled on first use and handed out by reference, so a replaced builder takes effect
// for every factory from then on.
CGraphicFactory::BuilderTable& CGraphicFactory::Builders()
{
    static BuilderTable builders = DefaultBuilders();
    return builders;
}

// A category that takes no builder gives back an empty function, and the builder passed in is
// dropped.
CGraphicFactory::Builder CGraphicFactory::SetBuilder(uint8_t category, Builder builder)
{
    if (!HasBuilder(category))
        return {};
    // After the swap the parameter holds the previous builder, which is what the caller gets back
    // and can reinstall later.
    std::swap(Builders()[category], builder);
    return builder;
}

const CGraphicFactory::Builder& CGraphicFactory::GetBuilder(uint8_t category)
{
    static const Builder none;
    return category < kCategoryCount ? Builders()[category] : none;
}

// The answer is the walk flag, not success: an intact list without flagged records also gives
// false. Failed records show up in the unbuilt count.
bool CGraphicFactory::BuildScreen(CGraphic* screen, std::span<const uint8_t> objectData, platform::WindowId hwnd,
                                  uintptr_t context)
{
    return WalkObjects(screen, objectData, Walk{false, hwnd, context, 0});
}

// Answers true whatever the walk found; the walk flag is discarded here.
bool CGraphicFactory::BuildScreenEmbedded(CGraphic* screen, std::span<const uint8_t> objectData,
                                          platform::WindowId hwnd, uintptr_t context, uint16_t extra)
{
    WalkObjects(screen, objectData, Walk{true, hwnd, context, extra});
    return true;
}

bool CGraphicFactory::WalkObjects(CGraphic* screen, std::span<const uint8_t> objectData, const Walk& walk)
{
    platform::ByteReader in(objectData);
    const uint16_t count = in.ReadU16();
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("Screen data: the object list has no record count"));
        return false;
    }
    // One flag serves the whole list: dispatch and the builders set it through a pointer, and the
    // walk never clears it between records.
    bool walkFlag = false;
    // Null when the target is not a CScreen; the records are still built, but the objects added
    // are not stamped with their type.
    auto* owner = dynamic_cast<CScreen*>(screen);
    for (uint32_t index = 0; index < count; ++index) {
        const uint8_t category = in.ReadU8();
        const uint8_t subtype = in.ReadU8();
        const uint16_t length = in.ReadU16();
        const std::span<const uint8_t> body = in.Take(length);
        // One check covers the four-byte head as well as the body, so a list that ends in the
        // middle of a head stops here too.
        if (!in.Ok()) {
            platform::DebugLog(QStringLiteral("Screen data: object record %1 of %2 (category %3, length %4) runs "
                                              "past the end of the data; the rest is not built")
                                   .arg(index + 1)
                                   .arg(count)
                                   .arg(category)
                                   .arg(length));
            // Counts the current record and those after it: with 10 records and a failure at index
            // 7, records 8, 9 and 10 add 3.
            m_unbuilt += count - index;
            break;
        }
        // The body has already been taken from the reader, so skipping the record here leaves the
        // reader at the next head.
        if (CProductInfo::IsUnavailableDrawObj(category, subtype))
            continue;
        // Remembered so that a builder that adds nothing can be told from one that does; otherwise
        // the preceding object would be stamped with this record's type.
        CGraphic* before = owner ? owner->GetLastAddedObject() : nullptr;
        // Made anew for each record because dispatch overwrites some of the fields, such as the
        // window of a lamp.
        RecordArgs args{screen, body, subtype, &walkFlag, walk.hwnd, walk.context, walk.extra};
        if (!Dispatch(category, args, walk))
            ++m_unbuilt;
        CGraphic* added = owner ? owner->GetLastAddedObject() : nullptr;
        // Does not depend on the builder's answer: a builder may refuse part of a record and still
        // have added its object, which then needs its type.
        if (!walk.embedded && added && added != before)
            added->SetObjTypeEx(category, subtype);
    }
    return walkFlag;
}

// Adjusts the arguments and raises the walk flag before the builder runs, so the flag stays set
// even if the builder then refuses the record.
bool CGraphicFactory::Dispatch(uint8_t category, RecordArgs& args, const Walk& walk)
{
    if (!HasBuilder(category))
        return false;
    switch (category) {
    case OBJCAT_LAMP:
        args.hwnd = 0;
        break;
    case OBJCAT_IO:
    case OBJCAT_DATAGRID:
        args.extra = walk.embedded ? walk.extra : 0;
        break;
    case OBJCAT_MOVE:
        if (!walk.embedded)
            *args.walkFlag = true;
        break;
    // Answering true keeps the passed-over record out of the unbuilt count.
    case OBJCAT_WINDOW:
        // A screen shown inside a window object or a popup holds no window objects.
        if (walk.embedded)
            return true;
        if (args.subtype == 2 || args.subtype == 3 || args.subtype == 5)
            *args.walkFlag = true;
        break;
    default:
        break;
    }
    const Builder& builder = GetBuilder(category);
    // An empty table entry counts as a refusal; calling an empty std::function would throw.
    return builder && builder(*this, args);
}

// The span returned borrows the file's bytes and runs to the end of the file, not of the screen;
// the record count at its start ends the walk. On failure it is empty, and the walk then stops at
// the missing count.
std::span<const uint8_t> CGraphicFactory::ObjectListOf(std::span<const uint8_t> file, uint32_t screenId)
{
    CScreenList* list = CScreenList::GetInstance();
    CScreenInfo* info = list ? list->GetScreenInfoObj(screenId) : nullptr;
    // An offset equal to the file size is refused as well: offset 100 in a 100-byte file leaves no
    // byte for the count.
    if (!info || info->GetOffset() >= file.size()) {
        platform::DebugLog(QStringLiteral("Screen %1: its object list lies outside its screen file")
                               .arg(screenId, 0, 16));
        return {};
    }
    return file.subspan(info->GetOffset());
}

// Without a screen record the screen is left as it was constructed.
void CGraphicFactory::ApplyScreenRecord(CScreen* screen, uint32_t screenId)
{
    CScreenList* list = CScreenList::GetInstance();
    CScreenInfo* info = list ? list->GetScreenInfoObj(screenId) : nullptr;
    if (!info)
        return;
    uint8_t mode = 0;
    uint32_t color1 = 0;
    uint32_t color2 = 0;
    info->GetBGColor(mode, color1, color2);
    screen->SetBackgroundColor(info->GetBGColorYN() != 0, mode, color1, color2);
    screen->SetBackgroundImage(info->GetBKImgType(), info->GetBKImgID());
    screen->SetIncludeHMF(info->GetIncludeHMF() == 1);
    // A script id of 0 means no script, and the setter is then not called.
    if (info->GetStartScriptID() > 0)
        screen->SetStartScript(true, info->GetStartScriptID());
    if (info->GetEndScriptID() > 0)
        screen->SetEndScript(true, info->GetEndScriptID());
}

void CGraphicFactory::InstallHWSwitchScreenBuilder()
{
    if (CHWSwitchManager::HasScreenBuilder())
        return;
    // The byte pointer the manager passes is unused; the data come from the screen list at the
    // time of the call. The factory lives for that call alone, and its unbuilt count goes with it.
    CHWSwitchManager::SetScreenBuilder([](platform::WindowId window, uint32_t screenId, const uint8_t*) {
        CScreenList* list = CScreenList::GetInstance();
        const std::span<const uint8_t> file = list ? list->GetHWSwitchBytes() : std::span<const uint8_t>();
        // Both returns are cast to CGraphic* because the lambda's return type is deduced and must
        // be the same in each.
        if (file.empty())
            return static_cast<CGraphic*>(nullptr);
        CGraphicFactory factory;
        return static_cast<CGraphic*>(
            factory.CreateScreen(nullptr, window, screenId, false, nullptr, nullptr, file, nullptr));
    });
}

// Gives null when the screen has no record. Otherwise a screen comes back even if its object list
// is missing or cut short, as the result of the walk is not looked at.
CScreen* CGraphicFactory::CreateScreen(QPainter* dc, platform::WindowId display, uint32_t screenId, bool useGivenDC,
                                       QPainter* memoryDC, std::recursive_mutex* elementLock,
                                       std::span<const uint8_t> screenFile, QWidget* view)
{
    CScreenList* list = CScreenList::GetInstance();
    CScreenInfo* info = list ? list->GetScreenInfoObj(screenId) : nullptr;
    if (!info)
        return nullptr;
    int width = info->GetWidth();
    int height = info->GetHeight();
    // A display entry for the window overrides the size in the screen record: a 640x480 record on
    // an 800x600 display makes an 800x600 screen.
    if (const _tagDispDevInfo* record = list->GetDisplayByHwnd(display)) {
        width = static_cast<int>(record->width);
        height = static_cast<int>(record->height);
    }
    auto* screen = new CBaseScreen(dc, screenId, width, height, view);
    // A hardware-switch screen goes without the id map, authorisation action, memory DC, screen
    // type, background and scripts; its objects are still built below.
    if ((screenId >> 16) != kHWSwitchKind) {
        screen->SetObjectIdMap(new CObjectContainer);
        screen->SetAuthAction(new CAuthAction);
        screen->SetMemoryDC(useGivenDC, memoryDC);
        screen->SetScreenType(CGraphic::kScreenTypeBase);
        ApplyScreenRecord(screen, screenId);
    }
    // The screen passes its own address as the context, which marks it as the host of its own
    // walk.
    BuildScreen(screen, ObjectListOf(screenFile, screenId), display, reinterpret_cast<uintptr_t>(screen));
    screen->SetRegionDrawMode(true);
    screen->SetElementLockObj(elementLock);
    info->SetDeviceLoaded(true);
    return screen;
}

// Never answers null, unlike the other two screen creators: a missing record or file gives an
// empty popup.
CScreen* CGraphicFactory::CreatePopupScreen(QPainter* dc, uint32_t screenId, uint16_t width, uint16_t height,
                                            std::recursive_mutex* elementLock, QWidget* view,
                                            platform::WindowId ownerWindow)
{
    auto* screen = new CPopupScreen(dc, screenId, width, height, view);
    screen->SetMemoryDC(false, nullptr);
    screen->SetScreenType(CGraphic::kScreenTypePopup);
    screen->SetObjectIdMap(new CObjectContainer);
    screen->SetAuthAction(new CAuthAction);
    CScreenList* list = CScreenList::GetInstance();
    CScreenInfo* info = list ? list->GetScreenInfoObj(screenId) : nullptr;
    // Without its record or its file the popup stays empty.
    if (!info)
        return screen;
    const std::span<const uint8_t> file = list->GetWinScreenBytes();
    if (!file.empty()) {
        ApplyScreenRecord(screen, screenId);
        // Uses the embedded walk, so window objects inside a popup are not built, with the popup
        // itself as context and an extra value of 0.
        BuildScreenEmbedded(screen, ObjectListOf(file, screenId), ownerWindow, reinterpret_cast<uintptr_t>(screen),
                            0);
        screen->SetElementLockObj(elementLock);
    }
    // Reached with an empty file too, so the record is marked loaded even when nothing was built.
    info->SetDeviceLoaded(true);
    return screen;
}

CScreen* CGraphicFactory::CreateEmbeddedScreen(QPainter* dc, uint32_t screenId, uint16_t width, uint16_t height,
                                               std::recursive_mutex* elementLock, QWidget* view,
                                               platform::WindowId viewWindow, uintptr_t context, uint16_t extra)
{
    CScreenList* list = CScreenList::GetInstance();
    std::span<const uint8_t> file;
    // The kind bits choose which file holds the screen: 0x30005 gives 0x30000 and reads the window
    // screens. Another kind gives null before anything is allocated.
    switch (screenId & kKindMask) {
    case 0x60000: file = list ? list->GetBaseScreenBytes() : file; break;
    case 0x30000: file = list ? list->GetWinScreenBytes() : file; break;
    case 0x20000: file = list ? list->GetSubScreenBytes() : file; break;
    default: return nullptr;
    }
    // An embedded screen is never larger than the picture it is drawn on,
    // whatever its window's record says: its background is cached at its size.
    if (const QPaintDevice* picture = dc ? dc->device() : nullptr) {
        // An 800-wide window on a 640-wide picture becomes 640 wide. Without a painter or its
        // device the given size stands.
        width = uint16_t(std::min<int>(width, picture->width()));
        height = uint16_t(std::min<int>(height, picture->height()));
    }
    auto* screen = new CEmbeddedScreen(dc, screenId, width, height, view);
    screen->SetMemoryDC(true, dc);
    screen->SetScreenType(CGraphic::kScreenTypeBase);
    screen->SetObjectIdMap(new CObjectContainer);
    CScreenInfo* info = list ? list->GetScreenInfoObj(screenId) : nullptr;
    if (info && !file.empty()) {
        ApplyScreenRecord(screen, screenId);
        // The context and extra value come from the caller, not from this screen, so builders see
        // the hosting screen. A missing record or empty file skips this block and returns the
        // screen without objects.
        BuildScreenEmbedded(screen, ObjectListOf(file, screenId), viewWindow, context, extra);
        screen->SetElementLockObj(elementLock);
    }
    return screen;
}

// The view lock goes in at construction and the element lock is set afterwards; the factory keeps
// no pointer to the view it returns.
CGraphic* CGraphicFactory::CreateFlowAlarmView(QPainter* dc, platform::WindowId hwnd, uint16_t, uint16_t,
                                               std::recursive_mutex* viewLock, std::recursive_mutex* elementLock)
{
    auto* view = new CFlowAlarmViewObj(dc, hwnd, 1, viewLock);
    view->SetElementLockObj(elementLock);
    return view;
}
