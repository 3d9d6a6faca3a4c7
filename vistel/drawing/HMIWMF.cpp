/*
 * Turns the bytes of a Windows metafile into a list of word records and replays them on a
 * QPainter. Loading fills the list once, an optional turn rewrites its coordinates in place, and a
 * draw then sets scale and target, plays the records in order and puts the play state back.
 * Records share that state: one notes a colour, an origin or an image id, and a later one draws
 * with it. Mapped coordinates are kept per record, so a repeat at the same size and scale just
 * shifts them. The derived class swaps pen and brush colours through a table lent for one draw.
 * The free functions at the end load an image from a path and draw cached images by id, ordering
 * their locks so that images nested in each other can be drawn from several threads.
 */
#include "vistel/drawing/HMIWMF.h"

#include "kernit/resources/DIBSectionLite.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/storage/WholeFile.h"
#include "platform/AnsiCodePage.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Standard records.
enum : uint16_t {
    // Function numbers that ReadRecords and PlayRecord tell apart. META_SETMAPMODE and
    // META_REALIZEPALETTE are listed so that loading can drop them, and META_EOF ends the reading
    // without being stored.
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SETTEXTALIGN = 0x012E,
    META_SELECTOBJECT = 0x012D,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_ROUNDRECT = 0x061C,
    META_DRAWTEXT = 0x062F,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_POLYPOLYGON = 0x0538,
    META_EXTTEXTOUT = 0x0A32,
    META_STRETCHDIB = 0x0F43,
};

// The system's own records.
enum : uint16_t {
    // PlayRecord passes a record on to PlayOwnRecord by a range test from OWN_CLEARIMAGE to
    // OWN_DRAWVECTOR. A new number below the first or above the last needs that test widened too.
    OWN_CLEARIMAGE = 0x8104,
    OWN_NOTHING = 0x8201,
    OWN_PATTERNIMAGE = 0x8207,
    OWN_RASTERIMAGE = 0x8302,
    OWN_PATTERN = 0x8306,
    OWN_DRAWRASTER = 0x8603,
    OWN_DRAWVECTOR = 0x8705,
};

// Brush styles as CreateBrush switches on them. A style that is not listed falls to its default
// case and gives a solid brush.
constexpr int kBrushNull = 1;
constexpr int kBrushHatched = 2;
constexpr int kBrushPattern = 3;
constexpr int kBrushOwnPattern = 8;
constexpr int kBrushImage = 9;
// Tested against the reserved field of the placeable header: when the bit is set, CreatePen takes
// pen widths as they stand instead of scaling them.
constexpr uint32_t kUnscaledPens = 0x40000000;
constexpr int kObjectBrush = 1, kObjectPen = 2, kObjectFont = 3;
// Marks a cache slot that has not been filled. It cannot collide with a real entry, because
// coordinates start as 16-bit words and ScaleValue limits scaled results to 100 million either
// way.
constexpr int32_t kEmpty = std::numeric_limits<int32_t>::min();
// Name fields of the own records, in characters.
constexpr uint16_t kPatternNameChars = 129;
constexpr uint16_t kImageNameChars = 259;
// Vector images drawn by vector images: deeper nesting is refused.
constexpr int kMaxNesting = 8;
// Counts the DrawCached plays under way on this thread. Zero means an outermost play, which is the
// one that takes the image locks.
thread_local int t_nesting = 0;

// The parameters of one record, read within their bounds.
class Params {
public:
    // Keeps a reference to the words, not a copy, so the record must outlive this reader, and
    // later changes to the words show through it.
    explicit Params(const std::vector<uint16_t>& words) : m_words(words) {}
    bool Has(size_t n) const { return m_words.size() >= n; }
    size_t Size() const { return m_words.size(); }
    // A word past the end reads as 0 instead of failing, so a short record gives zeros. Callers
    // for which that matters ask Has first.
    uint16_t U(size_t i) const { return i < m_words.size() ? m_words[i] : 0; }
    int16_t S(size_t i) const { return int16_t(U(i)); }
    // The low word comes first: the words 0x3344 and 0x0011 give 0x00113344.
    uint32_t D(size_t i) const { return uint32_t(U(i)) | uint32_t(U(i + 1)) << 16; }
    // The bytes from word i on.
    platform::ByteReader Bytes(size_t i) const
    {
        if (i >= m_words.size())
            return platform::ByteReader(nullptr, 0);
        return platform::ByteReader(m_words.data() + i, (m_words.size() - i) * 2);
    }

private:
    const std::vector<uint16_t>& m_words;
};

// Returns -1 so that a record method can log and leave in one statement. Play ignores the result,
// so a refused record is skipped and the ones after it still play.
int Refuse(const char* what, uint16_t function)
{
    platform::DebugLog(QStringLiteral("Vector image: record 0x%1 skipped: %2")
                           .arg(function, 4, 16, QLatin1Char('0'))
                           .arg(QLatin1String(what)));
    return -1;
}

// Rounds toward zero, so -7 at scale 0.5 gives -3 and not -4. The limit is applied before the cast
// because converting a double that does not fit an int is undefined.
int ScaleValue(int value, float scale)
{
    if (scale == 1)
        return value;
    if (scale == -1)
        return -value;
    const double scaled = std::trunc(double(value) * double(scale));
    return int(std::clamp(scaled, -1.0e8, 1.0e8));
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it into -25536
// and throw the point to the other side.
uint16_t Clamp16(int value) { return uint16_t(int16_t(std::clamp(value, -32768, 32767))); }

// Reads the name as a hexadecimal number, so "1A" gives 26. Text that is not a number gives 0, the
// same value as a name of zero.
uint32_t ParseId(const QString& text)
{
    bool ok = false;
    const uint32_t id = text.trimmed().toUInt(&ok, 16);
    return ok ? id : 0;
}

// A counted UTF-16 name at word i; false (with a log line unless quiet) when
// it runs past the record or its field.
bool ReadName(const Params& p, size_t i, uint16_t limit, uint16_t function, QString& name, bool quiet = false)
{
    // The count is the word at i and the characters follow it. A count of 3 at word 5 therefore
    // needs nine words in the record. The limit is tested as well, since a long record could hold
    // a count larger than the field allows.
    const uint16_t count = p.U(i);
    if (!p.Has(i + 1) || count > limit || !p.Has(i + 1 + count)) {
        if (!quiet)
            Refuse("the name runs past its field", function);
        return false;
    }
    platform::ByteReader in = p.Bytes(i + 1);
    name = in.ReadUtf16Field(count);
    return true;
}

// A packed bitmap's head and colour table; the reader is left at the pixels.
BITMAPINFO ReadBitmapInfo(platform::ByteReader& in)
{
    // Reads a fixed head of 40 bytes field by field, then the colour table in blue, green, red,
    // reserved order. The skipped fields stay zero in the result. Nothing is checked here, so the
    // caller must ask the reader whether it is still Ok before using the result.
    BITMAPINFO info{};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = in.ReadU32();
    h.biWidth = in.ReadI32();
    h.biHeight = in.ReadI32();
    h.biPlanes = in.ReadU16();
    h.biBitCount = in.ReadU16();
    h.biCompression = in.ReadU32();
    h.biSizeImage = in.ReadU32();
    in.Skip(8);
    h.biClrUsed = in.ReadU32();
    in.Skip(4);
    const int entries = CDIBSectionLite::NumColorEntries(h.biBitCount, h.biCompression, h.biClrUsed);
    for (int i = 0; i < entries; ++i) {
        info.bmiColors[i].rgbBlue = in.ReadU8();
        info.bmiColors[i].rgbGreen = in.ReadU8();
        info.bmiColors[i].rgbRed = in.ReadU8();
        info.bmiColors[i].rgbReserved = in.ReadU8();
    }
    return info;
}

}  // namespace

// ---- loading -------------------------------------------------------------------

uint32_t CHMIWMF::Load(const QByteArray& bytes)
{
    // A load returns 0 or one of the error codes. After kErrorRecords the coordinate caches have
    // not been sized to the records, so an object whose load failed must be thrown away and not
    // drawn, as _LoadWmfObject does.
    m_records.clear();
    m_nestedIds.clear();
    m_caches.clear();
    platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
    // The first four bytes are just peeked at. A metafile without the placeable header starts with
    // its own header at this very spot, so the reader goes back before the choice is made.
    const uint32_t key = in.ReadU32();
    in.Seek(0);
    if (in.Ok() && key == kPlaceableKey) {
        // The placeable header takes 22 bytes: the key and a handle are passed over here, then
        // come the four box edges, the units per inch, the reserved field and a checksum. Units
        // and checksum are skipped, so neither affects scaling or acceptance.
        in.Skip(6);
        for (int16_t& edge : m_box)
            edge = in.ReadI16();
        in.Skip(2);
        m_reserved = in.ReadU32();
        in.Skip(2);
        if (!in.Ok()) {
            platform::DebugLog(QStringLiteral("Vector image: placeable header cut short"));
            return kErrorPlaceable;
        }
        m_placeable = true;
    }
    // The metafile header is 18 bytes, and its version is kept because PlayDrawText picks its
    // record layout by it. The records start right after, at byte 18 of a plain file or byte 40 of
    // a placeable one.
    const uint16_t type = in.ReadU16();
    in.Skip(2);
    m_version = in.ReadU16();
    in.Skip(12);
    if (!in.Ok() || (type != 1 && type != 2)) {
        platform::DebugLog(QStringLiteral("Vector image: no metafile header (type %1)").arg(type));
        return kErrorHeaderType;
    }
    if (!ReadRecords(bytes, in.Pos()))
        return kErrorRecords;
    // Needs the records in place. DrawCached later uses the collected ids to find which images a
    // play can reach, and so which locks to take.
    CollectNestedImageIds();
    m_drawnWidth = GetWidth();
    m_drawnHeight = GetHeight();
    return 0;
}

// Gathers the ids of the images that this one draws, each once. The test on the record has to stay
// the same as in DrawVectorImage: an id missed here is not locked ahead, and the nested image is
// then drawn only if its lock happens to be free. Names that do not parse go in as id 0, just as
// the play would look them up.
void CHMIWMF::CollectNestedImageIds()
{
    // The play reads the same name; a record it refuses names nothing here.
    for (const Record& record : m_records) {
        if (record.function != OWN_DRAWVECTOR)
            continue;
        const Params p(record.words);
        QString name;
        if (!p.Has(6) || !ReadName(p, 5, kImageNameChars, record.function, name, true))
            continue;
        const uint32_t id = ParseId(name);
        if (std::find(m_nestedIds.begin(), m_nestedIds.end(), id) == m_nestedIds.end())
            m_nestedIds.push_back(id);
    }
}

// Reads records up to the end record. A file cut short still loads with the records read so far,
// while a record of impossible size fails the whole load, because the start of the next record can
// no longer be known.
bool CHMIWMF::ReadRecords(const QByteArray& bytes, size_t offset)
{
    platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
    in.Seek(offset);
    while (true) {
        if (in.AtEnd()) {
            platform::DebugLog(QStringLiteral("Vector image: the records end without an end record"));
            break;
        }
        const uint32_t size = in.ReadU32();
        const uint16_t function = in.ReadU16();
        if (!in.Ok()) {
            platform::DebugLog(QStringLiteral("Vector image: a record head is cut short; the rest is not read"));
            break;
        }
        // The size counts words and includes the three of the record head, so a size of 5 leaves
        // two parameter words. Anything below 3 would wrap around in the unsigned subtraction that
        // follows.
        if (size < 3 || size > kMaxRecordWords) {
            platform::DebugLog(QStringLiteral("Vector image: record 0x%1 of %2 words refused")
                                   .arg(function, 4, 16, QLatin1Char('0'))
                                   .arg(size));
            return false;
        }
        const size_t words = size - 3;
        // Asked before the record is allocated, so a size that the file cannot back up does not
        // cost memory.
        if (!in.NeedItems(words, 2)) {
            platform::DebugLog(QStringLiteral("Vector image: record 0x%1 runs past the end of the file; "
                                              "the rest is not read")
                                   .arg(function, 4, 16, QLatin1Char('0')));
            break;
        }
        if (function == META_EOF)
            break;
        Record record;
        record.function = function;
        record.words.resize(words);
        for (uint16_t& word : record.words)
            word = in.ReadU16();
        // These two have no effect on the drawing and are dropped before they are stored, so that
        // the indices of records and caches stay the same.
        if (function == META_SETMAPMODE || function == META_REALIZEPALETTE)
            continue;
        m_records.push_back(std::move(record));
    }
    // One empty slot list for each kept record. MapX and the other mapping methods index this by
    // record number without a check, so the two lists must keep the same length.
    m_caches.assign(m_records.size(), {});
    return true;
}

// ---- orientation -----------------------------------------------------------------

void CHMIWMF::SetOrientation(int angle, int mirror)
{
    // The call rewrites box and records for good, so a second call turns the already turned image
    // again. It belongs after the load and before the first draw. A three-quarter turn is treated
    // as a quarter turn the other way, which leaves 90, -90 and 180 for the tests further on.
    if (angle == 270)
        angle = -90;
    if (angle == 0 && mirror == 0)
        return;
    m_angle = angle;
    m_mirror = mirror != 0;
    const int cx = (m_box[2] + m_box[0]) / 2;
    const int cy = (m_box[1] + m_box[3]) / 2;
    // The box centre is moved to the origin, turned there, mirrored left to right if asked, and
    // moved back, so the image turns on the spot. The angle is passed in tenths of a degree.
    CFOMatrix matrix;
    matrix.Translate(-cx, -cy);
    matrix.Rotate(angle * 10);
    if (m_mirror)
        matrix.Scale(-1, 1);
    matrix.Translate(cx, cy);
    // Two turned corners are enough for a quarter or half turn, once sorted. A box from (0,0) to
    // (100,50) has its centre at (50,25), and a quarter turn makes it (25,-25) to (75,75). This
    // comes before the records are turned, because a window origin record takes its new values
    // from the finished box.
    int a[2] = {m_box[0], m_box[1]};
    int b[2] = {m_box[2], m_box[3]};
    matrix.TransformPoint(a);
    matrix.TransformPoint(b);
    m_box[0] = int16_t(std::min(a[0], b[0]));
    m_box[1] = int16_t(std::min(a[1], b[1]));
    m_box[2] = int16_t(std::max(a[0], b[0]));
    m_box[3] = int16_t(std::max(a[1], b[1]));
    m_drawnWidth = GetWidth();
    m_drawnHeight = GetHeight();
    // The records are turned once, here, and drawn as they are from then on.
    for (Record& record : m_records)
        OrientRecord(record, matrix);
    // The cached offsets were made from the coordinates before the turn and must be worked out
    // again.
    m_haveXCache = m_haveYCache = false;
}

void CHMIWMF::OrientRecord(Record& record, const CFOMatrix& matrix)
{
    // Rewrites the coordinates of one record in place. The helpers take word indices, since
    // metafile parameters are mostly stored last to first, with y ahead of x. A record too short
    // for an index is left as it is, and the play decides later whether to refuse it.
    std::vector<uint16_t>& w = record.words;
    const auto point = [&](size_t xi, size_t yi) {
        if (xi >= w.size() || yi >= w.size())
            return;
        int p[2] = {int16_t(w[xi]), int16_t(w[yi])};
        matrix.TransformPoint(p);
        w[xi] = Clamp16(p[0]);
        w[yi] = Clamp16(p[1]);
    };
    // A box given by two corners stays ordered after the turn.
    const auto box = [&](size_t l, size_t t, size_t r, size_t b) {
        if (std::max({l, t, r, b}) >= w.size())
            return;
        int p[2] = {int16_t(w[l]), int16_t(w[t])};
        int q[2] = {int16_t(w[r]), int16_t(w[b])};
        matrix.TransformPoint(p);
        matrix.TransformPoint(q);
        w[l] = Clamp16(std::min(p[0], q[0]));
        w[t] = Clamp16(std::min(p[1], q[1]));
        w[r] = Clamp16(std::max(p[0], q[0]));
        w[b] = Clamp16(std::max(p[1], q[1]));
    };
    // A box given by a corner and a size.
    const auto sized = [&](size_t x, size_t y, size_t width, size_t height) {
        if (std::max({x, y, width, height}) >= w.size())
            return;
        // The size becomes a second corner, both corners are turned, and the size is taken again
        // from their distance. A box at (10,20) of 30 by 40 has its far corner at (40,60) and
        // comes out of a quarter turn as 40 wide and 30 high.
        int p[2] = {int16_t(w[x]), int16_t(w[y])};
        int q[2] = {p[0] + int16_t(w[width]), p[1] + int16_t(w[height])};
        matrix.TransformPoint(p);
        matrix.TransformPoint(q);
        w[x] = Clamp16(std::min(p[0], q[0]));
        w[y] = Clamp16(std::min(p[1], q[1]));
        w[width] = Clamp16(std::abs(q[0] - p[0]));
        w[height] = Clamp16(std::abs(q[1] - p[1]));
    };
    const bool quarter = m_angle == 90 || m_angle == -90;
    const Params p(w);
    switch (record.function) {
    // Text has just its anchor moved here. Its direction follows from the font record, whose angle
    // is changed further down.
    case META_MOVETO:
    case META_LINETO:
    case META_EXTTEXTOUT: point(1, 0); break;
    case META_SETPIXEL: point(3, 2); break;
    // The count in word 0 is read again on each pass while the points are being rewritten. That
    // works because the points start at word 1.
    case META_POLYGON:
    case META_POLYLINE:
        for (size_t i = 0; i < p.U(0); ++i)
            point(1 + 2 * i, 2 + 2 * i);
        break;
    // The number of polygons comes first, then one point count for each, then all the points in a
    // row. Two polygons of 3 and 4 points have their seven points starting at word 3.
    case META_POLYPOLYGON: {
        const size_t polygons = p.U(0);
        size_t total = 0;
        for (size_t i = 0; i < polygons; ++i)
            total += p.U(1 + i);
        for (size_t i = 0; i < total; ++i)
            point(1 + polygons + 2 * i, 2 + polygons + 2 * i);
        break;
    }
    case META_ELLIPSE:
    case META_RECTANGLE: box(3, 2, 1, 0); break;
    // The first two words are the corner's height and width, which trade places when the shape
    // lies on its side. The box itself follows from word 2.
    case META_ROUNDRECT:
        box(5, 4, 3, 2);
        if (quarter && w.size() >= 2)
            std::swap(w[0], w[1]);
        break;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        point(1, 0);
        point(3, 2);
        box(7, 6, 5, 4);
        break;
    case META_DRAWTEXT: box(1, 2, 3, 4); break;
    case META_STRETCHDIB: sized(10, 9, 8, 7); break;
    case OWN_DRAWRASTER: sized(1, 2, 3, 4); break;
    case OWN_DRAWVECTOR: sized(0, 1, 2, 3); break;
    // After a quarter turn the old origin no longer fits, so the top left of the turned box takes
    // its place, y in word 0 and x in word 1.
    case META_SETWINDOWORG:
        if (quarter && w.size() >= 2) {
            w[0] = uint16_t(m_box[1]);
            w[1] = uint16_t(m_box[0]);
        }
        break;
    case META_SETWINDOWEXT:
        if (quarter && w.size() >= 2)
            std::swap(w[0], w[1]);
        break;
    // Word 2 is the text angle in tenths of a degree, kept below a full turn. Text at 1800 in an
    // image turned by 90 gets 1800 + 2700 = 4500, which comes down to 900.
    case META_CREATEFONTINDIRECT:
        if (w.size() >= 3) {
            const int turn = m_angle == 90 ? 2700 : m_angle == -90 ? 900 : m_angle == 180 ? 1800 : 0;
            w[2] = uint16_t((int16_t(w[2]) + turn) % 3600);
        }
        break;
    default: break;
    }
}

// ---- mapping -------------------------------------------------------------------

int32_t& CHMIWMF::CacheX(size_t record, int slot, bool& had)
{
    // A slot holds an x and a y that are filled independently, since either axis may be reusable
    // without the other. The list grows on demand, so the returned reference is good only until
    // the next cache call for the same record; the callers write through it at once.
    auto& cache = m_caches[record];
    if (cache.size() <= size_t(slot))
        cache.resize(size_t(slot) + 1, {kEmpty, kEmpty});
    had = cache[size_t(slot)].first != kEmpty;
    return cache[size_t(slot)].first;
}

int32_t& CHMIWMF::CacheY(size_t record, int slot, bool& had)
{
    auto& cache = m_caches[record];
    if (cache.size() <= size_t(slot))
        cache.resize(size_t(slot) + 1, {kEmpty, kEmpty});
    had = cache[size_t(slot)].second != kEmpty;
    return cache[size_t(slot)].second;
}

int CHMIWMF::MapX(size_t record, int slot, int value)
{
    // The cache holds the scaled distance from the origin without the target position, which is
    // added afterwards. That lets an image drawn elsewhere reuse its entries. With value 130,
    // origin 100, scale 2 and target 10, the slot holds 60 and the result is 70.
    bool had = false;
    int32_t& cached = CacheX(record, slot, had);
    if (!m_xCached || !had)
        cached = ScaleValue(value - m_originX, m_scaleX);
    return m_targetX + cached;
}

int CHMIWMF::MapY(size_t record, int slot, int value)
{
    bool had = false;
    int32_t& cached = CacheY(record, slot, had);
    if (!m_yCached || !had)
        cached = ScaleValue(value - m_originY, m_scaleY);
    return m_targetY + cached;
}

int CHMIWMF::LengthX(size_t record, int slot, int value)
{
    // Neither origin nor target enters a length. Lengths live in the same slots as the positions
    // from MapX, so within one record a length and a position on the same axis must use different
    // slot numbers.
    bool had = false;
    int32_t& cached = CacheX(record, slot, had);
    if (!m_xCached || !had)
        cached = ScaleValue(value, m_scaleX);
    return cached;
}

int CHMIWMF::LengthY(size_t record, int slot, int value)
{
    bool had = false;
    int32_t& cached = CacheY(record, slot, had);
    if (!m_yCached || !had)
        cached = ScaleValue(value, m_scaleY);
    return cached;
}

// ---- a play --------------------------------------------------------------------

void CHMIWMF::SetScale(float sx, float sy)
{
    // The base scale is kept apart because SetWindowExt works out a new scale from it each time.
    // Deriving from the current scale would multiply up with every extent record.
    m_baseScaleX = m_scaleX = sx;
    m_baseScaleY = m_scaleY = sy;
}

void CHMIWMF::SetTarget(int x, int y, int width, int height)
{
    // Must follow SetScale, as the reuse test below compares the scale that is now set.
    m_targetX = x;
    m_targetY = y;
    m_targetWidth = width;
    m_targetHeight = height;
    // Cached coordinates hold while the size and the scale are those they
    // were made for; only the position moves.
    m_xCached = m_haveXCache && width == m_drawnWidth && m_scaleX == m_cacheScaleX;
    m_yCached = m_haveYCache && height == m_drawnHeight && m_scaleY == m_cacheScaleY;
}

int CHMIWMF::Play(QPainter& dc)
{
    // Order matters, since records depend on the state left by earlier ones. Results are ignored
    // so that one bad record does not stop the image.
    for (size_t i = 0; i < m_records.size(); ++i)
        PlayRecord(dc, i);
    return 1;
}

void CHMIWMF::EndPlay(QPainter& dc)
{
    // Hands the painter back and clears what the records have set. Brush, pen and font are put
    // back only if the play replaced them.
    if (m_savedBrush)
        dc.setBrush(m_dcBrush);
    if (m_savedPen)
        dc.setPen(m_dcPen);
    if (m_savedFont)
        dc.setFont(m_dcFont);
    m_savedBrush = m_savedPen = m_savedFont = false;
    // Saves that the image did not match with a restore are undone here, or the caller's painter
    // would be left with extra levels on its stack.
    while (!m_stateStack.empty()) {
        dc.restore();
        m_stateStack.pop_back();
    }
    // Set to plain source-over, not to the mode found at the start, so a caller that draws in
    // another mode has to set it again.
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (Object& object : m_objects)
        object = Object();
    // From now on the cached coordinates may be reused. They are tied to the size of this play and
    // the scale it ended with, which must be copied before the scale is reset just below.
    m_haveXCache = m_haveYCache = true;
    m_drawnWidth = m_targetWidth;
    m_drawnHeight = m_targetHeight;
    m_cacheScaleX = m_scaleX;
    m_cacheScaleY = m_scaleY;
    m_scaleX = m_scaleY = 1;
    m_fillMode = ALTERNATE;
    m_targetX = m_targetY = 0;
    m_originX = m_originY = 0;
    m_rasterImageId = m_rasterImageKind = 0;
    m_xCached = m_yCached = false;
    m_state = DcState();
}

void CHMIWMF::Draw(QPainter& dc, int x, int y, int width, int height, bool stretch)
{
    // The lock has to admit the thread that already holds it: an image that draws itself comes
    // back here during its own play, and must get as far as the test below.
    std::lock_guard lock(m_lock);
    // An image that draws itself, directly or through others, would play
    // over its own state.
    if (m_inPlay) {
        platform::DebugLog(QStringLiteral("Vector image: an image that draws itself is not drawn again"));
        return;
    }
    m_inPlay = true;
    // Without stretching, or when a size is zero and the division is impossible, the image keeps
    // scale 1. A box 200 wide drawn into 100 gives 0.5.
    float sx = 1, sy = 1;
    if (stretch && width != 0 && height != 0 && GetWidth() != 0 && GetHeight() != 0) {
        sx = float(width) / float(GetWidth());
        sy = float(height) / float(GetHeight());
    }
    SetScale(sx, sy);
    SetTarget(x, y, width, height);
    Play(dc);
    EndPlay(dc);
    m_inPlay = false;
}

// ---- objects -------------------------------------------------------------------

int CHMIWMF::AddObject(const Object& object)
{
    // Records name their objects by slot number alone, so the lowest free slot must be used. After
    // three creations and the deletion of slot 1, the next object lands in slot 1, and the records
    // that follow count on that.
    for (Object& slot : m_objects) {
        if (slot.kind == -1) {
            slot = object;
            return 1;
        }
    }
    platform::DebugLog(QStringLiteral("Vector image: more than %1 objects; a new one is dropped").arg(kObjectSlots));
    return -1;
}

int CHMIWMF::SelectObject(QPainter& dc, int index)
{
    // The painter's own brush, pen or font is set aside at the first selection of its kind and not
    // again, so that EndPlay returns the caller's and not one of the image's.
    if (index < 0 || index >= kObjectSlots || m_objects[index].kind == -1)
        return -1;
    const Object& object = m_objects[index];
    switch (object.kind) {
    case kObjectBrush:
        if (!m_savedBrush)
            m_dcBrush = dc.brush(), m_savedBrush = true;
        dc.setBrush(object.brush);
        break;
    case kObjectPen:
        if (!m_savedPen)
            m_dcPen = dc.pen(), m_savedPen = true;
        dc.setPen(PenFromLogPen(object.pen));
        break;
    default:
        if (!m_savedFont)
            m_dcFont = dc.font(), m_savedFont = true;
        dc.setFont(object.font);
        // The angle is carried beside the font because a QFont has none. The text methods turn the
        // painter by it instead.
        m_state.fontEscapement = object.escapement;
        break;
    }
    return 1;
}

int CHMIWMF::DeleteObject(int index)
{
    if (index < 0 || index >= kObjectSlots || m_objects[index].kind == -1)
        return -1;
    // What the painter holds is a copy: a deleted brush or pen that is still
    // selected keeps drawing until the play ends.
    m_objects[index] = Object();
    return 1;
}

int CHMIWMF::CreatePen(const Record& record)
{
    const Params p(record.words);
    // The words are style, width, a second width value that is not used, and the colour in two
    // words.
    if (!p.Has(5))
        return Refuse("a pen needs five words", record.function);
    Object object;
    object.kind = kObjectPen;
    LOGPEN pen;
    pen.style = p.U(0) & 0x0F;
    // A null pen still takes a slot, so that the numbers of later objects stay right. Its width
    // and colour do not matter and are left alone.
    if (pen.style == PS_NULL) {
        object.stock = true;
        object.pen = pen;
        m_currentPen = pen;
        return AddObject(object);
    }
    if (pen.style == PS_DASH)
        pen.style = PS_DOT;
    const int width = p.S(1);
    // With unequal scales the thinner result wins: a width of 4 at scales 2 and 0.5 gives 8 and 2,
    // and the pen gets 2.
    if (m_reserved & kUnscaledPens)
        pen.width = width;
    else
        pen.width = std::min(ScaleValue(width, m_scaleX), ScaleValue(width, m_scaleY));
    pen.color = MapColor(p.D(3));
    object.pen = pen;
    // Kept as a LOGPEN beside the painter's pen because the masked polygon drawing in
    // PlayPolyPolygon asks for one.
    m_currentPen = pen;
    return AddObject(object);
}

int CHMIWMF::CreateFont(const Record& record)
{
    const Params p(record.words);
    // Five words of numbers and eight single bytes make nine words, and the face name follows with
    // one word for each character.
    constexpr size_t kFontWords = 9 + LF_FACESIZE;
    if (!p.Has(kFontWords))
        return Refuse("a font needs its face name", record.function);
    LOGFONTW logFont;
    logFont.lfHeight = ScaleValue(p.S(0), m_scaleY);
    logFont.lfWidth = ScaleValue(p.S(1), m_scaleX);
    logFont.lfEscapement = p.S(2);
    logFont.lfOrientation = p.S(3);
    logFont.lfWeight = p.S(4);
    platform::ByteReader in = p.Bytes(5);
    logFont.lfItalic = in.ReadU8();
    logFont.lfUnderline = in.ReadU8();
    logFont.lfStrikeOut = in.ReadU8();
    logFont.lfCharSet = in.ReadU8();
    logFont.lfOutPrecision = in.ReadU8();
    logFont.lfClipPrecision = in.ReadU8();
    logFont.lfQuality = in.ReadU8();
    logFont.lfPitchAndFamily = in.ReadU8();
    for (char16_t& c : logFont.lfFaceName)
        c = in.ReadU16();
    // A face name that fills its whole field has no terminator of its own.
    logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    Object object;
    object.kind = kObjectFont;
    object.escapement = logFont.lfEscapement;
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    if (fonts) {
        // The font cache is locked only while its font is copied: a play
        // that held it on would meet another thread's play of a nested image
        // that waits for it, while this one waits for that image.
        fonts->Lock();
        const QFont* font = fonts->GetFontHandle(logFont);
        object.font = font ? *font : CFontBufferManager::FontFromLogFont(logFont);
        fonts->UnLock();
    } else {
        object.font = CFontBufferManager::FontFromLogFont(logFont);
    }
    return AddObject(object);
}

QBrush CHMIWMF::PatternBrush(QPainter& dc, int style, COLORREF clearColor, COLORREF setColor)
{
    // A pattern that cannot be made gives no brush at all, so the shape is left unfilled.
    const QImage pattern = _MakePatternBitmap(&dc, style, clearColor, setColor);
    return pattern.isNull() ? QBrush(Qt::NoBrush) : QBrush(pattern);
}

QBrush CHMIWMF::CreateBrush(QPainter& dc, int style, COLORREF color, int hatch, bool& stock)
{
    // Sets stock for the null brush and clears it for the rest. Styles 8 and 9 depend on records
    // played before this one, which left a pattern or an image id in the members.
    static_cast<void>(hatch);
    stock = false;
    switch (style) {
    case kBrushNull: stock = true; return QBrush(Qt::NoBrush);
    case kBrushHatched:
    case kBrushPattern: return QBrush(Qt::NoBrush);
    case kBrushOwnPattern:
        // Pattern style 0 means that no pattern was set, and the brush is then solid in the
        // record's colour.
        if (m_patternStyle != 0)
            return PatternBrush(dc, m_patternStyle, m_patternColor2, m_patternColor1);
        return QBrush(ColorFromRef(color));
    case kBrushImage: {
        CImageBufferManager* cache = CImageBufferManager::GetInstance();
        if (!cache)
            return QBrush(Qt::NoBrush);
        // The bitmap belongs to the cache, so the lock is held until the brush has been made from
        // it. With bitmap caching off, the buffer is then deleted under the size that the lookup
        // reported in width and height.
        cache->Lock();
        int width = 0, height = 0;
        bool transparent = false;
        const QImage* bitmap = cache->GetImageBuffer(&dc, m_patternImageId, 0, 0, width, height, transparent);
        const QBrush brush = bitmap ? QBrush(*bitmap) : QBrush(Qt::NoBrush);
        if (bitmap && !cache->UseBitmapCache())
            cache->DeleteBitmap(m_patternImageId, width, height);
        cache->UnLock();
        return brush;
    }
    default: return QBrush(ColorFromRef(color));
    }
}

int CHMIWMF::CreateDibPatternBrush(const Record& record)
{
    const Params p(record.words);
    // The bitmap starts after two leading words that are not needed here.
    platform::ByteReader in = p.Bytes(2);
    const BITMAPINFO info = ReadBitmapInfo(in);
    const BITMAPINFOHEADER& h = info.bmiHeader;
    Object object;
    object.kind = kObjectBrush;
    // The brush starts out empty and is added even if the bitmap cannot be read. The object then
    // still fills its slot, and the numbers of later objects do not shift.
    object.brush = QBrush(Qt::NoBrush);
    CDIBSectionLite dib;
    if (in.Ok() && h.biSize != 0 && dib.SetBitmap(&info, in.Take(in.Remaining())) && dib.GetSafeHandle())
        object.brush = QBrush(dib.GetSafeHandle()->convertToFormat(QImage::Format_RGB32));
    return AddObject(object);
}

// ---- records -------------------------------------------------------------------

void CHMIWMF::ApplyRop(QPainter& dc) const
{
    // META_SETROP2 just notes the code in the state. The shape methods call this before they draw,
    // which also picks up a code brought back by META_RESTOREDC.
    dc.setCompositionMode(CompositionFromRop2(m_state.rop2));
}

int CHMIWMF::SetWindowExt(const Record& record)
{
    const Params p(record.words);
    if (!p.Has(2))
        return Refuse("the extent needs two words", record.function);
    // Words come with y first. The scale fits the extent into the image box: a box 200 wide with
    // base scale 0.5 and an extent of 1000 gives 0.1. A negative extent gives a negative scale and
    // flips the axis, while zero is refused because of the division.
    const int extentX = p.S(1);
    const int extentY = p.S(0);
    if (extentX == 0 || extentY == 0)
        return Refuse("an empty window extent", record.function);
    m_scaleX = float(double(GetWidth()) * m_baseScaleX / extentX);
    m_scaleY = float(double(GetHeight()) * m_baseScaleY / extentY);
    // A box of no size (a file without the placeable header) maps one unit
    // to one pixel.
    if (GetWidth() == 0)
        m_scaleX = extentX < 0 ? -1 : 1;
    if (GetHeight() == 0)
        m_scaleY = extentY < 0 ? -1 : 1;
    // The scale has just changed, so the choice made in SetTarget is made again. Exact comparison
    // is fine: the same box, base and extent give the same float on the next play.
    m_xCached = m_haveXCache && m_targetWidth == m_drawnWidth && m_scaleX == m_cacheScaleX;
    m_yCached = m_haveYCache && m_targetHeight == m_drawnHeight && m_scaleY == m_cacheScaleY;
    return 1;
}

int CHMIWMF::SetWindowOrg(const Record& record)
{
    const Params p(record.words);
    if (!p.Has(2))
        return Refuse("the origin needs two words", record.function);
    // Cached offsets already contain the origin. They stay right because the records play in the
    // same order each time and so meet the same origin again.
    m_originX = p.S(1);
    m_originY = p.S(0);
    return 1;
}

int CHMIWMF::PlayPoints(QPainter& dc, size_t index, bool polygon)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    // Point i uses slot i for both axes, after a test that the points fit: three points need seven
    // words. The limit on the count also bounds how far the slot list can grow.
    const int count = p.U(0);
    if (count > kMaxPoints || !p.Has(1 + 2 * size_t(count)))
        return Refuse("more points than the record or the point buffer holds", record.function);
    QPolygon points(count);
    for (int i = 0; i < count; ++i)
        points[i] = QPoint(MapX(index, i, p.S(1 + 2 * i)), MapY(index, i, p.S(2 + 2 * i)));
    ApplyRop(dc);
    if (polygon)
        dc.drawPolygon(points, Qt::WindingFill);
    else
        dc.drawPolyline(points);
    return 1;
}

int CHMIWMF::PlayPolyPolygon(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    // The counts are checked before they are read, and the points after the counts are summed. Two
    // polygons of 3 and 4 points need 1 + 2 + 14 = 17 words.
    const int polygons = p.U(0);
    if (!p.Has(1 + size_t(polygons)))
        return Refuse("the polygon counts run past the record", record.function);
    std::vector<int> counts(static_cast<size_t>(polygons), 0);
    size_t total = 0;
    for (int i = 0; i < polygons; ++i)
        total += counts[size_t(i)] = p.U(1 + size_t(i));
    if (total > size_t(kMaxPoints) || !p.Has(1 + size_t(polygons) + 2 * total))
        return Refuse("more points than the record or the point buffer holds", record.function);
    std::vector<QPoint> points(total);
    const size_t first = 1 + size_t(polygons);
    for (size_t i = 0; i < total; ++i) {
        // Points are kept relative to the target here, because the masked drawing gets the target
        // area separately. The single polygon below has the position added back.
        points[i] = QPoint(MapX(index, int(i), p.S(first + 2 * i)) - m_targetX,
                           MapY(index, int(i), p.S(first + 2 * i + 1)) - m_targetY);
    }
    ApplyRop(dc);
    if (polygons < 2) {
        dc.drawPolygon(QPolygon(QList<QPoint>(points.begin(), points.end())).translated(m_targetX, m_targetY),
                       Qt::WindingFill);
        return 1;
    }
    const QRect area(m_targetX, m_targetY, m_targetWidth, m_targetHeight);
    // The painter may hold no pen although the image created one, and the outline is then left
    // out.
    LOGPEN pen = m_currentPen;
    if (dc.pen().style() == Qt::NoPen)
        pen.style = PS_NULL;
    return _PolyPolygonMasked(dc, points.data(), counts.data(), polygons, pen, &area, m_fillMode);
}

int CHMIWMF::PlayBox(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    const bool round = record.function == META_ROUNDRECT;
    // A rounded box has its corner size in the first two words, which moves the edges two words
    // on. Edges are stored bottom, right, top, left.
    const size_t at = round ? 2 : 0;
    if (!p.Has(at + 4))
        return Refuse("a box needs four words", record.function);
    const int left = MapX(index, 0, p.S(at + 3));
    const int top = MapY(index, 0, p.S(at + 2));
    const int right = MapX(index, 1, p.S(at + 1));
    const int bottom = MapY(index, 1, p.S(at));
    // Sorted because a negative scale swaps the sides. The 2 comes from two conventions: a
    // metafile box leaves out its right and bottom edge, and Qt draws an outline one pixel beyond
    // a QRect's size. Edges 10 and 20 give a rectangle from 10 to 18, nine wide, whose thin
    // outline covers 10 to 19.
    QRect rect(QPoint(std::min(left, right), std::min(top, bottom)),
               QPoint(std::max(left, right) - 2, std::max(top, bottom) - 2));
    ApplyRop(dc);
    if (record.function == META_RECTANGLE) {
        dc.drawRect(rect);
    } else if (record.function == META_ELLIPSE) {
        dc.drawEllipse(rect);
    } else {
        // The record gives the full width and height of the corner ellipse, while Qt wants radii,
        // hence the halves. Slots 0 and 1 are taken by the edges.
        const int corner = LengthX(index, 2, p.S(1));
        const int cornerY = LengthY(index, 2, p.S(0));
        dc.drawRoundedRect(rect, corner / 2.0, cornerY / 2.0);
    }
    return 1;
}

int CHMIWMF::PlayEllipseShape(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    if (!p.Has(8))
        return Refuse("an arc needs eight words", record.function);
    // The words run backwards: end point, start point, then bottom, right, top and left of the
    // box. The point read second is therefore the start and is passed first.
    const int x2 = MapX(index, 0, p.S(1)), y2 = MapY(index, 0, p.S(0));
    const int x1 = MapX(index, 1, p.S(3)), y1 = MapY(index, 1, p.S(2));
    const int right = MapX(index, 2, p.S(5)), bottom = MapY(index, 2, p.S(4));
    const int left = MapX(index, 3, p.S(7)), top = MapY(index, 3, p.S(6));
    ApplyRop(dc);
    if (record.function == META_ARC)
        return _ArcFromBox(dc, left, top, right, bottom, x1, y1, x2, y2);
    if (record.function == META_PIE)
        return _PieFromBox(dc, left, top, right, bottom, x1, y1, x2, y2);
    return _ChordFromBox(dc, left, top, right, bottom, x1, y1, x2, y2);
}

namespace {

// Draws text with its top-left (or as the alignment says) at a point, each
// character advanced by its spacing when there is one.
void TextAt(QPainter& dc, int x, int y, const QString& text, const std::vector<int>& spacing, int align,
            int escapement, const QColor& color, int backMode, const QColor& backColor)
{
    const QFontMetrics metrics(dc.font());
    int width = 0;
    if (spacing.empty())
        width = metrics.horizontalAdvance(text);
    else
        for (int step : spacing)
            width += step;
    // The centre and baseline codes contain the bits of right and bottom, so the combined values
    // must be tested first. Centred text 41 pixels wide starts 20 pixels left of the point.
    int left = (align & 6) == 6 ? -width / 2 : (align & 2) ? -width : 0;
    int baseline = (align & 24) == 24 ? 0 : (align & 8) ? -metrics.descent() : metrics.ascent();
    dc.save();
    // Moving before turning makes the text swing around its anchor. The angle is in tenths of a
    // degree counterclockwise while Qt turns clockwise, so 900 becomes -90 degrees.
    dc.translate(x, y);
    if (escapement)
        dc.rotate(-escapement / 10.0);
    // Mode 2 is the opaque background. It is filled after the turn so that it lies along the text.
    if (backMode == 2)
        dc.fillRect(QRect(left, baseline - metrics.ascent(), width, metrics.height()), backColor);
    dc.setPen(color);
    if (spacing.empty()) {
        dc.drawText(left, baseline, text);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            dc.drawText(left, baseline, QString(text[i]));
            left += i < qsizetype(spacing.size()) ? spacing[size_t(i)] : 0;
        }
    }
    dc.restore();
}

}  // namespace

int CHMIWMF::PlayExtTextOut(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    // The record holds y, x, the count and one more word, then the text in bytes padded to whole
    // words. Five bytes take three words, so the spacing values would begin at word 7.
    const int count = p.S(2);
    const size_t textWords = (size_t(std::max(count, 0)) + 1) / 2;
    if (!p.Has(4) || count < 0 || !p.Has(4 + textWords))
        return Refuse("the text runs past the record", record.function);
    platform::ByteReader in = p.Bytes(4);
    const std::span<const uint8_t> bytes = in.Take(size_t(count));
    const QString text = platform::AnsiToWide(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<int> spacing;
    // Spacing is used only if the record has a value for each byte of text; otherwise the font's
    // own widths apply. Slot 0 belongs to the anchor, so the values start at slot 1.
    if (p.Has(4 + textWords + size_t(count))) {
        for (int i = 0; i < count; ++i)
            spacing.push_back(LengthX(index, 1 + i, p.S(4 + textWords + size_t(i))));
    }
    const int x = MapX(index, 0, p.S(1));
    const int y = MapY(index, 0, p.S(0));
    TextAt(dc, x, y, text, spacing, m_state.textAlign, m_state.fontEscapement, m_state.textColor,
           m_state.backMode, m_state.backColor);
    return 1;
}

int CHMIWMF::PlayDrawText(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    // Newer files have two more words before the text, which moves it from word 6 to word 8. Older
    // files pass zeros in their place.
    const bool spaced = m_version > 1023;
    const size_t head = spaced ? 8 : 6;
    const uint16_t count = p.U(5);
    if (!p.Has(head) || !p.Has(head + count))
        return Refuse("the text runs past the record", record.function);
    const unsigned format = p.U(0);
    const int left = MapX(index, 0, p.S(1)), top = MapY(index, 0, p.S(2));
    const int right = MapX(index, 1, p.S(3)), bottom = MapY(index, 1, p.S(4));
    const QRect rect = RectFromBox(std::min(left, right), std::min(top, bottom), std::max(left, right),
                                   std::max(top, bottom));
    platform::ByteReader in = p.Bytes(head);
    const QString text = in.ReadUtf16(count);
    dc.save();
    dc.setPen(m_state.textColor);
    // The simple path handles level text without line breaks. Turned or broken text goes to the
    // other routine, with the single-line flag removed so that its lines are kept apart.
    if (m_state.fontEscapement == 0 && !text.contains(u'\n'))
        DrawSingleLine(dc, text, rect, format | DT_NOPREFIX | DT_SINGLELINE);
    else
        _DrawAlignedText(dc, text, int(text.size()), rect, format & ~DT_SINGLELINE, spaced ? p.U(6) : 0,
                         spaced ? p.U(7) : 0, -m_state.fontEscapement);
    dc.restore();
    return 1;
}

int CHMIWMF::PlayStretchDib(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    // Eleven words of placement are followed by the 40-byte bitmap head, which is 20 words.
    if (!p.Has(11 + 20))
        return Refuse("the bitmap head runs past the record", record.function);
    const int sourceHeight = p.S(3), sourceWidth = p.S(4), sourceY = p.S(5), sourceX = p.S(6);
    // Sizes use slot 1 and positions slot 0, since a length and a position on one axis must not
    // share a slot.
    const int height = LengthY(index, 1, p.S(7));
    const int width = LengthX(index, 1, p.S(8));
    const int y = MapY(index, 0, p.S(9));
    const int x = MapX(index, 0, p.S(10));
    platform::ByteReader in = p.Bytes(11);
    const BITMAPINFO info = ReadBitmapInfo(in);
    const BITMAPINFOHEADER& h = info.bmiHeader;
    CDIBSectionLite dib;
    if (!in.Ok() || h.biSize == 0 || !dib.SetBitmap(&info, in.Take(in.Remaining())) || !dib.GetSafeHandle())
        return Refuse("the bitmap cannot be read", record.function);
    // In a bitmap of 100 rows, a source at row 0 that is 30 high starts at 100 - 0 - 30 = 70 from
    // the top, which is its lowest 30 rows.
    const QImage& image = *dib.GetSafeHandle();
    // Source rows count from the bottom of the bitmap.
    const QRect source(sourceX, image.height() - sourceY - sourceHeight, sourceWidth, sourceHeight);
    dc.save();
    // Scaled bitmaps keep hard pixel edges. The save and restore around this keep the hint from
    // reaching later drawing.
    dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dc.drawImage(QRect(x, y, width, height).normalized(), image, source);
    dc.restore();
    return 1;
}

int CHMIWMF::DrawRasterImage(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    if (!p.Has(6))
        return Refuse("the image box needs six words", record.function);
    // Draws the image whose id an earlier OWN_RASTERIMAGE record has set. An unknown id draws
    // nothing and still counts as done.
    const int x = MapX(index, 0, p.S(1));
    const int y = MapY(index, 0, p.S(2));
    const int width = LengthX(index, 1, p.S(3));
    const int height = LengthY(index, 1, p.S(4));
    const bool stretch = p.U(5) != 0;
    const CImageManager* library = CImageManager::GetInstance();
    const CImageInfo* info = library ? library->GetImageInfo(m_rasterImageId) : nullptr;
    CImageBufferManager* cache = CImageBufferManager::GetInstance();
    if (!info || !cache)
        return 1;
    m_rasterImageKind = info->GetImgType();
    // Releases the cache on every way out of this method. The bitmap is the cache's own, so the
    // lock has to last until it has been drawn.
    struct CacheLock {
        CImageBufferManager& cache;
        explicit CacheLock(CImageBufferManager& c) : cache(c) { cache.Lock(); }
        ~CacheLock() { cache.UnLock(); }
    } lock(*cache);
    // Kind 4 is offered to the cache for direct drawing first. If that does not succeed, it goes
    // the same way as the other kinds.
    if (m_rasterImageKind == 4 && cache->DrawDirectImage(&dc, m_rasterImageId, 4, x, y, width, height, false))
        return 1;
    // A box with a size is drawn only with the stretch flag. A box with a zero side passes this
    // test and shows the bitmap at its own size.
    if (width != 0 && height != 0 && !stretch)
        return 1;
    int w = 0, h = 0;
    bool transparent = false;
    const QImage* bitmap = cache->GetImageBuffer(&dc, m_rasterImageId, width, height, w, h, transparent);
    if (!bitmap)
        return 1;
    // The low 32 bits are the colour to leave out. With the top bit set, that colour is not
    // applied and the bitmap is drawn directly.
    const uint64_t colorRecord = cache->GetImageTransColor(m_rasterImageId);
    if (width == 0 || height == 0) {
        // A transparent image at no size shows nothing.
        if (!transparent)
            dc.drawImage(QPoint(x, y), *bitmap);
    } else if (transparent && !(colorRecord & (1ull << 63))) {
        _TransparentBlt(dc, QRect(x, y, width, height), *bitmap, bitmap->rect(), COLORREF(colorRecord));
    } else {
        dc.drawImage(QRect(x, y, width, height), *bitmap);
    }
    // Comes after the drawing, because the bitmap pointer is dead once the buffer is deleted. The
    // size passed is the one the lookup reported.
    if (!cache->UseBitmapCache())
        cache->DeleteBitmap(m_rasterImageId, w, h);
    return 1;
}

int CHMIWMF::DrawVectorImage(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    QString name;
    if (!p.Has(6) || !ReadName(p, 5, kImageNameChars, record.function, name))
        return -1;
    // The id goes into the same member that OWN_RASTERIMAGE sets, so a raster record after this
    // one would use it too.
    m_rasterImageId = ParseId(name);
    const int x = MapX(index, 0, p.S(0));
    const int y = MapY(index, 0, p.S(1));
    const int width = LengthX(index, 1, p.S(2));
    const int height = LengthY(index, 1, p.S(3));
    // Leads back into DrawCached on the same thread, one nesting level deeper. No colour table
    // goes along, so the nested image shows its own colours.
    return _DrawWmfImage(&dc, x, y, width, height, p.U(4) == 1, m_rasterImageId);
}

int CHMIWMF::PlayOwnRecord(QPainter& dc, size_t index)
{
    const Record& record = m_records[index];
    const Params p(record.words);
    // Apart from the two drawing records, these just set members for later records: the pattern
    // members for CreateBrush and the raster id for DrawRasterImage.
    QString name;
    switch (record.function) {
    case OWN_CLEARIMAGE:
        m_rasterImageId = m_rasterImageKind = 0;
        return 1;
    case OWN_NOTHING: return 1;
    case OWN_PATTERNIMAGE:
        if (!ReadName(p, 0, kPatternNameChars, record.function, name))
            return -1;
        m_patternImageId = ParseId(name);
        return 1;
    case OWN_RASTERIMAGE:
        // The name count is at word 1 here, not at word 0 as in the pattern image record.
        if (!ReadName(p, 1, kImageNameChars, record.function, name))
            return -1;
        m_rasterImageId = ParseId(name);
        return 1;
    case OWN_PATTERN:
        if (!p.Has(5))
            return Refuse("a pattern needs five words", record.function);
        // The second colour is stored ahead of the first. CreateBrush passes them on as the clear
        // and the set colour in that order.
        m_patternStyle = p.S(0);
        m_patternColor2 = p.D(1);
        m_patternColor1 = p.D(3);
        return 1;
    case OWN_DRAWRASTER: return DrawRasterImage(dc, index);
    case OWN_DRAWVECTOR: return DrawVectorImage(dc, index);
    default: return -1;
    }
}

int CHMIWMF::PlayRecord(QPainter& dc, size_t index)
{
    // Dispatches one record. Results are 1 for done, -1 for refused and -2 for a function that is
    // not known, though drawing routines may pass on results of their own.
    const Record& record = m_records[index];
    const Params p(record.words);
    switch (record.function) {
    case META_SAVEDC:
        // The state and the painter are pushed together and popped together. EndPlay counts on
        // both stacks having the same depth.
        m_stateStack.push_back(m_state);
        dc.save();
        return 1;
    case META_RESTOREDC: {
        // A negative level counts back from the newest save, so -1 undoes one. A positive level
        // names a save by number: with three saved, level 2 undoes 3 - 2 + 1 = 2 of them. Zero or
        // too many is refused without touching either stack.
        const int level = p.S(0);
        const size_t depth = m_stateStack.size();
        const size_t pops = level < 0 ? size_t(-level) : (size_t(level) <= depth && level > 0 ? depth - level + 1 : 0);
        if (pops == 0 || pops > depth)
            return -1;
        for (size_t i = 0; i < pops; ++i) {
            m_state = m_stateStack.back();
            m_stateStack.pop_back();
            dc.restore();
        }
        return 1;
    }
    case META_SETBKMODE: m_state.backMode = p.U(0); return 1;
    case META_SETROP2: m_state.rop2 = p.U(0); return 1;
    case META_SETPOLYFILLMODE: m_fillMode = p.S(0); return 1;
    case META_SETTEXTALIGN: m_state.textAlign = p.U(0); return 1;
    case META_SETBKCOLOR: m_state.backColor = ColorFromRef(p.D(0)); return 1;
    case META_SETTEXTCOLOR: m_state.textColor = ColorFromRef(p.D(0)); return 1;
    case META_SETWINDOWORG: return SetWindowOrg(record);
    case META_SETWINDOWEXT: return SetWindowExt(record);
    // Accepted without effect, because the target given to Draw decides where the image goes.
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT: return 1;
    case META_MOVETO:
        if (!p.Has(2))
            return Refuse("a point needs two words", record.function);
        // Stored after mapping, so a later change of origin or extent does not move the start of
        // the next line.
        m_state.position = QPoint(MapX(index, 0, p.S(1)), MapY(index, 0, p.S(0)));
        return 1;
    case META_LINETO: {
        if (!p.Has(2))
            return Refuse("a point needs two words", record.function);
        const QPoint to(MapX(index, 0, p.S(1)), MapY(index, 0, p.S(0)));
        ApplyRop(dc);
        dc.drawLine(m_state.position, to);
        m_state.position = to;
        return 1;
    }
    case META_POLYGON: return PlayPoints(dc, index, true);
    case META_POLYLINE: return PlayPoints(dc, index, false);
    case META_POLYPOLYGON: return PlayPolyPolygon(dc, index);
    case META_ELLIPSE:
    case META_RECTANGLE:
    case META_ROUNDRECT: return PlayBox(dc, index);
    case META_SETPIXEL:
        if (!p.Has(4))
            return Refuse("a pixel needs four words", record.function);
        // The save and restore keep the pixel's colour from replacing the selected pen.
        dc.save();
        dc.setPen(ColorFromRef(p.D(0)));
        dc.drawPoint(MapX(index, 0, p.S(3)), MapY(index, 0, p.S(2)));
        dc.restore();
        return 1;
    case META_ARC:
    case META_PIE:
    case META_CHORD: return PlayEllipseShape(dc, index);
    case META_EXTTEXTOUT: return PlayExtTextOut(dc, index);
    case META_DRAWTEXT: return PlayDrawText(dc, index);
    case META_STRETCHDIB: return PlayStretchDib(dc, index);
    case META_CREATEPENINDIRECT: return CreatePen(record);
    case META_CREATEFONTINDIRECT: return CreateFont(record);
    case META_CREATEBRUSHINDIRECT: {
        if (!p.Has(4))
            return Refuse("a brush needs four words", record.function);
        Object object;
        object.kind = kObjectBrush;
        object.brush = CreateBrush(dc, p.U(0), p.D(1), p.U(3), object.stock);
        return AddObject(object);
    }
    case META_DIBCREATEPATTERNBRUSH: return CreateDibPatternBrush(record);
    case META_SELECTOBJECT: return SelectObject(dc, p.U(0));
    case META_DELETEOBJECT: return DeleteObject(p.U(0));
    default:
        if (record.function >= OWN_CLEARIMAGE && record.function <= OWN_DRAWVECTOR)
            return PlayOwnRecord(dc, index);
        return -2;
    }
}

// ---- colour replacement ------------------------------------------------------------

void CHMIObject::SetColorTable(const COLORREF* sources, const WmfColorRecord* records, int count)
{
    // The tables are borrowed, not copied, and must stay alive until ClearColorTable. DrawCached
    // sets and clears them around the draw while it holds the image's lock. If either pointer is
    // null, the count is 0 and colours stay as they are.
    m_sources = sources;
    m_replacements = records;
    m_count = sources && records ? count : 0;
}

const WmfColorRecord* CHMIObject::Find(COLORREF color) const
{
    // The two arrays run side by side. If a colour is listed twice, the first entry wins.
    for (int i = 0; i < m_count; ++i) {
        if (m_sources[i] == color)
            return &m_replacements[i];
    }
    return nullptr;
}

COLORREF CHMIObject::MapColor(COLORREF color)
{
    // Pens take the first replacement colour. Brushes go through CreateBrush below, which may
    // change the style as well.
    const WmfColorRecord* record = Find(color);
    return record ? record->color1 : color;
}

QBrush CHMIObject::CreateBrush(QPainter& dc, int style, COLORREF color, int hatch, bool& stock)
{
    const WmfColorRecord* record = Find(color);
    if (!record)
        return CHMIWMF::CreateBrush(dc, style, color, hatch, stock);
    stock = false;
    // For any kind but 10, the entry's kind takes the place of the brush style. Kind 0 keeps the
    // original colour and other kinds use the second replacement colour.
    if (record->kind != 10)
        return CHMIWMF::CreateBrush(dc, int(record->kind), record->kind ? record->color2 : color, hatch, stock);
    // For kind 10 the style chooses: 0 keeps the colour, 1 and 2 give a solid brush in the first
    // or second replacement colour, and other values name a pattern drawn with both.
    switch (record->style) {
    case 0: return QBrush(ColorFromRef(color));
    case 1: return QBrush(ColorFromRef(record->color1));
    case 2: return QBrush(ColorFromRef(record->color2));
    default: return PatternBrush(dc, int(record->style), record->color2, record->color1);
    }
}

// ---- loading and drawing by id -------------------------------------------------------

CHMIObject* _LoadWmfObject(const QString& path)
{
    // Returns null on failure, with the reason in the last error. On success the caller owns the
    // object and must delete it.
    if (path.isEmpty()) {
        platform::SetLastError(CHMIWMF::kErrorEmptyPath);
        return nullptr;
    }
    QByteArray bytes;
    WholeFileReport report;
    if (!ReadWholeFile(path, &bytes, &report)) {
        // The last error is looked at before anything else is called that might change it. A file
        // that opened but reports a negative size counts as a short read.
        const bool noMemory = platform::GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
        const uint32_t error = noMemory                            ? CHMIWMF::kErrorNoMemory
                               : report.opened && report.size < 0 ? CHMIWMF::kErrorShortRead
                                                                  : CHMIWMF::kErrorUnreadable;
        platform::DebugLog(QStringLiteral("Vector image %1 cannot be read (%2)").arg(path).arg(error));
        platform::SetLastError(error);
        return nullptr;
    }
    // Fewer bytes than the file's size means that reading stopped early. It is refused here
    // because ReadRecords would accept a file cut short and show part of the image.
    if (bytes.size() < report.size) {
        platform::DebugLog(QStringLiteral("Vector image %1: %2 of its %3 bytes were read")
                               .arg(path)
                               .arg(bytes.size())
                               .arg(report.size));
        platform::SetLastError(CHMIWMF::kErrorShortRead);
        return nullptr;
    }
    auto image = std::make_unique<CHMIObject>();
    const uint32_t error = image->Load(bytes);
    if (error != 0) {
        platform::DebugLog(QStringLiteral("Vector image %1 refused (%2)").arg(path).arg(error));
        platform::SetLastError(error);
        return nullptr;
    }
    return image.release();
}

namespace {

// The cached images a play of `image` may reach through the vector records,
// itself first, as deep as nesting is allowed. Under the cache's lock; the
// cache keeps a vector image until it is closed.
std::vector<CHMIObject*> ReachableImages(CImageBufferManager& cache, CHMIObject* image)
{
    // Goes level by level: each pass looks at the images added by the one before. The image itself
    // is the first level and seven passes add at most seven more, which matches the eight that
    // DrawCached allows. Images already found are not added again, so two images that draw each
    // other end the search early.
    std::vector<CHMIObject*> found{image};
    size_t levelStart = 0;
    for (int depth = 1; depth < kMaxNesting && levelStart < found.size(); ++depth) {
        const size_t levelEnd = found.size();
        for (size_t i = levelStart; i < levelEnd; ++i) {
            for (uint32_t id : found[i]->GetNestedImageIds()) {
                CHMIObject* nested = cache.GetHMIWMFBuffer(id);
                if (nested && std::find(found.begin(), found.end(), nested) == found.end())
                    found.push_back(nested);
            }
        }
        levelStart = levelEnd;
    }
    return found;
}

int DrawCached(QPainter* dc, int x, int y, int width, int height, bool stretch, const COLORREF* sources,
               const WmfColorRecord* records, int count, uint32_t imageId)
{
    CImageBufferManager* cache = CImageBufferManager::GetInstance();
    // Returns 1 once the image has been handed to Draw and 0 when it could not be found, locked or
    // nested any deeper.
    if (!dc || !cache)
        return 0;
    if (t_nesting >= kMaxNesting) {
        platform::DebugLog(QStringLiteral("Vector image %1: images nest too deep; not drawn").arg(imageId, 8, 16,
                                                                                                  QLatin1Char('0')));
        return 0;
    }
    cache->Lock();
    CHMIObject* image = cache->GetHMIWMFBuffer(imageId);
    // Images may hold each other (A draws B while another thread's B draws
    // A): an outermost play takes the lock of every image it may reach, all
    // in one order (by address), before it plays, so two plays never each
    // hold what the other waits for. Nested plays find their locks held.
    std::vector<CHMIObject*> held;
    if (image && t_nesting == 0)
        held = ReachableImages(*cache, image);
    // Released before any image lock is waited for. A running play holds image locks and asks for
    // the cache when it needs a bitmap, so waiting here with the cache held could stop both
    // threads for good.
    cache->UnLock();
    if (!image)
        return 0;
    // std::less gives a consistent order even for pointers to unrelated objects, which the plain
    // operator does not promise.
    std::sort(held.begin(), held.end(), std::less<CHMIObject*>());
    for (CHMIObject* each : held)
        each->Lock();
    // A nested image outside that set (the cache had not yet read it) is
    // drawn only when free at once: waiting for it could close a cycle.
    if (held.empty() && !image->TryLock()) {
        platform::DebugLog(QStringLiteral("Vector image %1: in use by another drawing; not drawn here")
                               .arg(imageId, 8, 16, QLatin1Char('0')));
        return 0;
    }
    // Raised before the draw, so that nested draws on this thread see themselves as nested and do
    // not collect locks again.
    ++t_nesting;
    image->SetColorTable(sources, records, count);
    image->Draw(*dc, x, y, width, height, stretch);
    image->ClearColorTable();
    --t_nesting;
    // Undoes exactly what was taken: the single lock from TryLock for a nested play, or the whole
    // set in reverse order for an outermost one.
    if (held.empty())
        image->Unlock();
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        (*it)->Unlock();
    return 1;
}

}  // namespace

int _DrawWmfImage(QPainter* dc, int x, int y, int width, int height, bool stretch, uint32_t imageId)
{
    // Reports 1 even if nothing was drawn, whereas _DrawWmfImageColors passes on the result of
    // DrawCached.
    DrawCached(dc, x, y, width, height, stretch, nullptr, nullptr, 0, imageId);
    return 1;
}

int _DrawWmfImageColors(QPainter* dc, int x, int y, int width, int height, bool stretch,
                        const COLORREF* sources, const WmfColorRecord* records, int count, uint32_t imageId)
{
    return DrawCached(dc, x, y, width, height, stretch, sources, records, count, imageId);
}
