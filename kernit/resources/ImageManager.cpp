/*
 * Fills the image table from two binary files and answers lookups on it. The library file has to
 * be loaded first: its records create the image entries, and the size file then only adds sizes to
 * ids it finds in the table. Each loader reads a whole file into memory and hands it to a parser,
 * which walks it with a bounds-checked reader and stops at the first record that does not fit.
 * Init moves the old entries to a retired list instead of deleting them, so image pointers handed
 * out earlier stay usable until the manager itself is destroyed.
 */
#include "kernit/resources/ImageManager.h"

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/WholeFile.h"
#include "kernit/resources/ImageLibLayout.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <mutex>

kernit::SingletonSlot<CImageManager> CImageManager::t_pImageManager;

namespace {

namespace il = image_lib;
namespace ii = image_info;

void RunsPast(const char* file, const char* what, int index, int count)
{
    // The index is counted from 0, the message from 1: index 2 of 10 reads "3 of 10".
    platform::DebugLog(QStringLiteral("%1: %2 %3 of %4 runs past the end of the file; the rest is not read")
                           .arg(QLatin1String(file), QLatin1String(what))
                           .arg(index + 1)
                           .arg(count));
}

bool ReadNonEmpty(const QString& path, QByteArray* bytes)
{
    // An empty file counts as unreadable, so the parsers get at least one byte.
    return ReadWholeFile(path, bytes) && !bytes->isEmpty();
}

const uint8_t* Start(const QByteArray& bytes) { return reinterpret_cast<const uint8_t*>(bytes.constData()); }

}  // namespace

// ---- CCategoryInfo -------------------------------------------------------------

void CCategoryInfo::SetCount(uint8_t count)
{
    std::unique_ptr<COLORREF[]> colors;
    if (count > 0) {
        // The trailing () zeroes the new colours. m_count still holds the old count here, so
        // growing from 2 to 5 copies two colours and leaves three at 0, while a first call copies
        // nothing from the null array.
        colors.reset(new COLORREF[count]());
        std::copy_n(m_colors.get(), std::min(m_count, count), colors.get());
    }
    m_colors = std::move(colors);
    m_count = count;
}

bool CCategoryInfo::AddColor(uint8_t index, COLORREF color)
{
    if (!m_colors || index >= m_count)
        return false;
    m_colors[index] = color;
    return true;
}

// ---- CImageInfo ----------------------------------------------------------------

void CImageInfo::SetImageInfo(uint8_t type, uint8_t categoryCount, uint32_t size)
{
    m_type = type;
    m_categoryCount = categoryCount;
    m_size = size;
}

void CImageInfo::SetUserTrans(bool userTrans, COLORREF color)
{
    m_userTrans = userTrans;
    m_userTransColor = color;
}

bool CImageInfo::GetUserTrans(COLORREF& color) const
{
    if (m_userTrans)
        color = m_userTransColor;
    return m_userTrans;
}

bool CImageInfo::AddCategoryInfo(uint8_t index, CCategoryInfo* category)
{
    // On refusal the category is neither stored nor deleted, so the caller must still own it when
    // it tests the answer.
    if (!category || m_categories.count(index))
        return false;
    m_categories.emplace(index, category);
    return true;
}

CCategoryInfo* CImageInfo::GetCategoryInfo(uint8_t index) const
{
    auto it = m_categories.find(index);
    return it != m_categories.end() ? it->second.get() : nullptr;
}

uint8_t* CImageInfo::GetCategoryTypeList() const
{
    if (m_categoryCount == 0)
        return nullptr;
    // Sized by the count, whatever was stored: a duplicate index in the file
    // leaves fewer categories than counted, a caller may have added more.
    auto* list = new uint8_t[m_categoryCount]();
    size_t n = 0;
    for (auto it = m_categories.begin(); it != m_categories.end() && n < m_categoryCount; ++it)
        list[n++] = it->first;
    return list;
}

void CImageInfo::SetOriginImageSize(uint16_t width, uint16_t height)
{
    // Both dimensions share one atomic word, so a reader on another thread cannot pair a new width
    // with an old height. 640 by 480 is stored as 0x028001E0.
    m_originSize.store(uint32_t(width) << 16 | height);
}

void CImageInfo::GetOriginImageSize(int& width, int& height) const
{
    // One load serves both results; loading twice could mix two sizes. Until a size is set, both
    // come out as 0.
    const uint32_t size = m_originSize.load();
    width = int(size >> 16);
    height = int(size & 0xFFFF);
}

// ---- CImageManager -------------------------------------------------------------

CImageManager* CImageManager::Instance()
{
    return t_pImageManager.Instance([] { return new CImageManager; });
}

CImageManager* CImageManager::GetInstance() { return t_pImageManager.GetInstance(); }

void CImageManager::ResetForTesting()
{
    t_pImageManager.ResetForTesting();
}

CImageManager::~CImageManager()
{
    t_pImageManager.Forget(this);
}

void CImageManager::Init()
{
    // The records must be moved out before the clear, which would otherwise delete objects that
    // callers still point to. The retired list grows with each reload.
    for (auto& [id, image] : m_images)
        m_retired.push_back(std::move(image));
    m_images.clear();
    m_imageDir.clear();
    m_imagePath = CProductInfo::PathText(PATH_IMAGE);
}

bool CImageManager::LoadImgLibFile(const QString& path)
{
    QByteArray bytes;
    if (!ReadNonEmpty(path, &bytes))
        return false;
    ParseImgLibInfo(Start(bytes), size_t(bytes.size()));
    return true;
}

bool CImageManager::LoadImgInfoFile(const QString& path)
{
    QByteArray bytes;
    if (!ReadNonEmpty(path, &bytes))
        return false;
    ParseImgExtDataInfo(Start(bytes), size_t(bytes.size()));
    return true;
}

int CImageManager::ParseImgLibInfo(const uint8_t* start, size_t size)
{
    platform::ByteReader in(start, size);
    in.Seek(il::kCountAt);
    const uint16_t count = in.ReadU16();
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("imageLib.dat: %1 bytes hold no image count").arg(size));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        auto image = std::make_unique<CImageInfo>();
        const uint32_t id = in.ReadU32();
        const uint8_t type = in.ReadU8();
        const uint8_t flags = in.ReadU8();
        // The low three bits give the category count, so a record has at most seven. Flags 0x2A,
        // for example, mean two categories, direct draw and a user transparent colour.
        const uint8_t categories = flags & il::kCategoryMask;
        image->SetImageInfo(type, categories, in.ReadU32());
        const bool userTrans = flags & il::kUserTrans;
        // The colour word is in the file only when the flag is set; reading it regardless would
        // shift every later field by four bytes.
        image->SetUserTrans(userTrans, userTrans ? in.ReadU32() : 0);
        image->SetTransparent(flags & il::kTransparent);
        image->SetDirectDraw(flags & il::kDirectDraw);
        for (int c = 0; c < categories && in.Ok(); ++c) {
            auto category = std::make_unique<CCategoryInfo>();
            const uint8_t index = in.ReadU8();
            category->SetGradient(in.ReadU8() & il::kGradient);
            const uint8_t colors = in.ReadU8();
            // Checked before the colours are allocated and read. The break leaves the reader
            // failed, which the test after the loop turns into the end of the load.
            if (!in.NeedItems(colors, sizeof(COLORREF)))
                break;
            category->SetCount(colors);
            for (uint8_t k = 0; k < colors; ++k)
                category->AddColor(k, in.ReadU32());
            // Ownership passes only on success. A category with a repeated index stays with the
            // unique_ptr and is deleted at the end of this pass, so the first one wins.
            if (image->AddCategoryInfo(index, category.get()))
                category.release();
        }
        // A cut-off record is dropped whole, because it enters the table only after this test.
        if (!in.Ok()) {
            RunsPast("imageLib.dat", "image record", i, count);
            return 1;
        }
        // The first record of an id wins; a later duplicate, also one from a second load without
        // Init, is discarded.
        m_images.try_emplace(id, std::move(image));
    }
    return 1;
}

size_t CImageManager::ParseImgExtDataInfo(const uint8_t* start, size_t size)
{
    platform::ByteReader in(start, size);
    in.Seek(ii::kEndAt);
    // An end offset past the file is not trusted: the reads stop at the end.
    const size_t end = in.ReadU32();
    in.Seek(ii::kFirstBlockAt);
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("image_info.dat: %1 bytes hold no head").arg(size));
        return size;
    }
    // An end offset of 8 or less means no blocks. Blocks of other kinds count towards the limit
    // too.
    for (int block = 0; block < int(ii::kMaxBlocks) && in.Pos() < end; ++block) {
        const uint8_t kind = in.ReadU8();
        in.Skip(ii::kBlockPadBytes);
        const uint16_t count = in.ReadU16();
        if (!in.Ok()) {
            platform::DebugLog(
                QStringLiteral("image_info.dat: block %1 head runs past the end of the file").arg(block + 1));
            return size;
        }
        // Such a block has no content to skip, so the next head is read directly behind this one.
        if (kind != ii::kRaster)
            continue;
        _ProcessRasterImgInfo(in, count);
        if (!in.Ok())
            return size;
    }
    return in.Pos();
}

size_t CImageManager::_ProcessRasterImgInfo(platform::ByteReader& in, uint16_t count)
{
    const size_t begin = in.Pos();
    for (int i = 0; i < count; ++i) {
        const uint32_t id = in.ReadU32();
        const uint16_t sizes = in.ReadU16();
        in.Skip(ii::kRecordPadBytes);
        // The size entries are checked as a group before any is stored, so a cut-off record adds
        // none, while the records before it keep theirs.
        if (!in.NeedItems(sizes, ii::kSizeEntryBytes)) {
            RunsPast("image_info.dat", "size record", i, count);
            return 0;
        }
        // An id missing from the table still has its entries read below, which keeps the reader
        // aligned on the next record.
        auto it = m_images.find(id);
        CImageInfo* image = it != m_images.end() ? it->second.get() : nullptr;
        // Sizes are appended: an id that occurs twice collects the entries of both records.
        if (image)
            image->SetImageSizeCapacity(image->GetImageSizeInfo().size() + sizes);
        for (int k = 0; k < sizes; ++k) {
            const uint16_t width = in.ReadU16();
            const uint16_t height = in.ReadU16();
            in.Skip(ii::kSizePadBytes);
            if (image)
                image->AddImageSize(width, height);
        }
    }
    // A single record with three sizes gives 26: eight bytes of head and three entries of six.
    return in.Pos() - begin;
}

size_t CImageManager::_ProcessVectorImgInfo(platform::ByteReader&, uint16_t)
{
    return 0;
}

CImageInfo* CImageManager::GetImageInfo(uint32_t id) const
{
    auto it = m_images.find(id);
    return it != m_images.end() ? it->second.get() : nullptr;
}

void CImageManager::GetImgList(uint32_t id, std::vector<uint64_t>& list) const
{
    // The id fills the upper half and the type the lower: id 5 with type 2 becomes
    // 0x0000000500000002. Unlike the overload for the whole table, this one does not ask for known
    // sizes.
    if (const CImageInfo* image = GetImageInfo(id))
        list.push_back(uint64_t(id) << 32 | image->GetImgType());
}

void CImageManager::GetImgList(std::vector<uint64_t>& list, bool /*all*/) const
{
    for (const auto& [id, image] : m_images) {
        if (!image->GetImageSizeInfo().empty())
            list.push_back(uint64_t(id) << 32 | image->GetImgType());
    }
}
