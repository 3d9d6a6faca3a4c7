#pragma once

#include "vistel/actions/ViewerTargets.h"
#include "vistel/objects/Graphic.h"

#include <memory>

class CPartDispObj;

// Owns one part display and places it; the concrete classes say where. A
// part takes a touch where its display says so.
class CPartMoveObj : public CGraphic, public CContainerCommandTarget {
public:
    // A position not known yet.
    static constexpr int kNoPosition = 0x7FFF;

    CPartMoveObj(QPainter* drawDC, uint32_t depth);
    ~CPartMoveObj() override;

    // Takes ownership, deleting the display held.
    void SetPartDisp(CPartDispObj* display);
    CPartDispObj* GetPartDisp() const { return m_display.get(); }

    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                        std::recursive_mutex** lock, bool** flag) override;
    bool IsCallInsertDevsToAcqList() const override;
    void InsertDevsToAcqList() override;
    void RemoveDevsFromAcqList() override;
    // The object's own devices, then the display's.
    uint32_t GetDevices(std::map<uint32_t, CDeviceInfo*>* devices) override;
    // The display classifies the touch point when now is set.
    void UpdateEdgeCode(bool now, int x, int y) override;

protected:
    std::unique_ptr<CPartDispObj> m_display;
    int m_previousX = kNoPosition;
    int m_previousY = kNoPosition;
    int m_currentX = kNoPosition;
    int m_currentY = kNoPosition;
    bool m_flag = true;
};

// A part at a fixed point.
class CFixedPartMoveObj : public CPartMoveObj {
public:
    CFixedPartMoveObj(QPainter* drawDC, uint32_t depth, int x, int y);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    // The point moves with the screen, by the offset from where it was built.
    void UpdateOffset(int dx, int dy) override;

    QPoint GetFixedPoint() const { return {m_fixedX, m_fixedY}; }

private:
    int m_builtX;
    int m_builtY;
    int m_fixedX;
    int m_fixedY;
};
