#include "vistel/graphs/DataMarkerLogTrend.h"

#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/graphs/DataMarkerSegment.h"
#include "vistel/graphs/SamplingDataMarker.h"
#include "vistel/grids/LogTrendProvider.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// The item values of one record: one 32-bit slot per item, as many as a
// kilobyte holds.
constexpr size_t kMaxItems = 1024 / sizeof(int32_t);

}  // namespace

CDataMarkerLogTrend::CDataMarkerLogTrend(uint16_t logging, uint16_t sampleCount, int16_t step,
                                         bool startAtNewest)
    : m_logging(logging), m_sampleCount(sampleCount), m_step(uint16_t(step)),
      m_startAtNewest(startAtNewest)
{
    SetClassName(kLogTrendMarkerName);
}

CDataMarkerLogTrend::~CDataMarkerLogTrend() = default;

void CDataMarkerLogTrend::SetComposite(CDataMarkerSegmentComposite* composite)
{
    m_composite.reset(composite);
    AddChild(composite);
}

void CDataMarkerLogTrend::SetProvider(CLogTrendProvider* provider) { m_provider.reset(provider); }

void CDataMarkerLogTrend::SetItems(const std::vector<uint32_t>& items)
{
    m_items = items;
    m_infos.clear();
    for (uint32_t item : items)
        m_infos.push_back(LogItemInfo{uint16_t(item), 0});
}

void CDataMarkerLogTrend::SetCountDevice(CDeviceInfo* device, uint32_t maximum)
{
    m_countDevice.reset(device);
    m_maximum = maximum;
}

void CDataMarkerLogTrend::Open()
{
    if (!m_provider)
        return;
    m_sourceValid = m_provider->SetSource(uint8_t(m_logging), CDataProvider::kSizeFromSource);
    if (m_sourceValid)
        Shift(m_startAtNewest ? (kShiftNewest | kShiftFollow | kShiftFill) : (kShiftOldest | kShiftFollow), 0);
}

void CDataMarkerLogTrend::Clamp()
{
    int32_t start = m_start;
    if (m_provider)
        m_provider->ClampToNewest(&start);
    m_start = std::max<int32_t>(start, 1);
}

bool CDataMarkerLogTrend::Shift(uint32_t flags, int32_t amount)
{
    if (!m_provider)
        return false;
    const int32_t old = m_start;
    const int32_t step = m_step ? m_step : m_sampleCount;
    if (flags & kShiftNewer) {
        m_start = old + amount;
    } else if (flags & kShiftOlder) {
        m_following = false;
        m_start = old - amount;
    } else if (flags & kShiftNewest) {
        int32_t next = 0;
        int32_t first = 0;
        m_provider->GetNextLogNo(&next);
        m_provider->GetFirstLogNo(&first);
        m_start = first;
        if (next - first > 1) {
            if (!(flags & kShiftFill))
                m_start = next - 2;
            else if (next - first >= int32_t(m_sampleCount))
                m_start = next - int32_t(m_sampleCount) + 1;
        }
        if (flags & kShiftFollow)
            m_following = true;
    } else if (flags & kShiftOldest) {
        int32_t first = 0;
        m_provider->GetFirstLogNo(&first);
        m_start = first;
        m_following = false;
    } else {
        m_start = old + step;
    }
    Clamp();
    if (m_start != old)
        m_changed = true;
    return m_changed;
}

void CDataMarkerLogTrend::Advance()
{
    const int32_t old = m_start;
    m_start += m_step ? m_step : m_sampleCount;
    Clamp();
    if (m_start != old)
        m_changed = true;
}

void CDataMarkerLogTrend::ApplyCount()
{
    if (!m_countDevice)
        return;
    // A count that cannot be read counts as 0 and empties the window.
    uint16_t value = 0;
    if (CGraphicMemWrap::GetDevData(*m_countDevice, &value, 2) != DEV_STATUS_VALID)
        value = 0;
    const uint16_t count = uint16_t(std::min<uint32_t>(value, m_maximum));
    if (count == m_sampleCount)
        return;
    const uint16_t before = m_sampleCount;
    m_sampleCount = count;
    CRecordDiarist prototype;
    for (size_t i = 0; i < m_infos.size(); ++i)
        prototype.AddItemInfo(uint16_t(i), &m_infos[i]);
    m_fetched = nullptr;
    m_provider->ResizeRecords(count, &prototype);
    if (m_composite)
        m_composite->SetCapacity(count);
    if (m_following && (count < before || before == 0))
        Shift(m_startAtNewest ? (kShiftNewest | kShiftFollow | kShiftFill) : (kShiftOldest | kShiftFollow), 0);
    m_changed = true;
}

int32_t CDataMarkerLogTrend::Update()
{
    if (!m_provider || !m_composite)
        return MARKER_STATE_NONE;
    m_sourceValid = m_provider->SetSource(uint8_t(m_logging), CDataProvider::kSizeFromSource);
    ApplyCount();
    int32_t distance = 0;
    const uint32_t where = m_provider->LocateWindow(uint32_t(std::max<int32_t>(m_start, 0)), &distance);
    bool checkNewData = false;
    if (where != CLogTrendProvider::kInside) {
        if (where & CLogTrendProvider::kBeforeFirst) {
            Shift(kShiftOldest, 0);
        } else if (where & CLogTrendProvider::kAfterNewest) {
            Shift(kShiftNewest, 0);
        } else if (where & CLogTrendProvider::kEndsAtFirst) {
            const int32_t old = m_start;
            Advance();
            // A step of one moves one log further.
            if (m_step == 1 && m_start != old)
                Advance();
        } else if (where & CLogTrendProvider::kEndsAtNewest) {
            if (m_following)
                Advance();
            else
                checkNewData = true;
        } else if (where & (CLogTrendProvider::kNothingLogged | CLogTrendProvider::kPassesNewest |
                            CLogTrendProvider::kStartsBeforeFirst)) {
            checkNewData = true;
        }
    }
    if (checkNewData && !m_changed)
        m_changed = m_provider->IsDataChanged();
    Clamp();
    uint32_t flags = 0;
    const bool rangesChanged = m_composite->UpdateRanges(&flags);
    if (m_changed)
        return MARKER_STATE_NONE;
    m_changed = rangesChanged;
    if (!m_changed && (m_redrawRequest || (flags & 0x02))) {
        m_repaintFromData = true;
        m_redrawRequest = false;
        return MARKER_STATE_REDRAW;
    }
    return MARKER_STATE_NONE;
}

void CDataMarkerLogTrend::Commit()
{
    if (m_provider && m_sampleCount != 0)
        m_provider->Fetch(uint32_t(std::max<int32_t>(m_start, 0)), m_sampleCount, &m_fetched);
}

void CDataMarkerLogTrend::Draw(QPainter& dc, const QRect& plot, bool touched)
{
    if (!m_composite)
        return;
    const PlotBox box = CSamplingDataMarker::BoxOf(plot);
    if (!m_changed)
        m_changed = touched;
    if (!m_changed)
        m_repaintFromData = true;
    if (m_sampleCount != 0 && m_changed) {
        m_composite->ClearSamples();
        const size_t itemCount = std::min(m_infos.size(), kMaxItems);
        if (m_fetched) {
            for (CRecordObj* record : *m_fetched) {
                if (!record || !record->IsFilled()) {
                    m_composite->SetSamples(nullptr, 0, nullptr, 0, 0);
                    m_composite->CommitSamples();
                    continue;
                }
                int32_t values[kMaxItems] = {};
                bool valid = record->IsValid();
                for (size_t i = 0; i < itemCount; ++i) {
                    bool itemValid = false;
                    record->GetData(CRecordDiarist::kItems, uint32_t(i), &values[i], &itemValid,
                                    sizeof(int32_t));
                    valid = valid && itemValid;
                }
                uint8_t time[10] = {};
                record->GetField(CRecordDiarist::kDate, time, sizeof time);
                m_composite->SetSamples(values, uint16_t(itemCount), time, 0, valid ? 0 : 1);
                m_composite->CommitSamples();
            }
        }
        m_composite->MapPoints(box, nullptr, nullptr, nullptr, nullptr);
        m_composite->Draw(dc, box);
    }
    if (m_repaintFromData) {
        m_composite->Draw(dc, box);
        m_repaintFromData = false;
    }
    if (!GetBookmarks().empty()) {
        PlotBox mark = box;
        m_composite->GetOriginMark(&mark);
        const std::deque<uint16_t> bookmarks = GetBookmarks();
        if (std::find(bookmarks.begin(), bookmarks.end(), uint16_t(m_start)) != bookmarks.end()) {
            // Inverted, so the mark shows on any background.
            const QPainter::CompositionMode mode = dc.compositionMode();
            dc.setCompositionMode(QPainter::RasterOp_NotDestination);
            dc.fillRect(QRect(QPoint(mark.left, mark.top), QPoint(mark.right - 1, mark.bottom - 1)),
                        Qt::black);
            dc.setCompositionMode(mode);
        }
    }
    m_changed = false;
}

bool CDataMarkerLogTrend::Bookmark(uint32_t flags)
{
    std::lock_guard guard(m_bookmarkLock);
    if (flags == kBookmarkToggle) {
        const auto at = std::find(m_bookmarks.begin(), m_bookmarks.end(), uint16_t(m_start));
        if (at != m_bookmarks.end()) {
            m_bookmarks.erase(at);
        } else {
            if (m_bookmarks.size() >= kMaxBookmarks)
                m_bookmarks.pop_front();
            if (m_start > 0)
                m_bookmarks.push_back(uint16_t(m_start));
        }
        m_changed = false;
        return false;
    }
    if (flags != kBookmarkNext)
        return false;
    if (m_bookmarks.empty()) {
        m_changed = false;
        return false;
    }
    if (m_provider && m_provider->IsLogOverwritten()) {
        int32_t first = 0;
        m_provider->GetFirstLogNo(&first);
        for (auto at = m_bookmarks.begin(); at != m_bookmarks.end();) {
            if (int32_t(*at) < first) {
                at = m_bookmarks.erase(at);
                if (m_bookmarkCursor > 0)
                    --m_bookmarkCursor;
            } else {
                ++at;
            }
        }
    }
    if (m_bookmarks.empty())
        return m_changed;
    if (m_bookmarkCursor < kMaxBookmarks && m_bookmarkCursor < m_bookmarks.size())
        ++m_bookmarkCursor;
    else
        m_bookmarkCursor = 1;
    const int32_t target = m_bookmarks[m_bookmarkCursor - 1];
    if (target != m_start) {
        m_start = target;
        m_changed = true;
    }
    m_following = false;
    return m_changed;
}
