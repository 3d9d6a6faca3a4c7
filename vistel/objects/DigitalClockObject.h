#pragma once

#include "platform/Clock.h"
#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <ctime>
#include <memory>

class CObjectContainer;
class CTextDirectElem;

// GetObjectData code under which a partner object answers the time of its
// data: the type is the clock's source kind, the buffer a platform::LocalTime
// (the calendar fields in the order year, month, weekday, day, hour, minute,
// second, milliseconds), and the answer 1 when it has a time.
inline constexpr uint32_t OBJECT_DATA_TIME = 0x300;

// Time sources of a clock: the PC's clock, or the partner object's time for
// one of the kinds it answers; any other kind never has a time.
inline constexpr uint8_t CLOCK_SOURCE_PC = 0;
inline constexpr uint8_t CLOCK_SOURCE_PARTNER_FIRST = 5;
inline constexpr uint8_t CLOCK_SOURCE_PARTNER_LAST = 7;

// The pieces of a clock line, in the order they are printed.
struct ClockLineForm {
    uint8_t showDate = 0;
    uint8_t dateFormat = 0;
    uint8_t showTime = 0;
    uint8_t timeFormat = 0;
    uint8_t showWeekday = 0;
    bool leadingZeros = false;
};

// The line a clock prints for a local time, or its placeholders when the
// time is not known.
QString FormatClockLine(const ClockLineForm& form, bool valid, const platform::LocalTime& time);

// A date, a weekday and a time on one line over an optional background
// image. The time comes from the injectable clock in local time, or from a
// partner object of the same screen found by id in the screen's object
// container (a graph's marker or cursor that answers the time of its data).
class CDigitalClockObject : public CGraphic {
public:
    CDigitalClockObject(QPainter* drawDC, uint32_t depth, uint8_t showDate, uint8_t dateFormat, uint8_t showTime,
                        uint8_t timeFormat, uint8_t showWeekday, uint8_t leadingZeros, uint8_t sourceKind);
    ~CDigitalClockObject() override;

    // The object's rectangle; its position is also the origin of offsets.
    void SetObjectRect(int x, int y, int width, int height);
    // Sets the text's rectangle and its origin.
    void SetTextRect(int x, int y, int width, int height);
    // The key colour is stored; drawing always keys on 0xFF00FF.
    void SetTransparent(bool use, COLORREF keyColor);
    void SetImage(uint8_t kind, uint32_t imageId);
    // Takes ownership.
    void SetTextElement(CTextDirectElem* element);
    void SetPartnerObjectID(uint32_t id) { m_partnerId = id; }
    void SetObjectContainer(CObjectContainer* container) { m_pContainer = container; }

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Close() override;
    void Open() override;
    void UpdateOffset(int dx, int dy) override;

    // The line as the next drawing prints it (the stored time).
    QString GetLine() const;
    QRect GetTextRect() const { return QRect(m_textX, m_textY, m_textWidth, m_textHeight); }
    bool IsTimeValid() const { return m_timeValid; }
    std::time_t GetTime() const { return m_time; }
    const ClockLineForm& GetForm() const { return m_form; }
    uint8_t GetSourceKind() const { return m_sourceKind; }
    uint32_t GetPartnerObjectID() const { return m_partnerId; }
    uint8_t GetImageKind() const { return m_imageKind; }
    uint32_t GetImageId() const { return m_imageId; }
    CTextDirectElem* GetTextElement() const { return m_pTextElement.get(); }
    CObjectContainer* GetObjectContainer() const { return m_pContainer; }
    bool IsTransparent() const { return m_transparent; }

    // The time a clock shows while it has none: 1970-01-01 12:01:01 local.
    static std::time_t PlaceholderTime();

private:
    bool IsPartnerSource() const;
    bool RefreshPartner();
    void DrawBackground(QPainter& dc);

    std::unique_ptr<CTextDirectElem> m_pTextElement;
    ClockLineForm m_form;
    uint8_t m_sourceKind;
    bool m_timeValid = false;
    bool m_hasData = false;
    int m_textOriginX = 0;
    int m_textOriginY = 0;
    int m_textX = 0;
    int m_textY = 0;
    int m_textWidth = 0;
    int m_textHeight = 0;
    bool m_transparent = false;
    COLORREF m_keyColor = 0;
    uint8_t m_imageKind = 0;
    uint32_t m_imageId = 0xFFFFFFFFu;
    // A rendered vector background, or the part of the screen under the
    // clock that lies on the picture, and where that part goes back.
    QImage m_saved;
    QPoint m_savedAt;
    std::time_t m_time;
    bool m_fullRedraw = false;
    uint32_t m_partnerId = 0;
    CObjectContainer* m_pContainer = nullptr;
};
