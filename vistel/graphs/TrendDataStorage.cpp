/*
 * Keeps trend segment arrays in two maps under the same id, one for the array and one for its
 * length. The length tells Release how many segments to delete, so adding, deleting and clearing
 * treat both maps together. The shared store is reached through g_store, which is filled on demand
 * and unset by the destructor.
 */
#include "vistel/graphs/TrendDataStorage.h"

namespace {

CTrendDataStorage* g_store = nullptr;

}  // namespace

CTrendDataStorage::~CTrendDataStorage()
{
    Close();
    // Without this, Instance would hand out the deleted store after ResetForTesting instead of
    // making a new one.
    if (g_store == this)
        g_store = nullptr;
}

CTrendDataStorage* CTrendDataStorage::Instance()
{
    if (!g_store)
        g_store = new CTrendDataStorage;
    return g_store;
}

CTrendDataStorage* CTrendDataStorage::GetInstance() { return g_store; }

void CTrendDataStorage::ResetForTesting() { delete g_store; }

bool CTrendDataStorage::AddSegment(uint32_t id, CTrendSegment** segments, uint32_t count)
{
    if (m_segments.count(id))
        return false;
    m_segments[id] = segments;
    m_counts[id] = count;
    return true;
}

CTrendSegment** CTrendDataStorage::FindSegment(uint32_t id) const
{
    const auto found = m_segments.find(id);
    return found == m_segments.end() ? nullptr : found->second;
}

uint32_t CTrendDataStorage::GetCount(uint32_t id) const
{
    const auto found = m_counts.find(id);
    return found == m_counts.end() ? 0 : found->second;
}

void CTrendDataStorage::Release(CTrendSegment** segments, uint32_t count)
{
    if (!segments)
        return;
    for (uint32_t i = 0; i < count; ++i)
        delete segments[i];
    delete[] segments;
}

void CTrendDataStorage::DeleteSegment(uint32_t id)
{
    const auto found = m_segments.find(id);
    if (found == m_segments.end())
        return;
    // The count comes from m_counts, so the array is released before either map loses its entry.
    Release(found->second, GetCount(id));
    m_segments.erase(found);
    m_counts.erase(id);
}

void CTrendDataStorage::Close()
{
    for (const auto& [id, segments] : m_segments)
        Release(segments, GetCount(id));
    m_segments.clear();
    m_counts.clear();
}

void CTrendDataStorage::Init()
{
    m_segments.clear();
    m_counts.clear();
}
