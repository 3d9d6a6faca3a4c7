#include "vistel/graphs/DataMarkerLogXY.h"

#include "vistel/graphs/DataMarkerSegment.h"
#include "vistel/graphs/SamplingDataMarker.h"
#include "vistel/grids/LogTrendProvider.h"

#include <QPainter>

#include <algorithm>

namespace {

// A curve's values: one 32-bit slot per item, as many as a kilobyte holds.
constexpr size_t kMaxItems = 1024 / sizeof(int32_t);

}  // namespace

CDataMarkerLogXY::CDataMarkerLogXY() { SetClassName(QStringLiteral("CDataMarkerLogXY")); }

CDataMarkerLogXY::~CDataMarkerLogXY() = default;

void CDataMarkerLogXY::AddChannel(uint8_t logging, CAbstractDataMarkerSegment* segment,
                                  CLogTrendProvider* provider, const std::vector<uint16_t>& items,
                                  uint32_t itemSize)
{
    auto channel = std::make_unique<Channel>();
    channel->segment.reset(segment);
    channel->provider.reset(provider);
    if (!segment || !provider)
        return;
    channel->logging = logging;
    const size_t count = std::min(items.size(), kMaxItems);
    for (size_t j = 0; j < count; ++j)
        channel->items.push_back(LogItemInfo{items[j], 0});
    for (uint32_t row = 0; row < kPageSize; ++row) {
        auto* record = new CRecordDiarist;
        record->SetItemSize(itemSize);
        for (size_t j = 0; j < channel->items.size(); ++j)
            record->AddItemInfo(uint16_t(j), &channel->items[j]);
        provider->SetRecord(row, record);
    }
    AddChild(segment);
    m_channels.push_back(std::move(channel));
}

CAbstractDataMarkerSegment* CDataMarkerLogXY::GetSegment(size_t i) const
{
    return i < m_channels.size() ? m_channels[i]->segment.get() : nullptr;
}

CLogTrendProvider* CDataMarkerLogXY::GetProvider(size_t i) const
{
    return i < m_channels.size() ? m_channels[i]->provider.get() : nullptr;
}

std::vector<uint16_t> CDataMarkerLogXY::GetItems(size_t i) const
{
    std::vector<uint16_t> items;
    if (i < m_channels.size())
        for (const LogItemInfo& info : m_channels[i]->items)
            items.push_back(info.entry);
    return items;
}

void CDataMarkerLogXY::Open()
{
    for (auto& channel : m_channels)
        channel->sourceValid =
            channel->provider->SetSource(channel->logging, CDataProvider::kSizeFromSource);
}

void CDataMarkerLogXY::MarkAllPending()
{
    for (auto& channel : m_channels)
        channel->pending = int32_t(channel->held.size());
}

void CDataMarkerLogXY::Fetch(Channel& channel, int32_t from, int32_t to, int32_t& state)
{
    CLogTrendProvider& provider = *channel.provider;
    channel.next = from;
    while (channel.next < to) {
        std::vector<CRecordObj*>* page = nullptr;
        provider.Fetch(uint32_t(channel.next), kPageSize, &page);
        if (!page)
            return;
        const size_t wanted = size_t(std::min<int32_t>(to - channel.next, int32_t(page->size())));
        for (size_t i = 0; i < wanted; ++i) {
            CRecordObj* record = (*page)[i];
            // A log that cannot be read yet is asked for again at the next
            // poll, and the logs after it with it, so that the curves keep
            // the logging's order. A log stored as invalid is kept and drawn
            // as invalid: it never becomes readable, and waiting for it
            // would stop the graph for good.
            CRecordObj* copy = record && record->IsFilled() ? record->Clone() : nullptr;
            if (!copy)
                return;
            channel.held.emplace_back(copy);
            ++channel.next;
            channel.pending = std::min<int32_t>(channel.pending + 1, int32_t(channel.held.size()));
            state = std::max(state, MARKER_STATE_NEW);
        }
        if (wanted == 0)
            return;
    }
}

void CDataMarkerLogXY::UpdateChannel(Channel& channel, int32_t& state)
{
    CLogTrendProvider& provider = *channel.provider;
    channel.sourceValid = provider.SetSource(channel.logging, CDataProvider::kSizeFromSource);
    provider.Lock();
    int32_t first = 0;
    int32_t next = 0;
    provider.GetFirstLogNo(&first);
    provider.GetNextLogNo(&next);
    if (first < channel.first || next < channel.next) {
        // The logging was cleared: its logs start again from 1.
        channel.held.clear();
        channel.pending = 0;
        channel.first = first;
        channel.next = 0;
        state = MARKER_STATE_REPAINT;
    } else if (first > channel.first) {
        const int32_t gone = first - channel.first;
        for (int32_t i = 0; i < gone && !channel.held.empty(); ++i) {
            channel.held.pop_front();
            ++channel.dropped;
        }
        channel.first = first;
        channel.pending = std::min<int32_t>(channel.pending, int32_t(channel.held.size()));
    }
    // first is 0 while nothing is stored.
    if (first > 0 && next != channel.next) {
        if (channel.next == 0)
            channel.first = first;
        // Logs the logging dropped before they were fetched are skipped.
        const int32_t from = channel.next == 0 ? first : std::max(channel.next, first);
        Fetch(channel, from, next, state);
    }
    provider.Unlock();
    uint32_t flags = 0;
    if (channel.segment->UpdateRanges(&flags))
        state = MARKER_STATE_REPAINT;
}

int32_t CDataMarkerLogXY::Update()
{
    for (auto& channel : m_channels)
        UpdateChannel(*channel, m_state);
    if (m_state == MARKER_STATE_REPAINT)
        MarkAllPending();
    // Curves left for a later pass keep the marker changed until drawn.
    if (m_state == MARKER_STATE_NONE)
        for (auto& channel : m_channels)
            if (channel->pending > 0)
                m_state = MARKER_STATE_NEW;
    return m_state;
}

void CDataMarkerLogXY::Draw(QPainter& dc, const QRect& plot, bool)
{
    bool primaryTaken = false;
    for (auto& channel : m_channels) {
        const int32_t held = int32_t(channel->held.size());
        const int32_t pending = std::min(channel->pending, held);
        const int32_t count = std::min<int32_t>(pending, int32_t(kLogsPerPass));
        for (int32_t k = held - pending; k < held - pending + count; ++k) {
            CRecordObj& record = *channel->held[size_t(k)];
            int32_t values[kMaxItems] = {};
            const size_t items = channel->items.size();
            // Each item fills the low bytes of its zeroed slot: 16-bit items
            // widen without sign, 32-bit ones are taken as they are.
            const uint32_t width = std::min<uint32_t>(record.GetItemSize(), sizeof(int32_t));
            for (size_t j = 0; j < items && width > 0; ++j)
                record.GetData(CRecordDiarist::kItems, uint32_t(j), &values[j], nullptr, width);
            uint8_t time[10] = {};
            record.GetField(CRecordDiarist::kDate, time, sizeof time);
            CSamplingDataMarker::DrawSegment(*channel->segment, values, uint16_t(items), time,
                                             !record.IsValid(), primaryTaken, true, dc, plot);
        }
        channel->pending = pending - count;
    }
    m_state = MARKER_STATE_NONE;
}
