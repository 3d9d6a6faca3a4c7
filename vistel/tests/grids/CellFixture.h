#pragma once

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/texts/TextElement.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace celltest {

// What a text element was asked to print.
struct Printed {
    QString text;
    uint16_t textId = 0;
    uint8_t group = 0;
    COLORREF color = 0;
    QRect rect;
    // The painter's pen when printed: what a light print draws in when its
    // colour is the element's own.
    QRgb pen = 0;
};

// A text element that keeps what it printed, so a test sees what the cell
// drew without reading glyphs.
class RecordingText : public CTextElement {
public:
    explicit RecordingText(std::vector<Printed>* log) : CTextElement(true), m_log(log) {}
    void PrintTextLight(QPainter& dc, const QString& text, QRect& rect, COLORREF color) override
    {
        m_log->push_back({text, 0, 0, color, rect, dc.pen().color().rgb()});
    }
    void PrintText(QPainter&, const QString& text, uint16_t id, uint8_t group, QRect& rect) override
    {
        m_log->push_back({text, id, group, GetFontColor(), rect});
    }
    void PrintText(QPainter&, uint16_t id, uint8_t group, QRect& rect) override
    {
        m_log->push_back({QString(), id, group, GetFontColor(), rect});
    }
    void PrintText(QPainter&, const QString& text, QRect& rect) override
    {
        m_log->push_back({text, 0, 0, GetFontColor(), rect});
    }
    std::unique_ptr<CTextElement> Clone() const override
    {
        return std::make_unique<RecordingText>(m_log);
    }

private:
    std::vector<Printed>* m_log;
};

// A record whose fields are byte strings set by the test, with optional
// per-item entries for whole-record logging rows and a per-field valid flag.
class FieldRecord : public CRecordObj {
public:
    FieldRecord(bool filled = true, bool valid = true)
    {
        m_filled = filled ? 1 : 0;
        m_valid = valid ? 1 : 0;
        m_updated = 1;
    }
    void Set(uint32_t kind, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        fields[kind].assign(bytes, bytes + size);
    }
    template <typename T>
    void SetValue(uint32_t kind, T value)
    {
        Set(kind, &value, sizeof value);
    }
    void SetValid(bool valid) { m_valid = valid ? 1 : 0; }
    void SetUpdated(bool updated) { m_updated = updated ? 1 : 0; }
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override
    {
        ++reads[kind];
        if (auto found = fields.find(kind); found != fields.end() && out)
            std::memcpy(out, found->second.data(), std::min<size_t>(size, found->second.size()));
        return m_valid;
    }
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override
    {
        Set(kind, source, size);
        m_valid = valid;
    }
    bool GetFieldEx(uint32_t kind, void* out, bool* valid, uint32_t size) override
    {
        auto found = fields.find(kind);
        if (found == fields.end())
            return false;
        std::memcpy(out, found->second.data(), std::min<size_t>(size, found->second.size()));
        *valid = !invalidFields.count(kind);
        return true;
    }
    // Entry (kind, item): the bytes, or absent when the record cannot give it.
    bool GetData(uint32_t kind, uint32_t item, void* out, bool* valid, uint32_t size) override
    {
        auto found = items.find({kind, item});
        if (found == items.end())
            return false;
        std::memcpy(out, found->second.data(), std::min<size_t>(size, found->second.size()));
        *valid = true;
        return true;
    }

    std::map<uint32_t, std::vector<uint8_t>> fields;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> items;
    std::map<uint32_t, bool> invalidFields;
    std::map<uint32_t, int> reads;
};

// A painter on a small image for cells to draw into; the cell is placed at
// the image's origin.
struct Canvas {
    QImage image{200, 60, QImage::Format_RGB32};
    QPainter painter{&image};
    Canvas() { image.fill(Qt::white); }
    // One refresh of the cell as the grid runs it: the drawing contexts,
    // then Draw.
    void Draw(CGridComponent& component)
    {
        component.SetDrawDCs(&painter, &painter, 0, 0, 0, 0);
        component.Draw(nullptr);
    }
};

}  // namespace celltest
