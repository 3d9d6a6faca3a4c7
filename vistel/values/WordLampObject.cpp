/*
 * Draws a lamp whose look follows a number, read from one device or composed of up to sixteen bit
 * devices. MakeDrawRegion drives it: ReadWord fetches the value through the typed subclass,
 * SelectLook takes the first state whose range accepts it, or else the default, and RestartLook or
 * FollowBlink sets the blink phase. Draw uses the look this leaves in m_current, so it depends on
 * that pass. Close drops the states and texts, which have to be set again before a reopened lamp
 * can show them.
 */
#include "vistel/values/WordLampObject.h"

#include "kernit/resources/ImageManager.h"
#include "kernit/system/HWWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/conditions/Range.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/texts/TextElement.h"
#include "vistel/texts/TextIndirectElem.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kPriorityMode = 0x01;
// The two kinds below are compared with the low four bits of the data type alone, so a type of
// 0x13 still counts as BCD.
constexpr uint8_t kSignedKind = 1;
constexpr uint8_t kBcdKind = 3;

}  // namespace

CWordLampAbstractObject::CWordLampAbstractObject(QPainter* drawDC, uint32_t depth, uint8_t dataType, bool nState,
                                                 uint8_t mode)
    : CGraphic(drawDC, depth), m_nDataType(dataType), m_bNState(nState), m_nMode(mode)
{
    m_pImageManager = CImageManager::GetInstance();
    // The same slots serve both modes: a word lamp keeps value and offset in slots 0 and 1, a lamp
    // with m_bNState one device per bit. SetDevices and SetBitDevice would therefore replace each
    // other's entries.
    AddDeviceSlots(kMaxBitDevices);
}

CWordLampAbstractObject::~CWordLampAbstractObject()
{
    // The subclass part is already destroyed here, so this runs the Close of this class and not an
    // override further down.
    Close();
}

void CWordLampAbstractObject::SetDevices(CDeviceInfo* value, CDeviceInfo* offset)
{
    SetDevice(0, value);
    SetDevice(1, offset);
}

void CWordLampAbstractObject::SetBitDevice(uint8_t count, uint8_t index, CDeviceInfo* device)
{
    // The table has sixteen slots; devices past them are dropped.
    m_nDeviceCount = std::min(count, kMaxBitDevices);
    if (index >= kMaxBitDevices) {
        // The lamp owns the device it is handed, so one that gets no slot is deleted here.
        delete device;
        return;
    }
    SetDevice(index, device);
}

void CWordLampAbstractObject::SetDefaultState(uint8_t kind, uint32_t imageId, uint8_t blinkKind,
                                              CTextElement* text, bool useDefaultImage)
{
    // m_pDefaultText owns the text and m_default holds a bare pointer to the same object, so the
    // two have to be replaced and cleared together.
    m_pDefaultText.reset(text);
    m_default = Look{kind, imageId, blinkKind, text};
    m_bUseDefaultImage = useDefaultImage;
}

void CWordLampAbstractObject::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CWordLampAbstractObject::SetTransparent(bool use, COLORREF keyColor)
{
    m_bTransparent = use;
    m_crKeyColor = keyColor;
}

// Takes ownership of the range and the text. The order of the calls matters, because SelectLook
// stops at the first state that matches; a state without a range never matches.
void CWordLampAbstractObject::SetState(uint8_t kind, uint32_t imageId, uint16_t number, CRange* range,
                                       uint8_t blinkKind, CTextElement* text)
{
    State state;
    state.range.reset(range);
    state.text.reset(text);
    state.imageId = imageId;
    state.number = number;
    state.kind = kind;
    state.blinkKind = blinkKind;
    m_states.push_back(std::move(state));
}

bool CWordLampAbstractObject::ComposeBits(uint32_t* value)
{
    uint32_t composed = 0;
    // Device i gives bit i: devices 0 and 2 on make 5, or 1 in priority mode. An empty slot or an
    // unreadable device fails the whole value, except that priority mode does not look past the
    // first device that is on.
    for (uint8_t i = 0; i < m_nDeviceCount; ++i) {
        CDeviceInfo* bit = GetDevice(i);
        if (!bit)
            return false;
        std::vector<uint8_t> bytes(std::max<size_t>(bit->m_Device.m_nSize, 4), 0);
        if (CGraphicMemWrap::GetDevData(*bit, bytes.data(), bit->m_Device.m_nSize) != DEV_STATUS_VALID)
            return false;
        // Only the first byte decides, and anything but 0 in it counts as on.
        if (bytes[0] == 0)
            continue;
        composed |= 1u << i;
        // In priority mode the first bit that is on alone gives the value.
        if (m_nMode & kPriorityMode)
            break;
    }
    *value = composed;
    // All bits off is a valid value of 0; having no devices is a failure.
    return m_nDeviceCount > 0;
}

RawValue CWordLampAbstractObject::ReadWordDevice()
{
    return ReadRawValue(GetDevice(0), GetDevice(1), false,
                        [this](void* destination, int length) { return _GetIndexedValue(destination, length); });
}

bool CWordLampAbstractObject::SelectLook(uint32_t word)
{
    const uint16_t before = m_nSelected;
    m_bMatched = false;
    for (size_t i = 0; i < m_states.size(); ++i) {
        State& state = m_states[i];
        // Evaluate takes a pointer, so each state gets a fresh copy and starts from the word as it
        // was read.
        uint32_t value = word;
        if (!state.range || !state.range->Evaluate(&value))
            continue;
        // States count from 1, because 0 stands for the default look.
        m_nSelected = uint16_t(i + 1);
        // With m_bInvertWhenOn a matching state shows the default picture, which DrawImage then
        // inverts; blinking and text still come from the state.
        m_current.kind = m_bInvertWhenOn ? m_default.kind : state.kind;
        m_current.imageId = m_bInvertWhenOn ? m_default.imageId : state.imageId;
        m_current.blinkKind = state.blinkKind;
        m_current.text = state.text.get();
        m_bMatched = true;
        return m_nSelected != before;
    }
    m_nSelected = 0;
    m_current.kind = m_default.kind;
    // With the default image switched off, kNoImage makes DrawImage return early, while the
    // default text is still printed.
    m_current.imageId = m_bUseDefaultImage ? m_default.imageId : kNoImage;
    m_current.blinkKind = m_default.blinkKind;
    m_current.text = m_default.text;
    return m_nSelected != before;
}

void CWordLampAbstractObject::RestartLook()
{
    // A new look starts in its shown phase and so is visible at once. Without a valid value
    // blinking is switched off, which keeps the remaining text steady.
    m_bShown = true;
    uint32_t shown = 0;
    uint32_t hidden = 0;
    if (m_bValueValid && BlinkTimesOf(m_current.blinkKind, shown, hidden)) {
        SetBlinkMode(true);
        SetBlinkTime(shown, hidden);
    } else {
        SetBlinkMode(false);
    }
}

bool CWordLampAbstractObject::FollowBlink()
{
    if (!_GetBlinkMode())
        return false;
    // Only a change of phase asks for a redraw; m_bShown carries the phase over to Draw.
    const bool shown = _IsShowStatus();
    if (shown == m_bShown)
        return false;
    m_bShown = shown;
    return true;
}

bool CWordLampAbstractObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool redraw = _UpdateVisible();
    uint32_t word = 0;
    bool seen = false;
    bool restart = false;
    if (ReadWord(&word, &seen)) {
        // A value that comes back after a failed read restarts the look even when it is the same
        // word as before.
        if (!m_bValueValid || word != m_nLastWord) {
            m_nLastWord = word;
            restart = true;
        }
        m_bValueValid = true;
        // SelectLook stands on the left so that it runs even when restart is already true; the
        // other way round, a changed word would keep the old look.
        restart = SelectLook(word) || restart;
    } else if (m_bValueValid || !m_bReadOnce) {
        // The look goes until a value comes back; the last text stays.
        m_bValueValid = false;
        restart = true;
        redraw = redraw || m_visible;
    }
    m_bReadOnce = true;
    if (restart) {
        RestartLook();
        redraw = true;
    } else {
        // FollowBlink comes first for the same reason: it has to record the phase even when a
        // redraw is already due.
        redraw = FollowBlink() || redraw;
    }
    if (!redraw && m_current.text && m_current.text->IsRedrawText())
        redraw = true;
    if (addToRegion && redraw)
        _AddToRegion(region, 5);
    m_changed = redraw;
    return redraw;
}

int CWordLampAbstractObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

void CWordLampAbstractObject::DrawImage()
{
    QPainter* dc = GetDrawDC();
    if (!dc || m_current.imageId == kNoImage)
        return;
    // The memory bitmap holds one state's colours; another state renders anew.
    if (m_nCachedState != m_nSelected) {
        DropObjectImage(m_cached);
        m_nCachedState = m_nSelected;
    }
    const ObjectImageKey key{m_bTransparent, false, m_crKeyColor};
    DrawObjectImage(*dc, GetDrawObjImage(), m_current.imageId, m_current.kind, GetRect(), m_nSelected, m_cached,
                    key);
    // This mode flips the pixels already painted in the rectangle, whatever the fill colour.
    // Restoring the painter keeps the mode away from the text, which Draw prints afterwards.
    if (m_bMatched && m_bInvertWhenOn) {
        dc->save();
        dc->setCompositionMode(QPainter::RasterOp_NotDestination);
        dc->fillRect(GetRect(), Qt::black);
        dc->restore();
    }
}

void CWordLampAbstractObject::PrintText()
{
    QPainter* dc = GetDrawDC();
    CTextElement* text = m_current.text;
    if (!dc || !text)
        return;
    QRect rect = GetRect();
    if (text->IsDirect())
        text->PrintText(*dc, QString(), rect);
    else
        text->PrintObjectText(*dc, CTextIndirectElem::kOwnTextId, m_nTextAlign, rect);
}

void CWordLampAbstractObject::Draw(const QRegion*)
{
    if (!m_bOpen || !m_visible)
        return;
    // A hardware lamp paints nothing: the image number of the current look is itself the value
    // written to the peripheral, and the result is kept.
    if (IsHardwareLamp()) {
        CHWWrap* hardware = CHWWrap::GetInstance();
        m_nLastHardwareResult = hardware ? hardware->ETCWrite(kLampPeripheral, m_current.imageId)
                                         : CHWWrap::kNoLibrary;
        return;
    }
    // The picture needs both a valid value and the shown phase. The text does not depend on the
    // value.
    if (m_bValueValid && m_bShown)
        DrawImage();
    // In the hidden phase a text that blinks with the lamp goes with it.
    if (!m_bShown && m_current.text && m_current.text->GetBlinkMode() == m_current.blinkKind)
        return;
    PrintText();
}

void CWordLampAbstractObject::Close()
{
    DropObjectImage(m_cached);
    m_nCachedState = kNoState;
    // The text pointer in m_current refers to a text owned by m_states or m_pDefaultText, so it is
    // cleared before they free their texts.
    m_current = Look{};
    m_states.clear();
    ReleaseScript();
    m_default.text = nullptr;
    m_pDefaultText.reset();
    m_bOpen = false;
}

void CWordLampAbstractObject::Open()
{
    m_bOpen = true;
}

// Touches go to the lamp's own action; the lock and flag outputs are left unwritten.
uint32_t CWordLampAbstractObject::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                             std::recursive_mutex**, bool**)
{
    return _TouchOwnAction(point, hit, actions);
}

void CWordLampAbstractObject::InsertDevsToAcqList()
{
    // With m_bNState nothing is listed here; ComposeBits reads each bit device itself through
    // GetDevData.
    if (!m_bNState)
        CGraphic::InsertDevsToAcqList();
}

template <class T>
CWordLampObject<T>::CWordLampObject(QPainter* drawDC, uint32_t depth, uint8_t dataType, bool nState, uint8_t mode)
    : CWordLampAbstractObject(drawDC, depth, dataType, nState, mode)
{
    m_pipeline.SetBcd((dataType & 0x0F) == kBcdKind);
}

template <class T>
void CWordLampObject<T>::SetMask(uint32_t mask, uint32_t shift)
{
    m_pipeline.SetMask(mask, shift, (m_nDataType & 0x0F) == kSignedKind);
}

template <class T>
bool CWordLampObject<T>::ReadValue(T* value, bool* seen)
{
    uint32_t word = 0;
    bool valid = false;
    if (IsNState()) {
        valid = ComposeBits(&word);
        // For bit devices seen equals valid. A word device counts as seen with any status but
        // DEV_STATUS_NONE, so it can be seen and still give no value.
        if (seen)
            *seen = valid;
    } else {
        const RawValue raw = ReadWordDevice();
        valid = raw.valid;
        word = raw.word;
        if (seen)
            *seen = raw.status != DEV_STATUS_NONE;
    }
    if (!valid)
        return false;
    // Handed over at each read, so a changed script setting applies from the next value on.
    // Process can still refuse the word, and MakeDrawRegion then treats it like a failed read.
    m_pipeline.SetScript(m_useScript, m_scriptId);
    return m_pipeline.Process(word, value);
}

template <class T>
bool CWordLampObject<T>::ReadWord(uint32_t* word, bool* seen)
{
    T value{};
    if (!ReadValue(&value, seen))
        return false;
    *word = 0;
    // The zeroed word gives uint16_t a zero upper half, and a float passes on its bit pattern. An
    // int16_t is replaced below by its sign-extended form: -1 becomes 0xFFFFFFFF.
    std::memcpy(word, &value, sizeof(T));
    // A signed 16-bit value is compared as the conditions read a 32-bit word.
    if constexpr (std::is_same_v<T, int16_t>)
        *word = uint32_t(int32_t(value));
    return true;
}

// The template's members are defined here, so a lamp of another value type needs its own line to
// link.
template class CWordLampObject<int16_t>;
template class CWordLampObject<uint16_t>;
template class CWordLampObject<int32_t>;
template class CWordLampObject<uint32_t>;
template class CWordLampObject<float>;
