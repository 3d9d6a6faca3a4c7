#pragma once

#include "platform/GdiTypes.h"
#include "vistel/drawing/HMIWMF.h"

#include <cstdint>
#include <memory>
#include <vector>

class CImageInfo;
class QPainter;

// A vector image of the image library whose colour categories are
// recoloured per object state. The image library lists each image's colour
// categories; the object data gives, per state, a colour record for each
// category. The plate turns those into one replacement record per source
// colour and plays the image with them. A state's table is rebuilt only
// when another state was drawn last.
class CWMFPlate {
public:
    static constexpr uint32_t kNoImage = 0xFFFFFFFFu;

    CWMFPlate() = default;
    virtual ~CWMFPlate() = default;
    CWMFPlate(const CWMFPlate&) = delete;
    CWMFPlate& operator=(const CWMFPlate&) = delete;

    void SetRect(int x, int y, int width, int height);
    void SetImageID(uint32_t id) { m_imageId = id; }
    uint32_t GetImageID() const { return m_imageId; }
    void SetCategoryCount(uint8_t count) { m_categoryCount = count; }
    uint8_t GetCategoryCount() const { return m_categoryCount; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStateCount() const { return int(m_states.size()); }

    // Adds empty states up to n; never shrinks.
    void SetStateCount(int n);
    // Takes ownership of both arrays, each of GetCategoryCount() entries: the
    // colour records and the image's category number each refers to. A state
    // that does not exist stores nothing (the arrays are freed).
    void SetStateColors(unsigned state, WmfColorRecord* records, uint8_t* categories);

    // Once only (false when already done): reads the image's flags and
    // gathers the source colours of its categories.
    bool Init();
    bool IsTransparent() const { return m_transparent; }
    bool IsDirectDraw() const { return m_directDraw; }
    int GetColorCount() const { return int(m_sources.size()); }
    const COLORREF* GetSourceColors() const { return m_sources.data(); }
    // The replacement records of the state drawn last.
    const WmfColorRecord* GetReplacementTable() const { return m_table.data(); }
    // How many times a replacement table was built.
    int GetTableBuildCount() const { return m_tableBuilds; }

    // 0 without an image; otherwise plays the image stretched to the
    // rectangle with the state's colours and answers the player's result.
    int Draw(QPainter* dc, int state, int x, int y, int width, int height);

private:
    struct State {
        std::unique_ptr<WmfColorRecord[]> records;
        std::unique_ptr<uint8_t[]> categories;
    };

    CImageInfo* Image() const;
    // How many categories a state's arrays and the image both describe.
    int WalkLength(const CImageInfo& image) const;
    // True when the state has a table to draw with.
    bool PrepareState(int state);
    void BuildTable(const CImageInfo& image, const State& state);

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_imageId = kNoImage;
    std::vector<COLORREF> m_sources;
    const WmfColorRecord* m_prepared = nullptr;
    std::vector<State> m_states;
    std::vector<WmfColorRecord> m_table;
    uint8_t m_categoryCount = 0;
    bool m_transparent = false;
    bool m_directDraw = false;
    bool m_initialised = false;
    int m_tableBuilds = 0;
};
