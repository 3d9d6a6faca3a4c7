/*
 * Lets a hosted graphic object fill a grid cell by passing opening, closing, moving, hit testing
 * and drawing on to it. Data reaches the object through SetObjectData: SetRect sends the
 * rectangle, and _SetDataSelf sends the device taken from the row's record, with zero bytes
 * standing for no device. The object also decides about repainting, since MakeDrawRegion takes the
 * cell's redraw flag from its answer. Without a hosted object those steps are skipped and only the
 * cell's own part runs.
 */
#include "vistel/grids/CellDelegateDCObj.h"

#include "vistel/grids/RecordObj.h"

CCellDelegateDCObj::CCellDelegateDCObj(QPainter* drawDC, uint32_t depth, CGraphic* hosted)
    : CCellObj(drawDC, depth), m_pHosted(hosted)
{
}

CCellDelegateDCObj::~CCellDelegateDCObj() { CCellDelegateDCObj::Close(); }

bool CCellDelegateDCObj::MakeDrawRegion(QRegion* region, bool onlyChanged)
{
    if (!IsActive() && m_pAlternate)
        return m_pAlternate->MakeDrawRegion(region, onlyChanged);
    // The object decides whether the cell changed.
    if (m_pHosted) {
        // The object's own region is thrown away and only its answer counts. The answer replaces
        // m_redraw, so a flag raised earlier is lost when the object reports no change.
        QRegion scratch;
        m_redraw = m_pHosted->MakeDrawRegion(&scratch, true);
    }
    const bool changed = CCellObj::MakeDrawRegion(region, onlyChanged);
    return onlyChanged ? changed : true;
}

void CCellDelegateDCObj::Close()
{
    if (m_pHosted) {
        // The object is told that it has no device while it still exists, then closed, then
        // deleted. Later calls find a null pointer and skip it, which also covers the destructor
        // running Close a second time.
        const uint8_t none[sizeof(void*)] = {};
        m_pHosted->SetObjectData(kCellData, kCellDevice, none);
        m_pHosted->Close();
        m_pHosted.reset();
    }
    CCellObj::Close();
}

void CCellDelegateDCObj::Open()
{
    CCellObj::Open();
    if (m_pHosted)
        m_pHosted->Open();
}

void CCellDelegateDCObj::UpdateOffset(int dx, int dy)
{
    CCellObj::UpdateOffset(dx, dy);
    if (m_pHosted)
        m_pHosted->UpdateOffset(dx, dy);
}

uint32_t CCellDelegateDCObj::FindAction(QPoint point, bool* hit,
                                        std::vector<CObjectAction*>& actions,
                                        std::recursive_mutex** lock, bool** flag)
{
    if (!m_pHosted)
        return 0;
    // The object works without the draw offset: with an offset of (10, 20), the point (35, 50) is
    // passed on as (25, 30).
    return m_pHosted->FindAction(point - QPoint(m_drawOffsetX, m_drawOffsetY), hit, actions, lock,
                                 flag);
}

void CCellDelegateDCObj::SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bitmapX,
                                    uint16_t bitmapY, uint16_t unfixedX, uint16_t unfixedY)
{
    CCellObj::SetDrawDCs(bitmapDC, unfixedDC, bitmapX, bitmapY, unfixedX, unfixedY);
    if (m_pHosted) {
        // Only the bitmap painter is passed on; the unfixed painter and the offsets stay with the
        // cell's base.
        m_pHosted->SetOffset(m_x, m_y);
        m_pHosted->ChangeDrawDC(bitmapDC);
    }
}

void CCellDelegateDCObj::SetRect(int x, int y, int width, int height)
{
    CCellObj::SetRect(x, y, width, height);
    if (!m_pHosted)
        return;
    // Five little-endian words: x, y, width, height, 0.
    uint8_t block[10] = {};
    const int words[4] = {x, y, width, height};
    for (int i = 0; i < 4; ++i) {
        // The low byte goes first and only 16 bits are kept: 300 is sent as 2C 01, and -2 as FE
        // FF.
        block[2 * i] = uint8_t(words[i]);
        block[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    m_pHosted->SetObjectData(kCellData, kCellRect, block);
}

void CCellDelegateDCObj::_DrawSelf(const QRegion* clip)
{
    if (m_pHosted)
        m_pHosted->Draw(clip);
    m_redraw = false;
}

void CCellDelegateDCObj::SendDevice(const uint8_t* device)
{
    if (m_pHosted)
        m_pHosted->SetObjectData(kCellData, kCellDevice, device);
}

void CCellDelegateDCObj::_SetDataSelf(CRecordObj* record)
{
    const uint8_t none[sizeof(void*)] = {};
    if (!record || !record->IsFilled()) {
        // A row that was already empty asks for no repaint, but the device is cleared and the case
        // index reset each time, so that ApplyCaseColors takes the next different index as a
        // change.
        if (!m_empty)
            m_redraw = true;
        m_empty = true;
        SendDevice(none);
        m_caseIndex = 0xFFFF;
        return;
    }
    m_empty = false;
    if (!record->IsValid()) {
        SendDevice(none);
        return;
    }
    if (record->IsUpdated()) {
        // Field 1 holds what the row's object shows: a full pointer.
        uint8_t device[sizeof(void*)] = {};
        // kCellDevice is the record's field number here and the SetObjectData code in SendDevice,
        // so changing the constant changes both. The buffer starts as zeros, which is what bytes
        // left unwritten by GetField will hold.
        record->GetField(kCellDevice, device, sizeof device);
        SendDevice(device);
    }
}
