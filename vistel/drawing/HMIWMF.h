#pragma once

#include "platform/GdiTypes.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/FOMatrix.h"

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

class QPainter;

// A replacement for one source colour of a vector image: pens take colour 1,
// brushes follow the style (0 the image's own colour, 1 colour 1, 2 colour 2,
// 3 and above the pattern of that number). Kind 10 is the kind plates use.
struct WmfColorRecord {
    COLORREF color1 = 0;
    uint32_t style = 0;
    COLORREF color2 = 0;
    uint32_t kind = 10;
};

// A vector image of the image library: a metafile with a placeable header,
// extended by the system's own records (0x8104-0x8705) that draw library
// images by id and set fill patterns. It is read into memory once and played
// onto a painter scaled to a target rectangle, turned by a quarter turn and
// mirrored as its id says. Scaled coordinates are kept per record, so a
// redraw at the same size only shifts them.
//
// Bytes come from the project's files: every record is checked against what
// the file holds, and a record that does not fit is skipped with a debug-log
// line.
class CHMIWMF {
public:
    static constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
    static constexpr uint32_t kMaxRecordWords = 1000000;
    static constexpr int kMaxPoints = 4096;
    static constexpr int kObjectSlots = 128;

    // Load errors, left as the thread's last error by the loader.
    static constexpr uint32_t kErrorEmptyPath = 910001;
    static constexpr uint32_t kErrorUnreadable = 910002;
    static constexpr uint32_t kErrorNoMemory = 900002;
    static constexpr uint32_t kErrorShortRead = 910003;
    static constexpr uint32_t kErrorPlaceable = 910011;
    static constexpr uint32_t kErrorHeaderType = 910012;
    static constexpr uint32_t kErrorRecords = 910013;

    struct Record {
        uint16_t function = 0;
        std::vector<uint16_t> words;  // the parameters
    };

    CHMIWMF() = default;
    virtual ~CHMIWMF() = default;
    CHMIWMF(const CHMIWMF&) = delete;
    CHMIWMF& operator=(const CHMIWMF&) = delete;

    // Reads a whole file's bytes; 0, or one of the load errors.
    uint32_t Load(const QByteArray& bytes);

    void Lock() { m_lock.lock(); }
    bool TryLock() { return m_lock.try_lock(); }
    void Unlock() { m_lock.unlock(); }

    int GetWidth() const { return m_box[2] - m_box[0]; }
    int GetHeight() const { return m_box[3] - m_box[1]; }
    int GetAngle() const { return m_angle; }
    bool IsMirrored() const { return m_mirror; }
    size_t GetRecordCount() const { return m_records.size(); }
    const Record& GetRecord(size_t index) const { return m_records[index]; }
    // The library images this image's records draw, each id once, in record
    // order.
    const std::vector<uint32_t>& GetNestedImageIds() const { return m_nestedIds; }

    void SetScale(float sx, float sy);
    void SetTarget(int x, int y, int width, int height);
    int Play(QPainter& dc);
    void EndPlay(QPainter& dc);
    // angle 0, 90, 180, -90 (270); turns the stored records about the
    // bounding box's centre.
    void SetOrientation(int angle, int mirror);
    // One whole play (lock, scale, target, play, end) into a rectangle.
    void Draw(QPainter& dc, int x, int y, int width, int height, bool stretch);

    // 1 done, -1 a failed or refused record, -2 an unknown function.
    int PlayRecord(QPainter& dc, size_t index);
    virtual int PlayOwnRecord(QPainter& dc, size_t index);
    virtual COLORREF MapColor(COLORREF color) { return color; }
    // The brush of a META_CREATEBRUSHINDIRECT; Qt::NoBrush for "no brush".
    virtual QBrush CreateBrush(QPainter& dc, int style, COLORREF color, int hatch, bool& stock);

protected:
    QBrush PatternBrush(QPainter& dc, int style, COLORREF clearColor, COLORREF setColor);

private:
    struct Object {
        int kind = -1;  // -1 free, 1 brush, 2 pen, 3 font
        bool stock = false;
        QBrush brush;
        LOGPEN pen;
        QFont font;
        int escapement = 0;
    };
    // What a painter lacks of a device context.
    struct DcState {
        QColor textColor = Qt::black;
        QColor backColor = Qt::white;
        int backMode = 2;  // OPAQUE
        int textAlign = 0;
        int rop2 = 13;  // R2_COPYPEN
        QPoint position;
        int fontEscapement = 0;
    };

    bool ReadRecords(const QByteArray& bytes, size_t offset);
    void CollectNestedImageIds();
    void OrientRecord(Record& record, const CFOMatrix& matrix);

    // Coordinate mapping with the per-record cache; slot numbers a value of
    // the record.
    int MapX(size_t record, int slot, int value);
    int MapY(size_t record, int slot, int value);
    int LengthX(size_t record, int slot, int value);
    int LengthY(size_t record, int slot, int value);
    int32_t& CacheX(size_t record, int slot, bool& had);
    int32_t& CacheY(size_t record, int slot, bool& had);

    int AddObject(const Object& object);
    int SelectObject(QPainter& dc, int index);
    int DeleteObject(int index);
    void ApplyRop(QPainter& dc) const;

    // Records, by family.
    int SetWindowExt(const Record& record);
    int SetWindowOrg(const Record& record);
    int PlayPoints(QPainter& dc, size_t index, bool polygon);
    int PlayPolyPolygon(QPainter& dc, size_t index);
    int PlayBox(QPainter& dc, size_t index);
    int PlayEllipseShape(QPainter& dc, size_t index);
    int PlayExtTextOut(QPainter& dc, size_t index);
    int PlayDrawText(QPainter& dc, size_t index);
    int PlayStretchDib(QPainter& dc, size_t index);
    int CreatePen(const Record& record);
    int CreateFont(const Record& record);
    int CreateDibPatternBrush(const Record& record);
    int DrawRasterImage(QPainter& dc, size_t index);
    int DrawVectorImage(QPainter& dc, size_t index);

    std::recursive_mutex m_lock;
    std::vector<Record> m_records;
    std::vector<uint32_t> m_nestedIds;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> m_caches;
    bool m_placeable = false;
    uint32_t m_reserved = 0;
    uint16_t m_version = 0;
    int16_t m_box[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int m_drawnWidth = 0;
    int m_drawnHeight = 0;
    bool m_haveXCache = false;
    bool m_haveYCache = false;
    float m_cacheScaleX = 1, m_cacheScaleY = 1;
    bool m_xCached = false;
    bool m_yCached = false;
    int m_angle = 0;
    bool m_mirror = false;
    bool m_inPlay = false;

    Object m_objects[kObjectSlots];
    int m_targetX = 0, m_targetY = 0, m_targetWidth = 0, m_targetHeight = 0;
    int m_originX = 0, m_originY = 0;
    float m_baseScaleX = 1, m_baseScaleY = 1;
    float m_scaleX = 1, m_scaleY = 1;
    LOGPEN m_currentPen;
    int m_fillMode = ALTERNATE;
    int m_patternStyle = 0;
    COLORREF m_patternColor2 = 0, m_patternColor1 = 0;
    uint32_t m_patternImageId = 0;
    uint32_t m_rasterImageId = 0;
    uint32_t m_rasterImageKind = 0;
    bool m_savedBrush = false, m_savedPen = false, m_savedFont = false;
    QBrush m_dcBrush;
    QPen m_dcPen;
    QFont m_dcFont;
    DcState m_state;
    std::vector<DcState> m_stateStack;
};

// A vector image whose pens and brushes can be recoloured: while a table is
// attached, a colour equal to source colour i takes replacement record i.
class CHMIObject : public CHMIWMF {
public:
    void SetColorTable(const COLORREF* sources, const WmfColorRecord* records, int count);
    void ClearColorTable() { SetColorTable(nullptr, nullptr, 0); }

    COLORREF MapColor(COLORREF color) override;
    QBrush CreateBrush(QPainter& dc, int style, COLORREF color, int hatch, bool& stock) override;

private:
    const WmfColorRecord* Find(COLORREF color) const;

    const COLORREF* m_sources = nullptr;
    const WmfColorRecord* m_replacements = nullptr;
    int m_count = 0;
};

// Reads a vector image (panel path text) through the storage service; null
// with the thread's last error set when it cannot be read or is refused.
CHMIObject* _LoadWmfObject(const QString& path);
// Plays the cached vector image into a rectangle, scaled to it when stretch
// is set. Always 1.
int _DrawWmfImage(QPainter* dc, int x, int y, int width, int height, bool stretch, uint32_t imageId);
// The same with the pens and brushes recoloured; 0 when the image is absent.
int _DrawWmfImageColors(QPainter* dc, int x, int y, int width, int height, bool stretch,
                        const COLORREF* sources, const WmfColorRecord* records, int count, uint32_t imageId);
