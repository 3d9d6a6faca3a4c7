/*
 * Shows a lamp with an on look and an off look, each with an image, a blink kind and a text.
 * MakeDrawRegion reads the bit, works out the blink phase and reports whether a repaint is due;
 * Draw then paints the current look from the stored flags. m_bStateChanged links these steps: a
 * read, a touch or the first refresh sets it, the refresh steps act on it, and MakeDrawRegion
 * clears it last. DrawDirectly is the short path for a press and paints without waiting for a
 * refresh.
 */
#include "vistel/objects/BitLampObject.h"

#include "kernit/resources/ImageManager.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/DeviceReadBuffer.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/texts/TextElement.h"
#include "vistel/texts/TextIndirectElem.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kVectorImage = 16;

}  // namespace

// Reads by one of three routes, where indexed wins over immediate. A null device gives back a
// default BitRead.
BitRead ReadObjectBit(CDeviceInfo* bit, bool indexed, bool immediate,
                      const std::function<uint8_t(void*, int)>& readIndexed)
{
    BitRead read;
    if (!bit)
        return read;
    // Reads fill the device's whole size; at least 4 bytes for the urgent form.
    DeviceReadBuffer buffer(*bit);
    uint8_t* bytes = buffer.data();
    if (indexed) {
        read.status = readIndexed(bytes, std::max<int>(bit->m_Device.m_nSize, 1));
    } else if (immediate) {
        uint8_t ok = 0;
        CGraphicMemWrap::GetDevDataUrgently(*bit, bytes, &ok);
        // The urgent read reports just success or failure, which is mapped to the two statuses
        // callers test.
        read.status = ok ? DEV_STATUS_VALID : DEV_STATUS_NONE;
    } else {
        read.status = CGraphicMemWrap::GetDevData(*bit, bytes, bit->m_Device.m_nSize);
    }
    // Any non-zero first byte counts as 1, for example 0x80. The bit is filled in whatever the
    // status, so callers must check the status before using it.
    read.bit = bytes[0] != 0 ? 1 : 0;
    return read;
}

// Returns false only when the bitmap could not be made. A missing image or drawer counts as done,
// so the caller does not treat it as lost data.
bool DrawObjectImage(QPainter& dc, CDrawObjImage* drawer, uint32_t id, uint32_t kind, const QRect& rect,
                     int stateIndex, QImage& cached, const ObjectImageKey& key)
{
    CImageManager* images = CImageManager::GetInstance();
    const CImageInfo* info = images ? images->GetImageInfo(id) : nullptr;
    if (!info || !drawer)
        return true;
    if (kind != kVectorImage || info->IsDirectDraw()) {
        drawer->DrawImage(&dc, id, int(kind), key.objectTransparent, rect.x(), rect.y(), rect.width(),
                          rect.height(), stateIndex);
        return true;
    }
    // The bitmap holds the part of the object on the picture dc draws into
    // (all of it on a sound screen): a record's size beyond the screen asks
    // for no more than the screen's pixels. Its offset keeps where that part
    // lies in the object, so that a change of the part makes it again.
    const QRect area = _PartOnPicture(dc, rect);
    if (area.isEmpty())
        return true;
    // With the object at x = -30 and the picture starting at 0, inside.x() is 30. Drawing at -30
    // in the bitmap then puts the object's column 30 at column 0.
    const QPoint inside = area.topLeft() - rect.topLeft();
    if (_KeepPartBitmap(cached, rect, area)) {
        COLORREF fill = 0;
        info->GetUserTrans(fill);
        QPainter memory(&cached);
        drawer->FillBackground(&memory, fill, 0, 0, area.width(), area.height());
        drawer->DrawImage(&memory, id, int(kind), key.objectTransparent, -inside.x(), -inside.y(), rect.width(),
                          rect.height(), stateIndex);
    }
    if (cached.isNull())
        return false;
    // With askImage set, the image must be transparent as well: an opaque image in a transparent
    // object is copied whole.
    const bool keyed = key.objectTransparent && (!key.askImage || info->IsTransparent());
    if (keyed)
        _TransparentBlt(dc, area, cached, cached.rect(), key.key);
    else
        dc.drawImage(area.topLeft(), cached);
    return true;
}

CBitLampObject::CBitLampObject(QPainter* drawDC, uint32_t depth) : CGraphic(drawDC, depth)
{
    m_pImageManager = CImageManager::GetInstance();
}

CBitLampObject::~CBitLampObject()
{
    Close();
}

void CBitLampObject::SetDevices(CDeviceInfo* bit, CDeviceInfo* offset)
{
    // Adds just the missing slots, so a second call adds none. A non-null offset later makes
    // ReadBit take the indexed route.
    if (GetDeviceCount() < 2)
        AddDeviceSlots(2 - GetDeviceCount());
    SetDevice(0, bit);
    SetDevice(1, offset);
}

void CBitLampObject::SetOnState(uint8_t kind, uint32_t imageId, uint8_t blinkKind, CTextElement* text)
{
    m_on.kind = kind;
    m_on.imageId = imageId;
    m_on.blinkKind = blinkKind;
    // The look owns the text from here on and lets go of the one it had.
    m_on.text.reset(text);
}

void CBitLampObject::SetOffState(uint8_t kind, uint32_t imageId, uint8_t blinkKind, CTextElement* text)
{
    m_off.kind = kind;
    m_off.imageId = imageId;
    m_off.blinkKind = blinkKind;
    m_off.text.reset(text);
}

void CBitLampObject::SetTransparent(bool use, COLORREF keyColor)
{
    m_bTransparent = use;
    m_crKeyColor = keyColor;
}

BitRead CBitLampObject::ReadBit(bool immediate)
{
    CDeviceInfo* offset = GetDevice(1);
    const BitRead read = ReadObjectBit(GetDevice(0), offset != nullptr, immediate,
                                       [this](void* destination, int length) {
                                           return _GetIndexedValue(destination, length);
                                       });
    // Any status but DEV_STATUS_NONE counts as data, yet only a valid read may change m_bState, so
    // the last good state outlives a failed read.
    m_bHasData = read.status != DEV_STATUS_NONE;
    if (read.Valid() && bool(read.bit) != m_bState) {
        m_bState = read.bit;
        m_bStateChanged = true;
    }
    return read;
}

void CBitLampObject::RunActionDevice()
{
    CDeviceInfo* device = GetActionDevice();
    CObjectAction* action = GetAction();
    if (!device)
        return;
    std::vector<uint8_t> bytes(std::max<size_t>(device->m_Device.m_nSize, 1), 0);
    // A value that cannot be read is no edge: a lost connection coming back
    // must not run the action again.
    if (CGraphicMemWrap::GetDevData(*device, bytes.data(), device->m_Device.m_nSize) != DEV_STATUS_VALID)
        return;
    const uint8_t value = bytes[0];
    // Runs on a change to exactly 1: the values 0, 1, 1, 2, 1 run the action twice, at the first
    // and the last 1.
    if (value != m_lastActionDeviceValue && value == 1 && action) {
        CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
        if (container)
            container->SetCurrentAction(action);
        action->DoAction(0, nullptr);
        if (container)
            container->SetCurrentAction(nullptr);
        action->EndAction(nullptr);
    }
    // Stored even when there is no action, but not after a failed read, which returned earlier.
    m_lastActionDeviceValue = value;
}

bool CBitLampObject::RefreshFromDevice()
{
    bool result = false;
    if (!m_bFirstRefreshDone) {
        m_bFirstRefreshDone = true;
        m_bStateChanged = true;
        // Open sets m_bHasData, so the first refresh after it asks for a repaint even if the read
        // below fails.
        result = m_bHasData;
    }
    const BitRead read = ReadBit(false);
    if (!read.Valid()) {
        // Asks for a repaint as the lamp turns invalid; further invalid reads find m_bValid false
        // and ask for none.
        if (m_bHasData && m_bValid)
            result = true;
        m_bValid = false;
    } else if (!m_bValid) {
        // Marking a change when the value comes back also makes RefreshBlink start the blink
        // afresh.
        m_bStateChanged = true;
        m_bValid = true;
        result = true;
    } else if (m_bStateChanged) {
        result = true;
    }
    return result;
}

bool CBitLampObject::RefreshWithoutDevice()
{
    m_bValid = true;
    if (!m_bFirstRefreshDone) {
        m_bFirstRefreshDone = true;
        m_bStateChanged = true;
        // Without a device the lamp starts in the off look; SetTouchMode changes it from then on.
        m_bState = false;
        return true;
    }
    return m_bStateChanged;
}

bool CBitLampObject::RefreshBlink()
{
    // A new state starts its look in the shown phase with that look's own times. The false leaves
    // the repaint decision to the refresh step that ran before.
    if (m_bStateChanged) {
        m_bBlinkShown = true;
        uint32_t shown = 0;
        uint32_t hidden = 0;
        if (BlinkTimesOf(CurrentLook().blinkKind, shown, hidden)) {
            SetBlinkMode(true);
            SetBlinkTime(shown, hidden);
        } else {
            SetBlinkMode(false);
        }
        return false;
    }
    // Reports phase changes, not phases: shown, hidden, hidden, shown gives false, true, false,
    // true.
    if (_GetBlinkMode() && !_IsShowStatus()) {
        if (!m_bBlinkShown)
            return false;
        m_bBlinkShown = false;
        return true;
    }
    if (m_bBlinkShown)
        return false;
    m_bBlinkShown = true;
    return true;
}

bool CBitLampObject::HasAnythingToShow() const
{
    return m_bInvertWhenOn || m_on.imageId != kNoImage || m_off.imageId != kNoImage || m_on.text || m_off.text;
}

bool CBitLampObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool result = _UpdateVisible();
    // The action device counts whether or not the lamp is shown.
    RunActionDevice();
    // A press reads and draws the lamp at once on the user-interface thread,
    // under the element lock: the refresh thread reads its state under the
    // same lock.
    LockElement();
    // The refresh call stands left of the || so that it runs even when result is already true.
    // Swapped, a change of visibility would skip the device read.
    if (m_bReadFromDevice)
        result = RefreshFromDevice() || result;
    else
        result = RefreshWithoutDevice() || result;
    // Must follow the refresh step, which may set m_bStateChanged, and come before the flag is
    // cleared below.
    result = RefreshBlink() || result;
    CTextElement* text = CurrentLook().text.get();
    if (!result && text && text->IsRedrawText())
        result = true;
    if (addToRegion && result && HasAnythingToShow())
        _AddToRegion(region, 5);
    m_bStateChanged = false;
    m_changed = result;
    UnlockElement();
    return result;
}

int CBitLampObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

void CBitLampObject::PrintLookText(CTextElement* text)
{
    QPainter* dc = GetDrawDC();
    if (!text || !dc)
        return;
    QRect rect = GetRect();
    if (text->IsDirect())
        text->PrintText(*dc, QString(), rect);
    else
        text->PrintObjectText(*dc, CTextIndirectElem::kOwnTextId, m_nTextAlign, rect);
}

void CBitLampObject::DrawImage(Look& look, int stateIndex)
{
    QPainter* dc = GetDrawDC();
    if (!dc || look.imageId == kNoImage)
        return;
    const ObjectImageKey key{m_bTransparent, true, kKeyColor};
    // A failed bitmap clears m_bHasData, which stops Draw until a later read or Open sets it
    // again.
    if (!DrawObjectImage(*dc, GetDrawObjImage(), look.imageId, look.kind, GetRect(), stateIndex, look.cached, key))
        m_bHasData = false;
}

void CBitLampObject::Draw(const QRegion*)
{
    if (!m_bHasData || !m_visible || !GetDrawDC())
        return;
    Look& current = CurrentLook();
    CTextElement* text = current.text.get();
    // While invalid or in the hidden phase no image is painted, at most the text.
    if (!m_bValid || !m_bBlinkShown) {
        if (!text)
            return;
        if (text->GetBlinkMode() == current.blinkKind) {
            // The text blinks with the look: its own phase would fight it.
            text->SetBlinkMode(false);
            text->SetShowStatus(true);
            return;
        }
        // A text with a different blink mode is still printed over the hidden look, in XOR mode;
        // the normal path below switches that mode off before printing.
        text->SetbUseXORMode(true);
        PrintLookText(text);
        return;
    }
    // An inverting lamp has the off image painted for its on state and then inverted, so the on
    // image is not used.
    const bool inverted = m_bState && m_bInvertWhenOn;
    if (m_bState && !inverted)
        DrawImage(m_on, 0);
    else
        DrawImage(m_off, 1);
    if (inverted) {
        QPainter* dc = GetDrawDC();
        dc->save();
        // This mode flips the pixels already there and ignores the brush: red 0xFF0000 becomes
        // 0x00FFFF. The save and restore keep it from affecting later painting.
        dc->setCompositionMode(QPainter::RasterOp_NotDestination);
        dc->fillRect(GetRect(), Qt::black);
        dc->restore();
    }
    if (text) {
        text->SetbUseXORMode(false);
        PrintLookText(text);
    }
}

// With a device, paints only if the urgent read changed the state; without one, it uses the state
// that SetTouchMode left. It takes no element lock itself, so the caller has to hold it.
void CBitLampObject::DrawDirectly(QPainter*)
{
    bool changedByRead = false;
    if (GetDevice(0)) {
        const bool before = m_bState;
        ReadBit(true);
        changedByRead = m_bState != before;
    }
    if (!m_bHasData || !m_bValid || !m_bBlinkShown || (GetDevice(0) && !changedByRead))
        return;
    if (!GetDrawDC()) {
        // With nothing to paint on, the change is left pending for the next MakeDrawRegion.
        m_bStateChanged = true;
        return;
    }
    m_bBlinkShown = true;
    Draw(nullptr);
}

void CBitLampObject::Open()
{
    m_bHasData = true;
    SetBlinkMode(_GetBlinkMode());
    m_bFirstRefreshDone = false;
}

void CBitLampObject::Close()
{
    DropObjectImage(m_on.cached);
    DropObjectImage(m_off.cached);
    // Open does not bring the texts back: after Close they have to be supplied again through
    // SetOnState and SetOffState.
    m_on.text.reset();
    m_off.text.reset();
}

uint32_t CBitLampObject::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                    std::recursive_mutex**, bool**)
{
    return _TouchOwnAction(point, hit, actions);
}

void CBitLampObject::SetTouchMode(bool pressed)
{
    // With a device, the bit alone decides the state, so a touch changes nothing here.
    if (GetDevice(0))
        return;
    // A repeated call with the same value marks no change and so causes no repaint.
    if (pressed != m_bState)
        m_bStateChanged = true;
    m_bState = pressed;
}
