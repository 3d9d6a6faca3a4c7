/*
 * Turns a polled value into redraw requests and a current look for several graph families.
 * MakeDrawRegion gathers visibility and active state, hands them to the poll of m_value, then
 * picks the look and adds the area to repaint. The conditions are held by m_value while their
 * looks stay here in m_caseLooks, joined by index. The template bodies live in this source and are
 * instantiated at its end for a fixed set of types.
 */
#include "vistel/graphs/ValueGraph.h"

#include "kernit/resources/ImageManager.h"
#include "vistel/conditions/Range.h"
#include "vistel/graphs/BarGraph.h"
#include "vistel/graphs/ClosedGraph.h"
#include "vistel/graphs/MeterGaugeGraph.h"
#include "vistel/graphs/PieGraph.h"

template <class T, class Base, class Look>
CValueGraph<T, Base, Look>::CValueGraph(QPainter* drawDC, uint32_t depth, bool bcd,
                                        bool limitsFromDevices, T minimum, T maximum,
                                        bool innerRedraw)
    : Base(drawDC, depth),
      m_value(bcd, limitsFromDevices, minimum, maximum),
      m_innerRedraw(innerRedraw)
{
    this->m_pImageManager = CImageManager::GetInstance();
    // The limit setters address devices by slot number, so the slots are added before either
    // setter can be called.
    this->AddDeviceSlots(CGraphValue<T>::kSlotCount);
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::SetPosition(int x, int y, int width, int height)
{
    this->SetOffset(x, y);
    this->m_width = width;
    this->m_height = height;
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::SetMaxDevice(CDeviceInfo* device)
{
    if (!device)
        return;
    // Only a real device switches the limits over to devices; a null one changes nothing.
    m_value.UseLimitDevices();
    this->SetDevice(CGraphValue<T>::kMaxSlot, device);
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::SetMinDevice(CDeviceInfo* device)
{
    if (!device)
        return;
    m_value.UseLimitDevices();
    this->SetDevice(CGraphValue<T>::kMinSlot, device);
}

template <class T, class Base, class Look>
int CValueGraph<T, Base, Look>::IsRectInRegion(const QRegion* region, bool onlyChanged,
                                               bool testRect)
{
    return this->_CommonRegionTest(region, onlyChanged, testRect);
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::_AddCase(CRange* condition, const Look& look)
{
    // Both lists must grow together, because a matched index is used directly on m_caseLooks: a
    // match of 2 needs a third look.
    m_value.AddCondition(condition);
    m_caseLooks.push_back(look);
}

template <class T, class Base, class Look>
bool CValueGraph<T, Base, Look>::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    // Both are asked: a change of the active state is taken once.
    const bool shownChanged = this->_UpdateVisible();
    const bool activeChanged = this->IsActiveStateChanged();
    const GraphPoll poll =
        m_value.Poll(shownChanged || activeChanged, this->m_visible, *this, this->m_useScript,
                     this->m_scriptId, [this](void* destination, int length) {
                         return this->_GetIndexedValue(destination, length);
                     });
    // Without a selection the look of an earlier poll stays; with one, a negative index means no
    // condition holds.
    if (poll.select) {
        const int matched = m_value.GetMatched();
        m_currentLook = matched >= 0 ? m_caseLooks[size_t(matched)] : m_defaultLook;
    }
    if (addToRegion && poll.changed && region) {
        if (m_innerRedraw && !poll.full)
            *region += _Inner();
        else
            this->_AddToRegion(region, 5);
    }
    // The change is kept and returned even when no region is wanted, so the answer does not depend
    // on addToRegion.
    this->m_changed = poll.changed;
    return poll.changed;
}

template <class T, class Base, class Look>
bool CValueGraph<T, Base, Look>::_EnableDraw()
{
    if (m_value.IsSeen())
        return false;
    m_value.MarkSeen();
    return IsDrawable();
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::_SetInner(int x, int y, int width, int height)
{
    // The origin is stored beside the anchor because UpdateOffset computes from it; the anchor
    // itself starts out unmoved.
    m_anchorX = m_anchorOriginX = x;
    m_anchorY = m_anchorOriginY = y;
    m_innerWidth = width;
    m_innerHeight = height;
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::_SetPicture(uint8_t kind, uint32_t id)
{
    m_pictureKind = kind;
    m_pictureId = id;
    // Dropping the bitmap keeps the old picture from being taken for the new id.
    m_picture = QImage();
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::Close()
{
    m_value.Close();
    m_picture = QImage();
    m_ruler.reset();
}

template <class T, class Base, class Look>
void CValueGraph<T, Base, Look>::UpdateOffset(int dx, int dy)
{
    CGraphic::UpdateOffset(dx, dy);
    // Offsets count from the origin and do not add up: with an origin of 100, offsets of 20 and
    // then 30 give 120 and then 130, not 150.
    m_anchorX = m_anchorOriginX + dx;
    m_anchorY = m_anchorOriginY + dy;
    if (m_ruler)
        m_ruler->UpdateOffset(dx, dy);
}

// The member bodies are visible only in this source, so a further value type or graph family needs
// its own entry here, or its use fails to link.
#define FARVIEW_INSTANTIATE(T)                                       \
    template class CValueGraph<T, CAbstractBarGraph, FillRecord>;    \
    template class CValueGraph<T, CAbstractClosedGraph, FillRecord>; \
    template class CValueGraph<T, CAbstractPieGraph, FillRecord>;    \
    template class CValueGraph<T, CAbstractMeterGaugeGraph, QPen>;
FARVIEW_INSTANTIATE(int16_t)
FARVIEW_INSTANTIATE(uint16_t)
FARVIEW_INSTANTIATE(int32_t)
FARVIEW_INSTANTIATE(uint32_t)
FARVIEW_INSTANTIATE(float)
#undef FARVIEW_INSTANTIATE
