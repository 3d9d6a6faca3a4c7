#pragma once

#include "vistel/graphs/GraphRuler.h"
#include "vistel/graphs/GraphValue.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/Graphic.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class CRange;

// The body that bar, closed, pie and meter gauge graphs share: the graph's
// value with its limit devices, the poll that follows visibility and the
// value, the redraw test, the look (a fill or a needle pen) that the first
// holding condition picks, the scale, and the anchor of the graph's inner
// part (bar rectangle, fill area or dial centre) that moves with the object.
// Base is the graph family's interface.
template <class T, class Base, class Look>
class CValueGraph : public Base {
public:
    void SetPosition(int x, int y, int width, int height) override;
    bool IsDrawable() const override { return true; }
    void SetMaxDevice(CDeviceInfo* device) override;
    void SetMinDevice(CDeviceInfo* device) override;
    // Takes ownership.
    void SetRuler(CGraphRuler* ruler) override { m_ruler.reset(ruler); }

    // Visibility, then (when shown) the value; a value read brings back the
    // default look or the matched condition's. A change redraws the object
    // grown by 5 pixels, or only the inner part when the value alone changed
    // and the family redraws it alone.
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Open() override { m_value.MarkSeen(); }
    // Forgets the value and releases the script machine and the scale.
    void Close() override;
    // The object, its inner part and its scale move together.
    void UpdateOffset(int dx, int dy) override;

    const CGraphValue<T>& Value() const { return m_value; }
    CGraphRuler* GetRuler() const { return m_ruler.get(); }

protected:
    CValueGraph(QPainter* drawDC, uint32_t depth, bool bcd, bool limitsFromDevices, T minimum,
                T maximum, bool innerRedraw);

    // Takes ownership of the condition.
    void _AddCase(CRange* condition, const Look& look);
    // Lets the graph draw before its first poll; true when that changed.
    bool _EnableDraw();
    // Where the inner part lies when the object is not moved, and its size.
    void _SetInner(int x, int y, int width, int height);
    QRect _Inner() const { return QRect(m_anchorX, m_anchorY, m_innerWidth, m_innerHeight); }
    // The picture (kNoImage: none); its cached bitmap goes with it.
    void _SetPicture(uint8_t kind, uint32_t id);

    CGraphValue<T> m_value;
    Look m_defaultLook{};
    Look m_currentLook{};
    int m_anchorX = 0;
    int m_anchorY = 0;
    int m_innerWidth = 0;
    int m_innerHeight = 0;
    uint8_t m_pictureKind = 0;
    uint32_t m_pictureId = kNoImage;
    QImage m_picture;
    std::unique_ptr<CGraphRuler> m_ruler;

private:
    std::vector<Look> m_caseLooks;
    int m_anchorOriginX = 0;
    int m_anchorOriginY = 0;
    bool m_innerRedraw;
};
