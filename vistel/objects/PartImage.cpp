/*
 * Loads a part's picture, draws it and scrolls it. LoadImage settles which id and kind apply, then
 * LoadPicture looks up the file, holds the storage and decodes into either a raster or a vector
 * image, while a sub screen only takes its id and size from the screen list. Draw chooses its path
 * by the kind alone, so a failed look-up, which changes the kind, also stops later drawing. A
 * raster that does not scroll is dropped after each draw and read again at the next; a scrolling
 * one stays in memory with its window. The storage location must be set through the constructor,
 * or no file is found.
 */
#include "vistel/objects/PartImage.h"

#include "include/PathType.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/WholeFile.h"
#include "kernit/system/DetachSwitchManager.h"
#include "outside/picmill/Picmill.h"
#include "platform/DebugLog.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/HMIWMF.h"
#include "vistel/drawing/PanelImageFile.h"
#include "vistel/objects/BitLampObject.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr uint32_t kSubScreenKind = 0x20000;
constexpr uint32_t kScreenIdBit = 0x80000000u;
// Why a picture holds a removable storage while it reads from it.
constexpr uint32_t kStorageOwner = 0xC0000;
// Ends in its own backslash because the file name is appended to it directly.
const QLatin1String kUserImageFolder("Nim_UserImage\\");

// The file-name extension of a raster kind; empty for every other kind.
QString ExtensionOf(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("bmp");
    case 3: return QStringLiteral("jpg");
    case 4: return QStringLiteral("png");
    case 5: return QStringLiteral("ico");
    case 6: return QStringLiteral("tif");
    case 7: return QStringLiteral("tga");
    case 8: return QStringLiteral("pcx");
    case 9: return QStringLiteral("wbmp");
    default: return {};
    }
}

// Covers the same kinds as ExtensionOf, 1 and 3 to 9; a kind added to one has to be added to the
// other, or its file is looked up without an extension or never decoded.
bool IsRasterKind(int kind) { return kind == 1 || (kind >= 3 && kind <= 9); }

}  // namespace

CPartImage::CPartImage() = default;

// For a stretched picture, width and height are the box it is fitted to and stay as given;
// otherwise a successful load replaces them with the picture's own size.
CPartImage::CPartImage(int16_t width, int16_t height, bool stretched, uint8_t storageLocation)
    : m_stretched(stretched), m_storageLocation(storageLocation), m_width(width), m_height(height)
{
}

CPartImage::~CPartImage() = default;

void CPartImage::SetImage(uint32_t id, int kind)
{
    m_imageId = kind == kSubScreen ? id | kScreenIdBit : id;
    m_kind = kind;
}

void CPartImage::SetOptions(uint8_t options)
{
    // Example: options 0x05 gives blink kind 1 and a hidden picture. Draw does not test m_shown,
    // so hiding is up to the caller through IsShown.
    m_blinkKind = options & 0x03;
    m_shown = (options & 0x04) == 0;
}

void CPartImage::SetSize(int16_t width, int16_t height)
{
    if (m_stretched)
        return;
    m_width = width;
    m_height = height;
}

void CPartImage::SetScrollStep(int step)
{
    // Nothing turns scrolling off again, and from here on DrawRaster keeps the raster in memory
    // between draws.
    m_scrolling = true;
    m_scrollStep = step;
}

// ---------------------------------------------------------------- loading

QString CPartImage::StorageRoot() const
{
    switch (m_storageLocation) {
    case kSdCard: return CProductInfo::PathText(PATH_SDCARD);
    case kCfCard: return CProductInfo::PathText(PATH_CFCARD);
    case kUsbStorage: return CProductInfo::PathText(PATH_USB);
    default: return {};
    }
}

bool CPartImage::FindUserImage(uint32_t id, int kind)
{
    // An unknown location gives an empty root, which is refused before the storage is asked.
    // m_filePath changes only on success, so after a failure it still names the file found before.
    const QString root = StorageRoot();
    if (root.isEmpty() ||
        CStorageManager::NimGetFileAttributes(root) == win32::INVALID_FILE_ATTRIBUTES) {
        platform::DebugLog(QStringLiteral("Part picture %1: storage %2 is not there")
                               .arg(id)
                               .arg(m_storageLocation));
        return false;
    }
    // Digits only: nothing of the picture's number can lead out of the folder.
    const QString pattern =
        root + kUserImageFolder + QString::asprintf("img%05u.", unsigned(id)) + ExtensionOf(kind);
    win32::WIN32_FIND_DATA found;
    const win32::HANDLE find = CStorageManager::NimFindFirstFile(pattern, &found);
    if (find == win32::INVALID_HANDLE_VALUE) {
        platform::DebugLog(QStringLiteral("Part picture %1: no file %2").arg(id).arg(pattern));
        return false;
    }
    win32::FindClose(find);
    // Takes the name the search reported rather than the one searched for.
    m_filePath = root + kUserImageFolder + found.cFileName;
    return true;
}

bool CPartImage::LoadRaster(uint8_t flags, uint32_t id, int kind)
{
    // Both cases count as success: a raster already held is kept, and kNoImage leaves nothing
    // loaded. A true result therefore does not prove that m_raster is set.
    if (m_raster || id == kNoImage)
        return true;
    m_raster = LoadPanelImageFile(m_filePath, kind);
    if (!m_raster)
        return false;
    m_imageId = id;
    SetSize(int16_t(m_raster->GetWidth()), int16_t(m_raster->GetHeight()));
    if (flags & kLoadGiven)
        m_kind = kind;
    return true;
}

bool CPartImage::LoadVector(uint8_t flags, uint32_t id)
{
    if (m_vector || id == kNoImage)
        return true;
    QByteArray bytes;
    // Decoded into a local object and moved to the member only after Load answers 0, so a broken
    // file never leaves a half-read vector behind.
    auto vector = std::make_unique<CHMIWMF>();
    if (!ReadWholeFile(m_filePath, &bytes) || vector->Load(bytes) != 0) {
        platform::DebugLog(
            QStringLiteral("Part picture %1: %2 is no vector image").arg(id).arg(m_filePath));
        return false;
    }
    m_vector = std::move(vector);
    m_imageId = id;
    SetSize(int16_t(m_vector->GetWidth()), int16_t(m_vector->GetHeight()));
    if (flags & kLoadGiven)
        m_kind = kVector;
    return true;
}

bool CPartImage::LoadPicture(uint8_t flags, uint32_t id, int kind)
{
    // The loaders return early when they already hold a picture, so a newly given one would be
    // ignored unless the old one goes first. If the new load then fails, the picture has neither.
    if (flags & kLoadGiven) {
        m_vector.reset();
        m_raster.reset();
    }
    // The extension follows the kind being loaded.
    if (id != kNoImage && !FindUserImage(id, kind)) {
        // Kind 255 matches no branch of Draw, and a stored load would reuse it, so the picture
        // stays blank until SetImage or a successful given load names a kind again.
        m_kind = kLookupFailed;
        return false;
    }
    // Held only around the reading. Every path from here reaches the Leave below; an early return
    // in between would keep the storage occupied.
    CDetachSwitchManager* storages = CDetachSwitchManager::GetInstance();
    if (storages)
        storages->Occupy(m_storageLocation, kStorageOwner);
    bool result = true;
    if (IsRasterKind(kind))
        result = LoadRaster(flags, id, kind);
    else if (kind == kVector)
        result = LoadVector(flags, id);
    else if (kind != 2)
        result = false;
    if (storages)
        storages->Leave(m_storageLocation, kStorageOwner);
    return result;
}

void CPartImage::LoadSubScreen(uint32_t id)
{
    // Sub screen 5 is looked up as 0x20005 and stored as 0x80020005. An unknown screen still sets
    // id and kind, but with size 0 x 0 unless the picture is stretched.
    const uint32_t screenId = kSubScreenKind + id;
    CScreenList* screens = CScreenList::GetInstance();
    const CScreenInfo* info = screens ? screens->GetScreenInfoObj(screenId) : nullptr;
    m_imageId = screenId | kScreenIdBit;
    m_kind = kSubScreen;
    SetSize(info ? int16_t(info->GetWidth()) : 0, info ? int16_t(info->GetHeight()) : 0);
}

bool CPartImage::LoadImage(uint8_t flags, uint32_t id, int kind)
{
    // A given id of kNoImage or a given kind of 0 means keep the stored one, so a caller can
    // replace just one of the two.
    const bool given = flags & kLoadGiven;
    const uint32_t loadId = given && id != kNoImage ? id : m_imageId;
    const int loadKind = given && kind != 0 ? kind : m_kind;
    bool result = true;
    if (given && (flags & kCheckSubScreen) && loadKind == kSubScreen) {
        CScreenList* screens = CScreenList::GetInstance();
        result = screens && screens->GetScreenInfoObj(kSubScreenKind + loadId);
    }
    // With only the check flag, or after a failed check, nothing is loaded and the present picture
    // stays untouched.
    if ((!given && !(flags & kLoadStored)) || !result)
        return result;
    if (loadKind != kSubScreen) {
        if (!LoadPicture(flags, loadId, loadKind))
            return false;
    } else if (!(flags & kLoadStored)) {
        LoadSubScreen(loadId);
    }
    // Back to the top left at the box size. Scrolling pictures are not reloaded while their raster
    // is held, so the window keeps its place between draws.
    m_scrollWindow = QRect(0, 0, m_width, m_height);
    return result;
}

// ---------------------------------------------------------------- drawing

void CPartImage::DrawVector(QPainter* dc, int x, int y)
{
    if (m_kind == kVector)
        dc->fillRect(QRect(0, 0, m_width, m_height), ColorFromRef(kKeyColor));
    // Unlike a raster, a preloaded vector is not read again here: after this one draw, nothing is
    // played until LoadImage supplies another.
    if (m_preload && m_vector) {
        // Played once at scale 1 x 1 in the picture's box, as the image
        // cache's copy is drawn without stretching.
        m_vector->Draw(*dc, x, y, m_width, m_height, false);
        m_vector.reset();
        return;
    }
    if (!m_preload)
        _DrawWmfImage(dc, x, y, m_width, m_height, false, m_imageId);
}

void CPartImage::DrawRaster(QPainter* dc, int x, int y)
{
    // A picture drawn once is let go after drawing; it is loaded again here.
    if (!m_raster)
        LoadImage(kLoadStored, kNoImage, 0);
    if (!m_raster)
        return;
    const QImage& image = m_raster->GetImage();
    // Scrolling takes precedence over stretching: the window is cut out at the picture's own
    // scale.
    if (m_scrolling)
        dc->drawImage(QPoint(x, y), image, m_scrollWindow);
    else if (!m_stretched)
        dc->drawImage(QPoint(x, y), image);
    else
        dc->drawImage(QRect(x, y, m_width, m_height), image);
    if (!m_scrolling)
        m_raster.reset();
}

void CPartImage::Draw(QPainter* dc, int x, int y)
{
    if (!dc)
        return;
    if (m_kind == kVector || m_kind == kSubScreen)
        DrawVector(dc, x, y);
    else if (IsRasterKind(m_kind))
        DrawRaster(dc, x, y);
}

QSize CPartImage::PictureSize() const
{
    if (m_raster)
        return QSize(m_raster->GetWidth(), m_raster->GetHeight());
    if (m_vector)
        return QSize(m_vector->GetWidth(), m_vector->GetHeight());
    return {};
}

void CPartImage::Scroll(uint8_t direction)
{
    // Without a loaded picture there are no limits to scroll within, so the call does nothing.
    const QSize picture = PictureSize();
    if (picture.isEmpty())
        return;
    QRect& window = m_scrollWindow;
    switch (direction) {
    case kScrollUp: window.moveTop(std::max(0, window.top() - m_scrollStep)); break;
    // The window stops at the lower edge. With a window 50 high, a picture 80 high and step 20,
    // the top goes 0, 20, 30 and then stays. QRect's bottom is the last row inside, hence the + 1.
    // A window larger than the picture fails the test and so never gets a negative top.
    case kScrollDown:
        if (window.bottom() + 1 < picture.height())
            window.moveTop(
                std::min(window.top() + m_scrollStep, picture.height() - window.height()));
        break;
    case kScrollRight:
        if (window.right() + 1 < picture.width())
            window.moveLeft(
                std::min(window.left() + m_scrollStep, picture.width() - window.width()));
        break;
    case kScrollLeft: window.moveLeft(std::max(0, window.left() - m_scrollStep)); break;
    default: break;
    }
}
