/*
 * Derives each object of the scene from its index alone, once as project records and device values
 * for the screen window and once as painter calls for the bare drawing. Both paths share the
 * functions for an object's kind, rectangle, value and picture, and the same texts, colours and
 * font constants, so the two pictures can be compared pixel by pixel. WriteProject supplies the
 * files a screen is loaded from and SetValues the memory its devices read, so both come before the
 * first refresh. The number generation changes what both sides show: SetValues copies it into
 * memory, while Draw reads it directly.
 */
#include "bench/ScreenScene.h"

#include "kernit/conditions/DataKind.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/BitmapFile.h"
#include "testsupport/CharRecordWriter.h"
#include "testsupport/CodePageWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ImageLibWriter.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/MessageRecordWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "testsupport/ProjectFiles.h"
#include "testsupport/SwitchRecordWriter.h"
#include "testsupport/TextLibWriter.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QStaticText>

#include <vector>

namespace screenscene {

namespace {

using testsupport::LampLookRecord;
using testsupport::ObjectRecord;
using testsupport::TextProps;

// The grid fills the picture exactly: 25 columns of 32 pixels make 800, and 1,000 objects make 40
// rows of 15 pixels, 600. Changing the object count, the picture's size or the cells means
// adjusting the others, or objects fall outside the picture.
constexpr int kColumns = 25;
constexpr int kCellWidth = 32;
constexpr int kCellHeight = 15;
// KindOf casts the remainder by this number to Kind, so it has to match Kind's values. The
// quotient i / kKinds numbers the groups of five neighbours, from which values and variants are
// derived.
constexpr int kKinds = 5;
constexpr int kLibraryTexts = 8;
// Internal words: the bits from word 100, the words from 1000, the
// characters from 3000.
constexpr uint32_t kBitWord = 100;
// The ranges must stay apart: 1,000 objects take bits 1600 to 2599 (words 100 to 162), words 1000
// to 1999, and two words each from 3000 to 4999.
constexpr uint32_t kFirstWord = 1000;
constexpr uint32_t kFirstChars = 3000;

// The looks carry their own texts.
constexpr uint8_t kDirectTexts = 0x0C;
constexpr uint8_t kUnsigned16 = 0x12;
constexpr uint8_t kBitmapKind = 1;
constexpr uint8_t kBmpImage = 1;
constexpr uint8_t kToggle = 4;
// Texts stand in the middle of their objects.
constexpr uint8_t kCentred = 0;
constexpr uint8_t kLampShowsTarget = 2;
// Goes into the records and, as a pixel size, into SceneFont; with different heights the two sides
// would draw different glyphs.
constexpr int16_t kTextHeight = 11;
const QString kFace = QStringLiteral("DejaVu Sans");

// Colours as the project stores them (0x00BBGGRR).
constexpr uint32_t kBackground = 0x00403020;
constexpr uint32_t kOnColour = 0x0040C040;
constexpr uint32_t kOffColour = 0x00C0C0C0;
constexpr uint32_t kNumberColour = 0x00F0E0D0;
constexpr uint32_t kTextColour = 0x00A0F0F0;
constexpr uint32_t kSwitchOnColour = 0x0000A0F0;
constexpr uint32_t kSwitchOffColour = 0x00F0D0A0;

// Red is the lowest byte: 0x0000A0F0 gives red 0xF0, green 0xA0, blue 0, an orange.
QColor Colour(uint32_t ref)
{
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// The position counts bits for a bit device and words for a word device; the size equals the bytes
// SetValues writes to it.
CDeviceInfo Internal(uint8_t type, uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, type, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

TextProps Props(uint32_t back)
{
    TextProps props;
    props.height = kTextHeight;
    props.backColor = back;
    props.faceName = kFace;
    return props;
}

// Puts a record's rectangle on object i's.
template <class Record>
void Place(Record& record, int i)
{
    const QRect rect = RectOf(i);
    record.x = int16_t(rect.x());
    record.y = int16_t(rect.y());
    record.width = uint16_t(rect.width());
    record.height = uint16_t(rect.height());
}

LampLookRecord TextLook(const QString& text, uint32_t back)
{
    LampLookRecord look;
    look.text = text;
    look.textProps = Props(back);
    return look;
}

LampLookRecord ImageLook(uint32_t imageId)
{
    LampLookRecord look;
    look.kind = kBitmapKind;
    look.imageId = imageId;
    return look;
}

ObjectRecord Lamp(int i)
{
    testsupport::LampRecord lamp;
    lamp.id = uint16_t(i + 1);
    lamp.depth = uint16_t(i + 1);
    lamp.dataType = kUnsigned16;
    Place(lamp, i);
    lamp.device = BitOf(i);
    if (KindOf(i) == Kind::Image) {
        const uint32_t image = kFirstImage + uint32_t(ImageOf(i));
        // Both states get the same picture, so the lamp's bit cannot change what is shown and Draw
        // need not look at it.
        lamp.body.on = ImageLook(image);
        lamp.body.off = ImageLook(image);
    } else {
        lamp.flags = kDirectTexts;
        // TextOf holds the same texts and colours for the bare side; a change here has to be made
        // there too.
        lamp.body.on = TextLook(QStringLiteral("ON"), kOnColour);
        lamp.body.off = TextLook(QStringLiteral("off"), kOffColour);
    }
    return testsupport::LampObject(lamp);
}

ObjectRecord Number(int i)
{
    testsupport::NumDisplayRecord display;
    display.value = WordOf(i);
    Place(display, i);
    // Enough for every value: ValueOf keeps the numbers below 10,000.
    display.totalDigits = 4;
    display.text = Props(kNumberColour);
    return testsupport::NumDisplayObject(uint16_t(i + 1), uint16_t(i + 1), display);
}

ObjectRecord Message(int i)
{
    testsupport::MessageRecord message;
    message.id = uint16_t(i + 1);
    message.depth = uint16_t(i + 1);
    // The word holds the id of a library text, not the text itself.
    message.value = WordOf(i);
    message.text = RectOf(i);
    message.fallback.props = Props(kTextColour);
    return testsupport::MessageObject(message);
}

ObjectRecord Chars(int i)
{
    testsupport::CharDisplayRecord display;
    display.id = uint16_t(i + 1);
    display.depth = uint16_t(i + 1);
    display.value = CharsDeviceOf(i);
    Place(display, i);
    display.alignment = kCentred;
    display.text = Props(kTextColour);
    return testsupport::CharDisplayObject(display);
}

ObjectRecord Switch(int i)
{
    testsupport::SwitchRecord record;
    record.id = uint16_t(i + 1);
    record.depth = uint16_t(i + 1);
    testsupport::SwitchCommon common;
    // The lamp part gets no device here; it follows the bit that the switch toggles, which
    // SetValues writes.
    common.lampSource = kLampShowsTarget;
    record.part = testsupport::BitSwitchPart(kToggle, common, BitOf(i));
    testsupport::SwitchLampPart& lamp = record.lamp;
    lamp.flags = kDirectTexts;
    lamp.dataType = kUnsigned16;
    Place(lamp, i);
    lamp.body.on = TextLook(QStringLiteral("I"), kSwitchOnColour);
    lamp.body.off = TextLook(QStringLiteral("O"), kSwitchOffColour);
    return testsupport::SwitchObject(record);
}

// The first `count` objects of the scene.
std::vector<ObjectRecord> Objects(int count)
{
    std::vector<ObjectRecord> records;
    records.reserve(size_t(count));
    // Records depend only on the index, so a shorter list is the beginning of a longer one and
    // shares its devices and values.
    for (int i = 0; i < count; ++i) {
        switch (KindOf(i)) {
        case Kind::Lamp:
        case Kind::Image: records.push_back(Lamp(i)); break;
        case Kind::Number: records.push_back(Number(i)); break;
        case Kind::Text: records.push_back(IsCharDisplay(i) ? Chars(i) : Message(i)); break;
        case Kind::Switch: records.push_back(Switch(i)); break;
        }
    }
    return records;
}

testsupport::TextLib Texts()
{
    testsupport::TextLib lib;
    lib.fonts = {{0, 0, kFace}};
    for (uint16_t id = 1; id <= kLibraryTexts; ++id)
        lib.texts.push_back({0, 0, id, LibraryText(id)});
    return lib;
}

// A bottom-up 24-bit bitmap of the picture.
QByteArray BitmapOf(const QImage& picture)
{
    testsupport::BitmapFile file;
    file.width = picture.width();
    file.height = picture.height();
    file.bitCount = 24;
    // Bitmap rows are padded to a multiple of four bytes: 30 pixels take 90 bytes, rounded up to
    // 92.
    const int stride = (picture.width() * 3 + 3) & ~3;
    for (int y = picture.height() - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            row[3 * x] = char(qBlue(c));
            row[3 * x + 1] = char(qGreen(c));
            row[3 * x + 2] = char(qRed(c));
        }
        file.bits += row;
    }
    return file.Build();
}

// Saves the picture files at once but only adds the two tables to the project, which still has to
// be written afterwards.
bool WriteImages(const QString& flashDisk, testsupport::Project& project)
{
    const QString folder = flashDisk + QStringLiteral("/image");
    if (!QDir().mkpath(folder))
        return false;
    std::vector<testsupport::ImageRecord> records;
    testsupport::ImageInfoBlock sizes;
    const QSize size = RectOf(0).size();
    for (int n = 0; n < kImages; ++n) {
        const uint32_t id = kFirstImage + uint32_t(n);
        records.push_back({id, kBmpImage, false, false, std::nullopt, 0, {}});
        // The recorded size has to be that of the bitmap; ImagePicture takes its own from the same
        // rectangle.
        sizes.records.push_back({id, {{uint16_t(size.width()), uint16_t(size.height())}}});
        // The file's name is its id in eight hexadecimal digits, so id 26 would become 0000001A.
        if (!testsupport::SaveBytes(folder + QLatin1Char('/') + QString::asprintf("%08X", id),
                                    BitmapOf(ImagePicture(n))))
            return false;
    }
    project.otherFiles[QStringLiteral("imageLib.dat")] = testsupport::WriteImageLibFile(records);
    project.otherFiles[QStringLiteral("image_info.dat")] = testsupport::WriteImageInfoFile({sizes});
    return true;
}

}  // namespace

Kind KindOf(int i) { return Kind(i % kKinds); }

// Text objects alternate by group: in group 0 the text is a message, in group 1 (objects 5 to 9) a
// character display.
bool IsCharDisplay(int i) { return (i / kKinds) % 2 == 1; }

// Two pixels of background stay free to the right and below. Object 27 is in column 2, row 1: a 30
// x 13 rectangle at (64, 15).
QRect RectOf(int i)
{
    return QRect((i % kColumns) * kCellWidth, (i / kColumns) * kCellHeight, kCellWidth - 2, kCellHeight - 2);
}

namespace {

int g_numberGeneration = 0;

}  // namespace

// Takes effect in the bare drawing at once but in the window only after SetValues, so call both
// before comparing pictures. There is no lock: change it only while no Draw runs.
void SetNumberGeneration(int generation) { g_numberGeneration = generation; }

uint32_t ValueOf(int i)
{
    switch (KindOf(i)) {
    // Later generations walk through the four digits' values 200 at a time,
    // so a text comes back only after 50 generations.
    case Kind::Number:
        // Generation 0 reaches at most 999 * 7 = 6993. Generation 1 shows 200 to 399, generation
        // 50 wraps to 0 to 199, and generation 51 repeats generation 1.
        return g_numberGeneration == 0 ? uint32_t(i * 7) % 10000
                                       : uint32_t(g_numberGeneration * 200 + i / kKinds) % 10000;
    case Kind::Text: return 1 + uint32_t(i / kKinds) % kLibraryTexts;
    default: return uint32_t(i / kKinds) % 2;
    }
}

// Object 7, in group 1, shows "B007": always four characters, which fill its two words.
QString CharsOf(int i)
{
    return QString::asprintf("%c%03d", 'A' + (i / kKinds) % 26, i % 1000);
}

QString LibraryText(uint32_t id)
{
    static const char* const texts[kLibraryTexts] = {"Run", "Stop", "Auto", "Hand",
                                                     "Fault", "Ready", "Full", "Empty"};
    // Ids start at 1; id 0 or one past the table gives an empty text instead of reading outside
    // it.
    return id >= 1 && id <= kLibraryTexts ? QString::fromLatin1(texts[id - 1]) : QString();
}

CDeviceInfo BitOf(int i) { return Internal(DEV_TYPE_BIT, kBitWord * 16 + uint32_t(i), 1); }

CDeviceInfo WordOf(int i) { return Internal(DEV_TYPE_WORD, kFirstWord + uint32_t(i), 2); }

CDeviceInfo CharsDeviceOf(int i) { return Internal(DEV_TYPE_WORD, kFirstChars + 2 * uint32_t(i), 4); }

QImage ImagePicture(int n)
{
    const QSize size = RectOf(0).size();
    QImage picture(size, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(n * 90, 200, 220);
    for (int y = 0; y < size.height(); ++y) {
        // The factor grows from 100 (the base colour itself) at the top left to 100 + 4 * 29 + 2 *
        // 12 = 240 at the bottom right.
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, base.darker(100 + 4 * x + 2 * y).rgb());
    }
    return picture;
}

int ImageOf(int i) { return (i / kKinds) % kImages; }

bool WriteProject(const QString& root)
{
    const QString flashDisk = root + QStringLiteral("/FlashDisk");
    testsupport::Project project;
    testsupport::ScreenRecord screen;
    screen.width = kWidth;
    screen.height = kHeight;
    screen.bgColors = {{kBackground, kBackground}};
    screen.colorMode = 1;
    screen.objects = testsupport::WriteObjectList(Objects(kObjects));
    // Copied before its objects are replaced, so the small screen keeps the same size and
    // background.
    testsupport::ScreenRecord small = screen;
    small.number = uint16_t(kSmallScreen & 0xFFFF);
    small.objects = testsupport::WriteObjectList(Objects(kSmallObjects));
    project.baseScreens.screens = {screen, small};
    project.otherFiles[QStringLiteral("text.dat")] = testsupport::WriteTextLibFile(Texts());
    // The order matters: WriteImages adds its tables to the project that the second call writes,
    // and a failure there skips that call.
    return WriteImages(flashDisk, project) && testsupport::WriteProject(flashDisk + QStringLiteral("/data"), project);
}

// Writes every object's value, not just the numbers. The first failure ends it, with the earlier
// values already in memory.
bool SetValues()
{
    CInternalMemory* memory = CInternalMemory::Instance();
    for (int i = 0; i < kObjects; ++i) {
        bool ok = true;
        if (KindOf(i) == Kind::Number || (KindOf(i) == Kind::Text && !IsCharDisplay(i))) {
            uint16_t value = uint16_t(ValueOf(i));
            ok = memory->SetDevData(WordOf(i), &value, int(sizeof value));
        } else if (KindOf(i) == Kind::Text) {
            const QByteArray chars = CharsOf(i).toLatin1();
            ok = memory->SetDevData(CharsDeviceOf(i), chars.data(), int(chars.size()));
        } else {
            uint8_t bit = uint8_t(ValueOf(i));
            ok = memory->SetDevData(BitOf(i), &bit, int(sizeof bit));
        }
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// What object i shows as text, on which colour; an empty text for images.
std::pair<QString, uint32_t> TextOf(int i)
{
    const bool on = ValueOf(i) != 0;
    switch (KindOf(i)) {
    case Kind::Lamp: return {on ? QStringLiteral("ON") : QStringLiteral("off"), on ? kOnColour : kOffColour};
    case Kind::Number: return {QString::number(ValueOf(i)), kNumberColour};
    case Kind::Text: return {IsCharDisplay(i) ? CharsOf(i) : LibraryText(ValueOf(i)), kTextColour};
    case Kind::Switch: return {on ? QStringLiteral("I") : QStringLiteral("O"), on ? kSwitchOnColour : kSwitchOffColour};
    case Kind::Image: break;
    }
    return {};
}

}  // namespace

// The laid-out texts, by their characters (one font), with their widths in
// whole pixels. Like the program's cache, a full one starts again.
struct BareScene::Texts {
    struct Text {
        QStaticText laidOut;
        int width = 0;
    };
    static constexpr qsizetype kLimit = 2048;

    explicit Texts(const QFont& f) : font(f) {}

    // The reference holds only until the next call, which may clear the table or move its entries.
    const Text& Get(const QString& text)
    {
        if (const auto found = texts.constFind(text); found != texts.cend())
            return *found;
        // This can happen in the middle of a drawing; the texts that follow are then laid out
        // again as they come up.
        if (texts.size() >= kLimit)
            texts.clear();
        Text laid;
        laid.laidOut.setText(text);
        laid.laidOut.setTextFormat(Qt::PlainText);
        // Laid out for an unscaled painter with this font; drawing with another font or
        // transformation would lay the text out again.
        laid.laidOut.prepare(QTransform(), font);
        laid.width = QFontMetrics(font).horizontalAdvance(text);
        return *texts.insert(text, laid);
    }

    QFont font;
    QHash<QString, Text> texts;
};

namespace {

QFont SceneFont()
{
    QFont font(kFace);
    font.setPixelSize(kTextHeight);
    return font;
}

}  // namespace

// Only the pictures are made here; texts are laid out at the first Draw, on the thread that calls
// it.
BareScene::BareScene() : m_texts(std::make_unique<Texts>(SceneFont()))
{
    for (int n = 0; n < kImages; ++n)
        m_pictures.push_back(ImagePicture(n));
}

// Defined here because destroying the unique_ptr needs the complete Texts type.
BareScene::~BareScene() = default;

void BareScene::Draw(QImage& image)
{
    QPainter painter(&image);
    painter.fillRect(0, 0, kWidth, kHeight, Colour(kBackground));
    // Has to be the font the texts were prepared with, or the stored layouts are of no use.
    painter.setFont(m_texts->font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(m_texts->font);
    const int height = metrics.height();
    for (int i = 0; i < kObjects; ++i) {
        const QRect rect = RectOf(i);
        if (KindOf(i) == Kind::Image) {
            painter.drawImage(rect.topLeft(), m_pictures[size_t(ImageOf(i))]);
            continue;
        }
        // The text centred in the object on its back colour, as wide as the text.
        const auto [text, back] = TextOf(i);
        const Texts::Text& laid = m_texts->Get(text);
        // A text 15 pixels wide in a 30-pixel object at x = 64 starts at 64 + 15 / 2 = 71.
        const QRect band(rect.x() + (rect.width() - laid.width) / 2, rect.y() + (rect.height() - height) / 2,
                         laid.width, height);
        // Only the colour band is cut to the object; a text larger than its rectangle would still
        // draw past it.
        painter.fillRect(band.intersected(rect), Colour(back));
        // drawStaticText takes the text's top left corner, not its baseline, so the band's corner
        // serves directly.
        painter.drawStaticText(band.topLeft(), laid.laidOut);
    }
}

}  // namespace screenscene
