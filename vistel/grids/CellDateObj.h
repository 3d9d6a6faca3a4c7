#pragma once

#include "vistel/grids/CellObj.h"

#include <ctime>
#include <memory>
#include <optional>

class CDateProperty;

// A date and time of a record, shown by the cell's date property. A value
// outside the calendar's ranges is not taken: the cell shows its background
// until a good value comes.
class CCellDateObj : public CCellObj {
public:
    CCellDateObj(QPainter* drawDC, uint32_t depth);
    ~CCellDateObj() override;

    void Close() override;
    void SetFontClr(COLORREF color) override;
    // Six bytes: year - 2000, month, day, hour, minute, second, in local
    // time; the first four zero mean no date.
    void SetData(const void* data, uint32_t size, bool valid) override;

    // Takes ownership, deleting the previous property.
    void SetDateProperty(CDateProperty* property);
    CDateProperty* GetDateProperty() const { return m_pProperty.get(); }
    // The stored time (seconds since 1970 UTC), none without a date.
    std::optional<std::time_t> GetTime() const { return m_time; }

protected:
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    void _DeselectedSelf() override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override { m_time.reset(); }

private:
    std::optional<std::time_t> m_time;
    std::unique_ptr<CDateProperty> m_pProperty;
};
