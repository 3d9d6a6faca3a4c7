#pragma once

#include "vistel/grids/CellObj.h"

#include <memory>

// A cell that hosts a whole graphic object (an input object of the data
// editor), which draws and takes input in the cell's place. The object
// learns its row's device and its rectangle through SetObjectData.
class CCellDelegateDCObj : public CCellObj {
public:
    // SetObjectData codes of the hosted object.
    static constexpr uint32_t kCellData = 0xD08;
    static constexpr uint32_t kCellDevice = 1;
    static constexpr uint32_t kCellRect = 2;

    // Takes ownership of the hosted object.
    CCellDelegateDCObj(QPainter* drawDC, uint32_t depth, CGraphic* hosted);
    ~CCellDelegateDCObj() override;

    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    void Close() override;
    void Open() override;
    void UpdateOffset(int dx, int dy) override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                        std::recursive_mutex** lock, bool** flag) override;
    void SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bitmapX, uint16_t bitmapY,
                    uint16_t unfixedX, uint16_t unfixedY) override;
    void SetRect(int x, int y, int width, int height) override;
    // The hosted object takes its data from the record.
    void SetData(const void*, uint32_t, bool) override {}
    using CCellObj::SetData;

    CGraphic* GetHostedObject() const { return m_pHosted.get(); }

protected:
    void _DrawSelf(const QRegion* clip) override;
    void _SetDataSelf(CRecordObj* record) override;
    void _PrintSelf() override {}

private:
    void SendDevice(const uint8_t* device);

    std::unique_ptr<CGraphic> m_pHosted;
};
