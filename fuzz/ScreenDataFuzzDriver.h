#pragma once

// Builds a screen from arbitrary screen object data, through the base or the
// embedded walk as the first byte chooses, and runs it as a screen window
// does: open, three refresh cycles each after new values of the panel's
// internal devices, each drawn into a small picture, then close. Every shared
// sub-record parser also reads the same bytes.
//
// The screen draws from a small project of fixed pictures (StartServices):
// an image library with a picture of every kind the screens draw, user
// images on the removable storages for part displays, and a few texts. The
// same object data are the project's window and sub screens, so that window
// objects embed them and open them as popups (the screen window's side of a
// popup is played here). With bit 1 of the first byte the flow alarm band
// runs over the screen too (bit 2: in its continuous mode), its alarms and
// settings taken from the object data's first bytes after the record count:
// colour (3 bytes), step time and pixels, place and line, distance, alarm
// count (1 to 3), their texts (3 bytes) and font heights (3 words), and which
// cycles ask the band to start over (bits).
//
// The program's services that objects reach must exist (StartServices): the
// runner makes them once, the tests that replay kept inputs around each
// replay.
#include "alertor/storage/FlowAlarmStorage.h"
#include "include/DeviceInfo.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/resources/TextManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/Poster.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/EncodedImage.h"
#include "testsupport/GifFile.h"
#include "testsupport/ImageLibWriter.h"
#include "testsupport/MetafileWriter.h"
#include "testsupport/ProjectFiles.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/objects/FlowAlarmViewObj.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/texts/TextElement.h"
#include "vistel/windows/WindowBroker.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace screenfuzz {

inline void ParseSubRecords(CGraphicFactory& factory, std::span<const uint8_t> bytes, CGraphic& owner)
{
    for (int direct : {0, 1}) {
        CTextElement* text = nullptr;
        factory.MakeText(&text, bytes, direct);
        delete text;
    }
    CWMFPlate* plate = nullptr;
    factory._MakeWmfPlate(&plate, bytes, false);
    delete plate;
    CRange* range = nullptr;
    factory._MakeRange(&range, bytes, nullptr);
    delete range;
    for (uint8_t kind : {TRIGGER_BIT, TRIGGER_MULTIBIT, TRIGGER_RANGE}) {
        CActionTrigger* trigger = nullptr;
        factory._MakeTrigger(&trigger, kind, bytes);
        delete trigger;
    }
    for (int mode : {0, 1}) {
        unsigned position = 0;
        uint8_t kind = 0;
        uint32_t id = 0;
        int16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
        factory._MakeBackgroundImage(&owner, bytes, position, mode, kind, id, x, y, width, height);
    }
    int position = 0;
    CGraphRuler* vertical = nullptr;
    CGraphRuler* horizontal = nullptr;
    factory._MakeStraightRuler(&vertical, &horizontal, bytes, position);
    delete vertical;
    delete horizontal;
    position = 0;
    CGraphRuler* circular = nullptr;
    factory._MakeCircularRuler(&circular, 0, 0, 10, 10, 0, 180, bytes, position);
    delete circular;
}

// The screen's size: small, so that an object's picture bounded by the
// screen is small too.
inline constexpr int kScreenWidth = 64;
inline constexpr int kScreenHeight = 48;
// The screen window, whose broker holds the popups' tickets.
inline constexpr platform::WindowId kScreenWindow = 0x5C1;

// The pictures of the image library, by id. Seeds name them; the records of
// the builder tests name some of the others below.
// A BMP, with the sizes the project uses.
inline constexpr uint32_t kRasterImage = 0x51;
// A vector picture: shapes, a pattern, a text and nested pictures.
inline constexpr uint32_t kVectorImage = 0x52;
// A vector picture, transparent on a user colour.
inline constexpr uint32_t kKeyedVectorImage = 0x53;
// A PNG, drawn by the decoder, with a user transparent colour.
inline constexpr uint32_t kPngImage = 0x54;
// A vector picture drawn straight.
inline constexpr uint32_t kDirectVectorImage = 0x55;
// A PNG, transparent by the library, without a user colour.
inline constexpr uint32_t kKeyedPngImage = 0x56;
// GIFs of three frames and of one.
inline constexpr uint32_t kAnimationImage = 0x57;
inline constexpr uint32_t kGifImage = 0x58;
inline constexpr uint32_t kJpegImage = 0x59;
// In the library, without a file.
inline constexpr uint32_t kMissingImage = 0x5A;
// A vector picture with colour categories, plain and gradient.
inline constexpr uint32_t kPlateImage = 0x5B;
// A BMP, transparent by the library (keyed on magenta).
inline constexpr uint32_t kKeyedRasterImage = 0x5C;
// A sub screen shown as a picture: the screen id with bit 31 set.
inline constexpr uint32_t kSubScreenPicture = 0x80020001;
// The window and sub screens (numbers 1 to 3), each holding the object data.
inline constexpr uint16_t kScreenCount = 3;
// The user images of part displays on each removable storage, by number.
inline constexpr uint32_t kUserImage = 1;
inline constexpr uint32_t kUserVectorImage = 2;
// The texts of the text library (group 1), the band's among them.
inline constexpr uint8_t kTextGroup = 1;
inline constexpr uint16_t kTextCount = 4;

// Colours of the pictures, so that tests can tell which one was drawn.
inline constexpr QRgb kRasterRgb = 0xFF808000;
inline constexpr QRgb kPngRgb = 0xFF008080;
inline constexpr QRgb kUserImageRgb = 0xFF00C000;
// COLORREF 0x00FF00: the vector pictures' green and the plates' plain category.
inline constexpr COLORREF kVectorGreen = 0x00FF00;

namespace detail {

struct Services {
    std::unique_ptr<QTemporaryDir> mirror;
};

inline Services& TheServices()
{
    static Services services;
    return services;
}

inline QString Root() { return TheServices().mirror ? TheServices().mirror->path() : QString(); }

inline void Save(const QString& rest, const QByteArray& bytes)
{
    const QString path = Root() + rest;
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

using testsupport::EncodedImage;

// w x h in one colour, with a magenta column at the left (the key colour of
// keyed pictures) and a dark one at the right.
inline QImage Picture(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    for (int y = 0; y < height; ++y) {
        image.setPixel(0, y, 0xFFFF00FF);
        image.setPixel(width - 1, y, 0xFF202020);
    }
    return image;
}

// The vector pictures: the left half green and a red-rimmed ellipse; the
// rich one draws besides a pattern fill, holes, a line, a text, the raster
// picture and a nested vector picture.
inline QByteArray VectorPicture(bool rich)
{
    testsupport::MetafileWriter writer(true, {0, 0, 100, 100});
    writer.SetWindowOrg(0, 0).SetWindowExt(100, 100);
    writer.CreateBrush(0, kVectorGreen).SelectObject(0).Rectangle(0, 0, 50, 100);
    writer.CreatePen(0, 3, 0x0000FF).SelectObject(1).Ellipse(55, 5, 95, 45);
    if (rich) {
        writer.Pattern(5, 0xFF0000, 0x00FFFF).CreateBrush(0, 0x808080).SelectObject(2);
        writer.Polygon({QPoint(60, 60), QPoint(95, 60), QPoint(80, 95)});
        writer.PolyPolygon({{QPoint(52, 52), QPoint(98, 52), QPoint(98, 98)},
                            {QPoint(70, 70), QPoint(90, 70), QPoint(90, 90)}});
        writer.MoveTo(0, 0).LineTo(100, 100);
        writer.CreateFont(-12, 400, QStringLiteral("DejaVu Sans"))
            .SelectObject(3)
            .SetTextColor(0x000000);
        writer.DrawText(0, 52, 0, 100, 20, QStringLiteral("12:34"));
        writer.RasterImage(QString::asprintf("%08X", kRasterImage)).DrawRaster(60, 20, 30, 30, 1);
        writer.DrawVector(5, 5, 20, 20, 1, QString::asprintf("%08X", kDirectVectorImage));
    }
    return writer.Build();
}

inline void WriteImageLibrary()
{
    using testsupport::ImageRecord;
    const QString folder = QStringLiteral("/FlashDisk/image/");
    auto file = [&](uint32_t id, const QByteArray& bytes) {
        Save(folder + QString::asprintf("%08X", id), bytes);
    };
    ImageRecord plate{kPlateImage, 16, false, true, 0xFF00FF, 0, {}};
    plate.categories = {{1, false, {kVectorGreen}},
                        {2, true, {0x0000FF, 0x000080, 0x000040}},
                        {3, false, {0xFF0000, 0x808080}}};
    std::vector<ImageRecord> images = {
        {kRasterImage, 1, false, false, std::nullopt, 0, {}},
        {kVectorImage, 16, false, false, std::nullopt, 0, {}},
        {kKeyedVectorImage, 16, false, true, 0xFF00FF, 0, {}},
        {kPngImage, 4, false, true, 0xFF00FF, 0, {}},
        {kDirectVectorImage, 16, true, false, std::nullopt, 0, {}},
        {kKeyedPngImage, 4, false, true, std::nullopt, 0, {}},
        {kAnimationImage, 2, false, false, std::nullopt, 0, {}},
        {kGifImage, 2, false, true, std::nullopt, 0, {}},
        {kJpegImage, 3, false, false, std::nullopt, 0, {}},
        {kMissingImage, 1, false, false, std::nullopt, 0, {}},
        plate,
        {kKeyedRasterImage, 1, false, true, std::nullopt, 0, {}},
    };
    for (uint32_t screen = 1; screen <= kScreenCount; ++screen)
        images.push_back({kSubScreenPicture + screen - 1, 240, false, false, std::nullopt, 0, {}});
    // The pictures that the records of the builder tests name, whose seeds
    // then reach them too: vector, keyed vector, plates and raster pictures.
    const std::vector<std::pair<std::vector<uint32_t>, uint32_t>> alike = {
        {{5, 21}, kVectorImage},
        {{22}, kKeyedVectorImage},
        {{6, 40}, kPlateImage},
        {{1, 11, 41, 77, 800, 801, 805, 900, 901, 902}, kRasterImage},
    };
    std::vector<std::pair<uint32_t, uint32_t>> copies;
    for (const auto& [ids, model] : alike) {
        for (uint32_t id : ids) {
            ImageRecord record =
                *std::find_if(images.begin(), images.end(),
                              [model = model](const ImageRecord& r) { return r.id == model; });
            record.id = id;
            copies.emplace_back(id, model);
            images.push_back(record);
        }
    }

    std::map<uint32_t, QByteArray> files;
    files[kRasterImage] = EncodedImage(Picture(8, 8, kRasterRgb), "BMP");
    files[kKeyedRasterImage] = files[kRasterImage];
    files[kVectorImage] = VectorPicture(true);
    files[kKeyedVectorImage] = VectorPicture(false);
    files[kDirectVectorImage] = VectorPicture(false);
    files[kPlateImage] = VectorPicture(false);
    files[kPngImage] = EncodedImage(Picture(6, 6, kPngRgb), "PNG");
    files[kKeyedPngImage] = files[kPngImage];
    files[kJpegImage] = EncodedImage(Picture(8, 8, kRasterRgb), "JPG");
    testsupport::GifFile animation;
    animation.width = 4;
    animation.height = 4;
    for (uint8_t colour : {1, 2, 3})
        animation.frames.push_back({0, 0, 4, 4, std::vector<uint8_t>(16, colour), true, 10, 1});
    files[kAnimationImage] = animation.Build();
    testsupport::GifFile still = animation;
    still.frames.resize(1);
    files[kGifImage] = still.Build();
    for (uint32_t screen = 1; screen <= kScreenCount; ++screen)
        files[kSubScreenPicture + screen - 1] = VectorPicture(false);
    for (const auto& [id, model] : copies)
        files[id] = files[model];
    for (const auto& [id, bytes] : files)
        file(id, bytes);

    Save(QStringLiteral("/FlashDisk/data/imageLib.dat"), testsupport::WriteImageLibFile(images));
    // The cache keeps a raster picture at the sizes the project uses, and
    // draws it at those only: its own size, smaller and larger ones (the
    // screen's, the first window screen's), one larger than any screen and
    // one without height.
    const std::vector<std::pair<uint16_t, uint16_t>> used = {
        {8, 8}, {4, 4}, {16, 12}, {kScreenWidth, kScreenHeight}, {40, 30}, {65535, 65535}, {7, 0}};
    testsupport::ImageInfoBlock sizes;
    sizes.records = {{kRasterImage, used},
                     {kKeyedRasterImage, used},
                     {kJpegImage, {{3, 5}, {kScreenWidth, kScreenHeight}}}};
    for (const auto& [id, model] : copies) {
        if (model == kRasterImage)
            sizes.records.push_back({id, used});
    }
    Save(QStringLiteral("/FlashDisk/data/image_info.dat"),
         testsupport::WriteImageInfoFile({sizes}));

    CProductInfo::SetPath(PATH_IMAGE, Root() + QStringLiteral("\\FlashDisk\\image\\"));
    CImageManager* library = CImageManager::Instance();
    library->Init();
    library->SetImageDir(library->GetDefaultImagePath());
    library->LoadImgLibFile(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("imageLib.dat"));
    library->LoadImgInfoFile(CProductInfo::PathText(PATH_PRJSAVE) +
                             QStringLiteral("image_info.dat"));
}

// The user images of part displays, on each removable storage: a raster
// picture of every kind a part names by number, and a vector picture.
inline void WriteUserImages()
{
    const QImage picture = Picture(10, 6, kUserImageRgb);
    for (const char* storage : {"/Storage Card", "/SD Storage", "/USB Storage"}) {
        const QString folder = QLatin1String(storage) + QStringLiteral("/Nim_UserImage/");
        for (const char* kind : {"bmp", "jpg", "png"})
            Save(folder + QString::asprintf("img%05u.", kUserImage) + QLatin1String(kind),
                 EncodedImage(picture, kind));
        Save(folder + QString::asprintf("img%05u", kUserVectorImage), VectorPicture(false));
    }
}

inline void MakeTexts()
{
    CTextManager* texts = CTextManager::Instance();
    texts->Init();
    const char* lines[kTextCount] = {"Pump overload", "12:34", "", "Valve stuck"};
    for (uint16_t id = 1; id <= kTextCount; ++id)
        texts->AddTextContent(0, kTextGroup, id, QLatin1String(lines[id - 1]));
    auto* font = new _tagFONTINFO;
    font->faceName = QStringLiteral("DejaVu Sans");
    texts->AddTextFont(0, font);
}

// The project properties of the band's two modes.
inline QByteArray Properties(bool continuous)
{
    testsupport::PropertyFile property;
    property.options = continuous ? 0x20 : 0;
    return testsupport::WritePropertyFile(property);
}

}  // namespace detail

// What the program starts before any screen: device memory (with the
// internal memory it starts), the global object container, the image and
// font caches, the storages, the image and text libraries and the screen
// window's popup broker, over a mirror of the fixed project.
inline void StartServices()
{
    detail::TheServices().mirror = std::make_unique<QTemporaryDir>();
    CProductInfo::SetPath(PATH_PRJROOT, detail::Root());
    CStorageManager::Instance();
    detail::WriteImageLibrary();
    detail::WriteUserImages();
    detail::MakeTexts();
    CSharedMemory::Instance()->Init();
    CGlobalObjectContainer::Instance();
    CImageBufferManager::Instance()->Init(1);
    CFontBufferManager::Instance()->Init();
    CWindowBroker::Instance(kScreenWindow);
}

inline void ResetServices()
{
    CWindowBroker::ResetForTesting();
    CFlowAlarmStorage::ResetForTesting();
    CProjectProperty::ResetForTesting();
    CScreenList::ResetForTesting();
    CFontBufferManager::ResetForTesting();
    CImageBufferManager::ResetForTesting();
    CGlobalObjectContainer::ResetForTesting();
    CSharedMemory::ResetForTesting();
    CInternalMemory::ResetForTesting();
    CTextManager::ResetForTesting();
    CImageManager::ResetForTesting();
    CStorageManager::ResetForTesting();
    CProductInfo::ResetForTesting();
    detail::TheServices().mirror.reset();
}

// The input repeated to fill the largest internal area, with room for the
// cycles' shifts.
inline std::vector<uint8_t> DeviceValues(std::span<const uint8_t> input)
{
    std::vector<uint8_t> values(CInternalMemory::kHWBytes + 16);
    if (input.empty())
        return values;
    size_t filled = std::min(input.size(), values.size());
    std::memcpy(values.data(), input.data(), filled);
    for (; filled < values.size(); filled *= 2)
        std::memcpy(values.data() + filled, values.data(), std::min(filled, values.size() - filled));
    return values;
}

// New values for the internal bits and words: the repeated input from an
// offset that moves with the cycle, so that each cycle reads other values.
inline void WriteDeviceValues(const std::vector<uint8_t>& repeated, int cycle)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    if (!memory)
        return;
    const uint8_t* values = repeated.data() + cycle * 5;
    struct Block {
        uint8_t area;
        uint32_t word;
        uint32_t bytes;
    };
    // Every bit and word, and the system words that users may write.
    const Block blocks[] = {{DEV_AREA_HX, 0, CInternalMemory::kHXBytes},
                            {DEV_AREA_HW, 0, CInternalMemory::kHWBytes},
                            {DEV_AREA_HS, 500, 300 * 2}};
    CDeviceInfo words;
    words.m_bInternal = 1;
    words.m_Device.m_nConnection = 0;
    words.m_Device.m_nAccessType = DEV_TYPE_WORD;
    words.m_Device.m_nSize = 2;
    for (const Block& block : blocks) {
        words.m_Device.m_nAddress = MakeInternalAddress(block.area, block.word);
        memory->SetDevData(words, values, int(block.bytes));
    }
}

// The project's window and sub screens, each holding the object data: one
// smaller than the screen with a raster background, one as large with a
// vector background, one larger than any display.
inline void LoadScreenFiles(std::span<const uint8_t> list)
{
    const QByteArray objects(reinterpret_cast<const char*>(list.data()), qsizetype(list.size()));
    for (uint16_t code : {uint16_t(0x0300), uint16_t(0x0200)}) {
        testsupport::ScreenFile file;
        file.code = code;
        for (uint16_t number = 1; number <= kScreenCount; ++number) {
            testsupport::ScreenRecord screen;
            screen.number = number;
            screen.objects = objects;
            screen.bgColors = std::array<uint32_t, 2>{0xFFFFFF, 0x00FFFF};
            screen.colorMode = uint8_t(number - 1);
            switch (number) {
            case 1:
                screen.width = 40, screen.height = 30;
                screen.bkImgType = 1, screen.bkImgId = kRasterImage;
                break;
            case 2:
                screen.width = kScreenWidth, screen.height = kScreenHeight;
                screen.bkImgType = 16, screen.bkImgId = kVectorImage;
                break;
            default:
                screen.width = 30000, screen.height = 30000;
                screen.includeHMF = 1;
                break;
            }
            file.screens.push_back(std::move(screen));
        }
        detail::Save(code == 0x0300 ? QStringLiteral("/FlashDisk/data/windowscreen.dat")
                                    : QStringLiteral("/FlashDisk/data/subscreen.dat"),
                     testsupport::WriteScreenFile(file));
    }
    CScreenList::ResetForTesting();
    CScreenList* screens = CScreenList::Instance();
    _tagDispDevInfo display;
    display.window = kScreenWindow;
    display.width = kScreenWidth;
    display.height = kScreenHeight;
    screens->InsertDisplayInfo(&display);
    screens->Init();
}

// The screen window's side of the popups: a window for each ticket the
// popup objects send, showing its screen (no larger than the display) as the
// popup window runs it.
class PopupWindows {
public:
    PopupWindows() = default;
    PopupWindows(const PopupWindows&) = delete;
    PopupWindows& operator=(const PopupWindows&) = delete;
    ~PopupWindows() { CloseAll(); }

    // Plays the requests posted since the last call, then runs one drawing
    // pass of every open popup.
    void Deliver(const platform::RecordingPoster& poster)
    {
        CWindowBroker* broker = CWindowBroker::GetInstance(kScreenWindow);
        const std::vector<platform::PostedMessage> messages = poster.Messages();
        for (; m_delivered < messages.size(); ++m_delivered) {
            const platform::PostedMessage& message = messages[m_delivered];
            auto* ticket = reinterpret_cast<CWindowTicket*>(message.wParam);
            if (!broker || message.window != kScreenWindow)
                continue;
            if (message.message == UM_OPEN_POPUP_WND)
                Open(*broker, ticket);
            else if (message.message == UM_CLOSE_POPUP_WND &&
                     (broker->RemoveObjectTicket(ticket) ||
                      broker->RemoveAlarmDetailsTicket(ticket))) {
                ticket->Close();
                delete ticket;
            }
        }
        for (Window* window : m_open)
            window->DrawPass();
    }

    void CloseAll()
    {
        if (CWindowBroker* broker = CWindowBroker::GetInstance(kScreenWindow))
            broker->Close();
        m_open.clear();
    }

    // The last picture of every popup that drew, once closed.
    const std::vector<QImage>& Shown() const { return m_shown; }

private:
    struct Window : CTicketWindow {
        Window(PopupWindows& owner, platform::WindowId id) : owner(owner), id(id) {}
        ~Window() override
        {
            Close();
            std::erase(owner.m_open, this);
        }
        platform::WindowId GetId() const override { return id; }

        void Show(uint32_t screenId)
        {
            Close();
            const CScreenList* screens = CScreenList::GetInstance();
            const CScreenInfo* info = screens ? screens->GetScreenInfoObj(screenId) : nullptr;
            if (!info)
                return;
            // A window is never larger than the display it opens on.
            const QSize size = QSize(info->GetWidth(), info->GetHeight())
                                   .boundedTo(QSize(kScreenWidth, kScreenHeight));
            if (size.isEmpty())
                return;
            picture = QImage(size, QImage::Format_RGB32);
            picture.fill(Qt::black);
            CGraphicFactory factory;
            screen.reset(factory.CreatePopupScreen(nullptr, screenId, uint16_t(size.width()),
                                                   uint16_t(size.height()), &lock, nullptr,
                                                   kScreenWindow));
            if (!screen)
                return;
            screen->SetScreenDrawMode(false, 0);
            screen->SetScreenDrawMode(true, 0);
            screen->SetEnable(true);
            screen->Open();
            registered = screen->IsCallInsertDevsToAcqList();
            if (registered)
                screen->InsertDevsToAcqList();
            firstDraw = true;
            drew = false;
        }
        void DrawPass()
        {
            if (!screen)
                return;
            QPainter window(&picture);
            screen->AssignScrDrawDC(&window);
            QRegion region(kScreenWidth, kScreenHeight, 1, 1);
            const bool changed = screen->MakeDrawRegion(&region, true);
            screen->Draw(&region);
            if (changed && firstDraw) {
                firstDraw = false;
                screen->SetScreenDrawMode(false, 0);
            }
            screen->CopyToDC(&window);
            drew = true;
        }
        void Close()
        {
            if (!screen)
                return;
            if (drew)
                owner.m_shown.push_back(picture);
            screen->SetEnable(false);
            if (registered)
                screen->RemoveDevsFromAcqList();
            screen->Close();
            screen.reset();
        }

        PopupWindows& owner;
        platform::WindowId id;
        std::recursive_mutex lock;
        std::unique_ptr<CScreen> screen;
        QImage picture;
        bool registered = false;
        bool firstDraw = true;
        bool drew = false;
    };

    void Open(CWindowBroker& broker, CWindowTicket* ticket)
    {
        if (broker.IsExistedInObjList(ticket) || broker.IsExistedInAlarmDetailslist(ticket)) {
            if (ticket->IsUpdatedScreenID()) {
                ticket->ChangeTicket();
                if (auto* window = static_cast<Window*>(ticket->GetWndDlg()))
                    window->Show(ticket->GetScreenID());
            }
        } else {
            auto* window = new Window(*this, ++m_lastWindow);
            m_open.push_back(window);
            ticket->SetWndDlg(window);
            if (!broker.AddTicket(ticket, 0))
                return;
            window->Show(ticket->GetScreenID());
        }
        ticket->SetHideMode(false);
    }

    size_t m_delivered = 0;
    platform::WindowId m_lastWindow = 0x900;
    std::vector<Window*> m_open;
    std::vector<QImage> m_shown;
};

// The flow alarm band over the screen window, with its alarms and the
// store's settings taken from the values.
class FlowAlarmBand {
public:
    // The settings follow the record count at the start of the values.
    FlowAlarmBand(QPainter& window, const std::vector<uint8_t>& repeated, bool continuous)
    {
        const uint8_t* values = repeated.data() + 2;
        CProjectProperty::ResetForTesting();
        uint32_t version = 0;
        const QByteArray properties = detail::Properties(continuous);
        CProjectProperty::Instance()->ParsePropertyData(
            {reinterpret_cast<const uint8_t*>(properties.constData()), size_t(properties.size())},
            version);
        CFlowAlarmStorage::ResetForTesting();
        CFlowAlarmStorage* store = CFlowAlarmStorage::Instance();
        store->Init();
        store->SetBKColor(uint32_t(values[0]) << 16 | uint32_t(values[1]) << 8 | values[2]);
        store->SetDrawSpeed(values[3] % 4, values[4] % 16);
        store->SetAlarmPosition(values[5] % 4, values[6]);
        store->SetMessageDistance(values[7] % 8);
        const int alarms = 1 + values[8] % 3;
        for (int i = 0; i < alarms; ++i) {
            const uint16_t text = uint16_t(values[9 + i] % (kTextCount + 1));
            const uint16_t fontHeight = uint16_t(values[12 + 2 * i] | values[13 + 2 * i] << 8);
            store->Insert(uint32_t(i + 1), 0, kTextGroup, text, fontHeight);
        }
        m_redraws = values[18];
        CGraphicFactory factory;
        m_view.reset(static_cast<CFlowAlarmViewObj*>(factory.CreateFlowAlarmView(
            &window, kScreenWindow, 0, 0, &m_drawLock, &m_elementLock)));
        m_view->SetFlowAlarmChanged(true, false);
    }
    ~FlowAlarmBand()
    {
        m_view.reset();
        CFlowAlarmStorage::ResetForTesting();
        CProjectProperty::ResetForTesting();
    }
    FlowAlarmBand(const FlowAlarmBand&) = delete;
    FlowAlarmBand& operator=(const FlowAlarmBand&) = delete;

    // One turn of the band's thread in the cycle; before it the screen
    // window asks the band to start over when that cycle's bit says so.
    void Turn(int cycle)
    {
        if (m_redraws >> cycle & 1)
            m_view->SetFlowAlarmChanged(false, true);
        m_region = QRegion(kScreenWidth, kScreenHeight, 1, 1);
        m_view->MakeDrawRegion(&m_region, true);
        m_view->Draw(&m_region);
    }
    // Where the band was drawn, which the screen leaves alone.
    const QRegion& Region() const { return m_region; }

private:
    std::recursive_mutex m_drawLock;
    std::recursive_mutex m_elementLock;
    std::unique_ptr<CFlowAlarmViewObj> m_view;
    QRegion m_region;
    uint8_t m_redraws = 0;
};

// What one run drew: the screen window's picture, and the last picture of
// every popup that drew.
struct Drawn {
    QImage window;
    std::vector<QImage> popups;
};

inline Drawn RunScreen(const uint8_t* data, size_t size)
{
    Drawn drawn;
    if (size == 0)
        return drawn;
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> list(data + 1, data + size);
    const std::vector<uint8_t> values = DeviceValues(list);
    LoadScreenFiles(list);
    platform::RecordingPoster poster;
    platform::ScopedPoster posterGuard(poster);
    PopupWindows popups;
    drawn.window = QImage(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    drawn.window.fill(Qt::white);
    QPainter windowDC(&drawn.window);
    std::unique_ptr<FlowAlarmBand> band;
    if (data[0] & 2)
        band = std::make_unique<FlowAlarmBand>(windowDC, values, (data[0] & 4) != 0);
    {
        std::recursive_mutex elementLock;
        CGraphicFactory factory;
        CBaseScreen screen(&windowDC, 0x60001, kScreenWidth, kScreenHeight, nullptr);
        screen.SetScreenType(1);
        screen.SetMemoryDC(false, nullptr);
        screen.SetRegionDrawMode(true);
        if (data[0] & 1)
            factory.BuildScreenEmbedded(&screen, list, kScreenWindow, 0, 0);
        else
            factory.BuildScreen(&screen, list, kScreenWindow, reinterpret_cast<uintptr_t>(&screen));
        ParseSubRecords(factory, list, screen);
        screen.SetElementLockObj(&elementLock);

        // As the screen window opens a screen it built and runs its refresh cycles.
        screen.SetEnable(true);
        screen.Open();
        screen.InsertDevsToAcqList();
        screen.SetScreenDrawMode(false, 0);
        screen.SetScreenDrawMode(true, 0);
        for (int cycle = 0; cycle < 3; ++cycle) {
            WriteDeviceValues(values, cycle);
            screen.SetScreenDrawMode(false, cycle == 0 ? 1 : 0);
            QRegion region(kScreenWidth, kScreenHeight, 1, 1);
            screen.MakeDrawRegion(&region, true);
            screen.Draw(&region);
            // As the screen window shows the screen: all but the band.
            windowDC.save();
            windowDC.setClipRegion(QRegion(0, 0, kScreenWidth, kScreenHeight) -
                                   (band ? band->Region() : QRegion()));
            screen.CopyToDC(&windowDC);
            windowDC.restore();
            popups.Deliver(poster);
            if (band)
                band->Turn(cycle);
        }
        screen.RemoveDevsFromAcqList();
        screen.SetEnable(false);
        screen.Close();
    }
    // The close requests of the popup objects, then whatever they left.
    popups.Deliver(poster);
    popups.CloseAll();
    drawn.popups = popups.Shown();
    return drawn;
}

inline void BuildScreen(const uint8_t* data, size_t size) { RunScreen(data, size); }

}  // namespace screenfuzz
