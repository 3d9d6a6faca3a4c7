/*
 * Draws a library image with its colours replaced according to an object state. The id, category
 * count and state colours have to be set before Init, which runs once and gathers the source
 * colours. Draw then has PrepareState fill a replacement table parallel to those sources, entry
 * for entry, and hands both to the player. A single table serves all states, and m_prepared
 * remembers whose records filled it.
 */
#include "vistel/objects/WMFPlate.h"

#include "kernit/resources/ImageManager.h"
#include "vistel/drawing/DrawHelpers.h"

#include <algorithm>

namespace {

// Plates recolour with this style as they are: style 2 fills with colour 2,
// so a gradient keeps its record's colour 1.
constexpr uint32_t kStyleColor2 = 2;

}  // namespace

void CWMFPlate::SetRect(int x, int y, int width, int height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

void CWMFPlate::SetStateCount(int n)
{
    if (n > int(m_states.size()))
        m_states.resize(size_t(n));
}

void CWMFPlate::SetStateColors(unsigned state, WmfColorRecord* records, uint8_t* categories)
{
    // Owned before the range check, so the early return frees both arrays.
    std::unique_ptr<WmfColorRecord[]> ownedRecords(records);
    std::unique_ptr<uint8_t[]> ownedCategories(categories);
    if (state >= m_states.size())
        return;
    State& target = m_states[state];
    // m_prepared is a bare pointer used as a mark. Left in place, it would dangle, and new records
    // at the same address would pass for an already built table.
    if (m_prepared && m_prepared == target.records.get())
        m_prepared = nullptr;
    target.records = std::move(ownedRecords);
    target.categories = std::move(ownedCategories);
}

CImageInfo* CWMFPlate::Image() const
{
    CImageManager* library = CImageManager::GetInstance();
    return library && m_imageId != kNoImage ? library->GetImageInfo(m_imageId) : nullptr;
}

int CWMFPlate::WalkLength(const CImageInfo& image) const
{
    // The object data and the image library are separate files: walk only
    // what both describe, never past the plate's arrays.
    return std::min<int>(m_categoryCount, image.GetCategoryCount());
}

bool CWMFPlate::Init()
{
    if (m_initialised)
        return false;
    // Set even when no image is found, so a later call does not try again.
    m_initialised = true;
    CImageInfo* image = Image();
    if (!image)
        return true;
    m_transparent = image->IsTransparent();
    m_directDraw = image->IsDirectDraw();
    // The first state that has categories supplies the sources for all states.
    auto first = std::find_if(m_states.begin(), m_states.end(), [](const State& s) { return bool(s.categories); });
    if (first == m_states.end())
        return true;
    for (int i = 0; i < WalkLength(*image); ++i) {
        const CCategoryInfo* category = image->GetCategoryInfo(first->categories[size_t(i)]);
        if (category && category->GetColorList())
            m_sources.insert(m_sources.end(), category->GetColorList(),
                             category->GetColorList() + category->GetCount());
    }
    m_table.resize(m_sources.size());
    return true;
}

void CWMFPlate::BuildTable(const CImageInfo& image, const State& state)
{
    size_t at = 0;
    // Skips the same categories as Init to stay in step with the sources. With categories of 2 and
    // 3 colours, entries 0 and 1 get the first record, entries 2 to 4 the second.
    for (int i = 0; i < WalkLength(image); ++i) {
        const CCategoryInfo* category = image.GetCategoryInfo(state.categories[size_t(i)]);
        if (!category || !category->GetColorList())
            continue;
        const size_t n = category->GetCount();
        // Another state may name larger categories than the sources hold.
        if (at + n > m_table.size())
            break;
        const WmfColorRecord& record = state.records[size_t(i)];
        std::fill_n(m_table.begin() + ptrdiff_t(at), n, record);
        // A gradient gets one shade per source colour, so only color1 differs between its entries.
        if (n > 1 && category->IsGradient() && record.style != kStyleColor2) {
            std::vector<COLORREF> shaded(n);
            _RecolorGradient(shaded.data(), category->GetColorList(), record.color1, int(n));
            for (size_t j = 0; j < n; ++j)
                m_table[at + j].color1 = shaded[j];
        }
        at += n;
    }
    ++m_tableBuilds;
}

bool CWMFPlate::PrepareState(int state)
{
    if (state < 0 || size_t(state) >= m_states.size())
        return false;
    State& target = m_states[size_t(state)];
    if (!target.categories || !target.records) {
        // Drawn with the image's own colours; nothing of this state is used.
        if (m_prepared == target.records.get())
            m_prepared = nullptr;
        target.records.reset();
        return false;
    }
    // Drawing states 0, 0, 1, 0 builds the table three times: only the repeat is spared.
    if (m_prepared == target.records.get())
        return true;
    CImageInfo* image = Image();
    if (!image || m_table.empty())
        return false;
    BuildTable(*image, target);
    m_prepared = target.records.get();
    return true;
}

int CWMFPlate::Draw(QPainter* dc, int state, int x, int y, int width, int height)
{
    if (m_imageId == kNoImage)
        return 0;
    // A state out of range, without colours or without a table is still drawn, in the image's own
    // colours.
    if (!PrepareState(state))
        return _DrawWmfImageColors(dc, x, y, width, height, true, nullptr, nullptr, 0, m_imageId);
    return _DrawWmfImageColors(dc, x, y, width, height, true, m_sources.data(), m_table.data(),
                               int(m_sources.size()), m_imageId);
}
