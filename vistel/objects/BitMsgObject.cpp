/*
 * Shows one of two texts according to a device bit, over an optional picture and inside an
 * optional frame. MakeDrawRegion reads the bit through RefreshBit while the object is visible,
 * which picks the text and reports whether a redraw is needed; Draw later paints from that stored
 * result and reads no device itself. The picked text is a raw pointer to one of the two owned
 * texts, so code that replaces or frees a text must clear that pointer too.
 */
#include "vistel/objects/BitMsgObject.h"

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/texts/TextElement.h"

#include <QPainter>

CBitMsgObject::CBitMsgObject(QPainter* drawDC, uint32_t depth, uint8_t textAlign)
    : CGraphic(drawDC, depth), m_nTextAlign(textAlign)
{
    AddDeviceSlots(2);
}

CBitMsgObject::~CBitMsgObject()
{
    Close();
}

void CBitMsgObject::SetOnText(CTextElement* text, uint16_t textId)
{
    // The picked text is not owned here; if it is the one being replaced, the reset below would
    // leave the pointer dangling.
    if (m_pCurrentText == m_pOnText.get())
        m_pCurrentText = nullptr;
    m_pOnText.reset(text);
    m_nOnTextId = textId;
}

void CBitMsgObject::SetOffText(CTextElement* text, uint16_t textId)
{
    if (m_pCurrentText == m_pOffText.get())
        m_pCurrentText = nullptr;
    m_pOffText.reset(text);
    m_nOffTextId = textId;
}

void CBitMsgObject::SetImage(uint8_t kind, uint32_t imageId)
{
    m_nImageKind = kind;
    m_nImageId = imageId;
}

void CBitMsgObject::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CBitMsgObject::SetTextRect(int x, int y, int width, int height)
{
    m_nTextOriginX = m_nTextX = x;
    m_nTextOriginY = m_nTextY = y;
    m_nTextWidth = width;
    m_nTextHeight = height;
}

void CBitMsgObject::SetTransparent(bool use, COLORREF keyColor)
{
    m_bTransparent = use;
    m_crKeyColor = keyColor;
}

void CBitMsgObject::SetFrame(bool use, COLORREF color, uint8_t width)
{
    m_bFrame = use;
    m_crFrameColor = color;
    m_nFrameWidth = width;
}

BitRead CBitMsgObject::ReadBit()
{
    const BitRead read = ReadObjectBit(GetDevice(0), GetDevice(1) != nullptr, false,
                                       [this](void* destination, int length) {
                                           return _GetIndexedValue(destination, length);
                                       });
    m_bHasData = read.status != DEV_STATUS_NONE;
    return read;
}

bool CBitMsgObject::RefreshBit()
{
    const BitRead read = ReadBit();
    if (!read.Valid()) {
        // Clearing both flags makes the next good value count as a change. Until then Draw leaves
        // out the frame and the text, and a status other than DEV_STATUS_NONE keeps asking for a
        // redraw.
        m_bInitialised = false;
        m_bValid = false;
        return m_bHasData;
    }
    const bool bit = read.bit;
    bool result = false;
    // The first value after a failure or Open always counts as a change.
    if (!m_bInitialised) {
        // The opposite of the value just read forces the comparison below to differ: a first bit
        // of 0 stores 1 here, so the OFF text is picked.
        m_bLastBit = !bit;
        m_bInitialised = true;
    }
    if (!m_bValid || bit != m_bLastBit) {
        m_bValid = true;
        m_bStateChanged = true;
        result = true;
    }
    if (m_bStateChanged) {
        m_bStateChanged = false;
        m_bLastBit = bit;
        m_pCurrentText = bit ? m_pOnText.get() : m_pOffText.get();
        m_nCurrentTextId = bit ? m_nOnTextId : m_nOffTextId;
    }
    return result;
}

bool CBitMsgObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    const bool visibilityChanged = _UpdateVisible();
    bool result = visibilityChanged;
    if (m_visible) {
        result = RefreshBit() || result;
        if (m_pCurrentText && !result)
            result = m_pCurrentText->IsRedrawText();
    }
    if (addToRegion && result && region) {
        // Showing or hiding affects the whole object, while a changed bit or text needs just the
        // text's rectangle.
        if (visibilityChanged)
            _AddToRegion(region, 5);
        else
            *region += GetTextRect();
    }
    m_changed = result;
    return result;
}

int CBitMsgObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

void CBitMsgObject::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    if (!m_bHasData || !m_visible || !dc)
        return;
    if (m_nImageId != kNoImage) {
        // The false means the object's own flag and key colour decide about keyed copying, without
        // asking the image.
        const ObjectImageKey key{m_bTransparent, false, m_crKeyColor};
        if (!DrawObjectImage(*dc, GetDrawObjImage(), m_nImageId, m_nImageKind, GetRect(), 0, m_cached, key))
            m_bHasData = false;
    }
    if (!m_bValid)
        return;
    if (m_bFrame) {
        dc->save();
        QPen pen(ColorFromRef(m_crFrameColor));
        pen.setWidth(m_nFrameWidth);
        dc->setPen(pen);
        dc->setBrush(Qt::NoBrush);
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
        // height. At x 10 and width 100 the reduced rectangle ends the line on pixel 109, the
        // object's last column.
        dc->drawRect(GetRect().adjusted(0, 0, -1, -1));
        dc->restore();
    }
    if (m_pCurrentText) {
        QRect rect = GetTextRect();
        m_pCurrentText->PrintObjectText(*dc, m_nCurrentTextId, m_nTextAlign, rect);
    }
}

void CBitMsgObject::Open()
{
    m_bHasData = true;
    m_bLastBit = false;
    // The bit may be the same as before Close, so this forces RefreshBit to pick a text again for
    // the pointer cleared below.
    m_bInitialised = false;
    m_pCurrentText = nullptr;
    m_nCurrentTextId = 0xFFFF;
}

void CBitMsgObject::Close()
{
    DropObjectImage(m_cached);
    m_pCurrentText = nullptr;
    m_pOnText.reset();
    m_pOffText.reset();
}

uint32_t CBitMsgObject::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>&, std::recursive_mutex**,
                                   bool**)
{
    if (!_IsPointIn(point))
        return 0;
    if (hit)
        *hit = true;
    _AddTouched();
    return 0;
}

void CBitMsgObject::UpdateOffset(int dx, int dy)
{
    CGraphic::UpdateOffset(dx, dy);
    // The shift counts from the origin and does not add up: with origin 20, a dx of 5 and then of
    // 8 gives 25 and then 28.
    m_nTextX = m_nTextOriginX + dx;
    m_nTextY = m_nTextOriginY + dy;
}
