#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

// A vector image of the image library built record by record: a metafile with
// an optional placeable header, the standard header and the records given,
// with the system's own records among them. Raw records and lying sizes let
// tests and fuzz seeds build broken files too.
class MetafileWriter {
public:
    struct Box {
        int16_t left, top, right, bottom;
    };

    explicit MetafileWriter(bool placeable = true, Box box = Box{0, 0, 100, 100}, uint32_t reserved = 0,
                            uint16_t version = 0x300)
        : m_placeable(placeable), m_box(box), m_reserved(reserved), m_version(version) {}

    // A record of the given parameter words; size, when given, replaces the
    // true size in 16-bit words.
    MetafileWriter& Raw(uint16_t function, std::vector<uint16_t> words, int64_t size = -1);

    MetafileWriter& SetWindowOrg(int16_t x, int16_t y) { return Raw(0x020B, {W(y), W(x)}); }
    MetafileWriter& SetWindowExt(int16_t x, int16_t y) { return Raw(0x020C, {W(y), W(x)}); }
    MetafileWriter& SetPolyFillMode(uint16_t mode) { return Raw(0x0106, {mode}); }
    MetafileWriter& SetMapMode(uint16_t mode) { return Raw(0x0103, {mode}); }
    MetafileWriter& CreatePen(uint16_t style, int16_t width, uint32_t color)
    {
        return Raw(0x02FA, {style, W(width), 0, Lo(color), Hi(color)});
    }
    MetafileWriter& CreateBrush(uint16_t style, uint32_t color, uint16_t hatch = 0)
    {
        return Raw(0x02FC, {style, Lo(color), Hi(color), hatch});
    }
    MetafileWriter& SelectObject(uint16_t index) { return Raw(0x012D, {index}); }
    MetafileWriter& DeleteObject(uint16_t index) { return Raw(0x01F0, {index}); }
    MetafileWriter& MoveTo(int16_t x, int16_t y) { return Raw(0x0214, {W(y), W(x)}); }
    MetafileWriter& LineTo(int16_t x, int16_t y) { return Raw(0x0213, {W(y), W(x)}); }
    MetafileWriter& Rectangle(int16_t l, int16_t t, int16_t r, int16_t b) { return Raw(0x041B, {W(b), W(r), W(t), W(l)}); }
    MetafileWriter& Ellipse(int16_t l, int16_t t, int16_t r, int16_t b) { return Raw(0x0418, {W(b), W(r), W(t), W(l)}); }
    MetafileWriter& Polygon(const std::vector<QPoint>& points) { return Points(0x0324, points); }
    MetafileWriter& Polyline(const std::vector<QPoint>& points) { return Points(0x0325, points); }
    MetafileWriter& PolyPolygon(const std::vector<std::vector<QPoint>>& polygons);
    // A font: height, weight and a face name of up to 31 characters.
    MetafileWriter& CreateFont(int16_t height, int16_t weight, const QString& face, int16_t escapement = 0);
    // The system's own text record: format, box, text.
    MetafileWriter& DrawText(uint16_t format, int16_t l, int16_t t, int16_t r, int16_t b, const QString& text);
    MetafileWriter& SetTextColor(uint32_t color) { return Raw(0x0209, {Lo(color), Hi(color)}); }

    // The system's own records.
    MetafileWriter& ClearImage() { return Raw(0x8104, {}); }
    MetafileWriter& Pattern(int16_t style, uint32_t color2, uint32_t color1)
    {
        return Raw(0x8306, {W(style), Lo(color2), Hi(color2), Lo(color1), Hi(color1)});
    }
    MetafileWriter& PatternImage(const QString& name);
    MetafileWriter& RasterImage(const QString& name);
    MetafileWriter& DrawRaster(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t stretch)
    {
        return Raw(0x8603, {0, W(x), W(y), W(width), W(height), stretch});
    }
    MetafileWriter& DrawVector(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t stretch,
                               const QString& name);

    // The whole file; without the end record when asked.
    QByteArray Build(bool withEnd = true) const;

    static uint16_t W(int value) { return uint16_t(int16_t(value)); }
    static uint16_t Lo(uint32_t value) { return uint16_t(value); }
    static uint16_t Hi(uint32_t value) { return uint16_t(value >> 16); }

private:
    struct Record {
        uint32_t size;
        uint16_t function;
        std::vector<uint16_t> words;
    };
    MetafileWriter& Points(uint16_t function, const std::vector<QPoint>& points);
    static void AppendText(std::vector<uint16_t>& words, const QString& text);

    bool m_placeable;
    Box m_box;
    uint32_t m_reserved;
    uint16_t m_version;
    std::vector<Record> m_records;
};

}  // namespace testsupport
