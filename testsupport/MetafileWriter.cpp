/*
 * Collects metafile records in order and turns them into file bytes in Build. The record methods
 * reduce their arguments to 16-bit parameter words and pass them to Raw, which stores them and
 * returns the writer so that calls can be chained. Build first adds up the sizes in 16-bit words,
 * because the header in front of the records needs the total and the largest record. It is const
 * and leaves the records in place, so more can be added and the file built again.
 */
#include "testsupport/MetafileWriter.h"

#include "platform/ByteWriter.h"

#include <algorithm>

namespace testsupport {

MetafileWriter& MetafileWriter::Raw(uint16_t function, std::vector<uint16_t> words, int64_t size)
{
    // A record's size counts its parameter words plus two for the size field and one for the
    // function, so a record with one parameter has size 4.
    const uint32_t trueSize = uint32_t(words.size() + 3);
    m_records.push_back({size < 0 ? trueSize : uint32_t(size), function, std::move(words)});
    return *this;
}

MetafileWriter& MetafileWriter::Points(uint16_t function, const std::vector<QPoint>& points)
{
    std::vector<uint16_t> words{uint16_t(points.size())};
    for (const QPoint& point : points) {
        words.push_back(W(point.x()));
        words.push_back(W(point.y()));
    }
    return Raw(function, std::move(words));
}

MetafileWriter& MetafileWriter::PolyPolygon(const std::vector<std::vector<QPoint>>& polygons)
{
    std::vector<uint16_t> words{uint16_t(polygons.size())};
    // All point counts come before the first point, so two triangles give 2, 3, 3 and then twelve
    // coordinates.
    for (const auto& polygon : polygons)
        words.push_back(uint16_t(polygon.size()));
    for (const auto& polygon : polygons) {
        for (const QPoint& point : polygon) {
            words.push_back(W(point.x()));
            words.push_back(W(point.y()));
        }
    }
    return Raw(0x0538, std::move(words));
}

void MetafileWriter::AppendText(std::vector<uint16_t>& words, const QString& text)
{
    for (QChar c : text)
        words.push_back(c.unicode());
}

MetafileWriter& MetafileWriter::CreateFont(int16_t height, int16_t weight, const QString& face, int16_t escapement)
{
    // height, width, escapement, orientation, weight, eight one-byte fields,
    // then 32 UTF-16 characters of face name.
    std::vector<uint16_t> words{W(height), 0, W(escapement), W(escapement), W(weight), 0, 0, 0, 0};
    // The face is padded with zeros to 32 units and cut at 31, so the last unit is always the
    // terminator.
    for (int i = 0; i < 32; ++i)
        words.push_back(i < face.size() && i < 31 ? face[i].unicode() : 0);
    return Raw(0x02FB, std::move(words));
}

MetafileWriter& MetafileWriter::DrawText(uint16_t format, int16_t l, int16_t t, int16_t r, int16_t b,
                                         const QString& text)
{
    std::vector<uint16_t> words{format, W(l), W(t), W(r), W(b), uint16_t(text.size())};
    // Versions above 1023 take two extra zero words before the text; the default 0x300, which is
    // 768, does not.
    if (m_version > 1023) {
        words.push_back(0);
        words.push_back(0);
    }
    AppendText(words, text);
    return Raw(0x062F, std::move(words));
}

MetafileWriter& MetafileWriter::PatternImage(const QString& name)
{
    std::vector<uint16_t> words{uint16_t(name.size())};
    AppendText(words, name);
    return Raw(0x8207, std::move(words));
}

MetafileWriter& MetafileWriter::RasterImage(const QString& name)
{
    std::vector<uint16_t> words{0, uint16_t(name.size())};
    AppendText(words, name);
    return Raw(0x8302, std::move(words));
}

MetafileWriter& MetafileWriter::DrawVector(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t stretch,
                                           const QString& name)
{
    std::vector<uint16_t> words{W(x), W(y), W(width), W(height), stretch, uint16_t(name.size())};
    AppendText(words, name);
    return Raw(0x8705, std::move(words));
}

QByteArray MetafileWriter::Build(bool withEnd) const
{
    platform::ByteWriter out;
    if (m_placeable) {
        const uint16_t head[10] = {0xCDD7, 0x9AC6, 0, W(m_box.left), W(m_box.top), W(m_box.right), W(m_box.bottom),
                                   1440, Lo(m_reserved), Hi(m_reserved)};
        uint16_t checksum = 0;
        for (uint16_t word : head) {
            out.WriteU16(word);
            checksum ^= word;
        }
        out.WriteU16(checksum);
    }
    uint32_t total = 9;
    uint32_t largest = 3;
    // The sums use the true word counts, so a false size passed to Raw shows only in its own
    // record. One record with one parameter and an end record give 9 + 4 + 3 = 16 words and a
    // largest of 4.
    for (const Record& record : m_records) {
        total += uint32_t(record.words.size() + 3);
        largest = std::max(largest, uint32_t(record.words.size() + 3));
    }
    out.WriteU16(1);
    out.WriteU16(9);
    out.WriteU16(m_version);
    out.WriteU32(total + (withEnd ? 3 : 0));
    out.WriteU16(0);
    out.WriteU32(largest);
    out.WriteU16(0);
    for (const Record& record : m_records) {
        out.WriteU32(record.size);
        out.WriteU16(record.function);
        for (uint16_t word : record.words)
            out.WriteU16(word);
    }
    if (withEnd) {
        out.WriteU32(3);
        out.WriteU16(0);
    }
    return out.Data();
}

}  // namespace testsupport
