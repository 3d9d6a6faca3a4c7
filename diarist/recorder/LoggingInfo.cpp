/*
 * Keeps two maps, from logging id to recorder and to filter, behind one shared instance. Objects
 * are added under their id, looked up by it and removed by address. One mutex guards both maps,
 * but only during a call, so a returned pointer is good just as long as its owner keeps the
 * object.
 */
#include "diarist/recorder/LoggingInfo.h"

platform::SingletonSlot<CLoggingInfo> CLoggingInfo::t_pLoggingInfo;

namespace {

// Compares the object, not the id: an object that came second for an id is not in the map, and its
// removal must leave the first one's entry alone.
template <typename Map, typename T>
void RemoveValue(Map& map, const T* value)
{
    for (auto it = map.begin(); it != map.end();) {
        if (it->second == value)
            it = map.erase(it);
        else
            ++it;
    }
}

template <typename Map>
auto Find(const Map& map, uint8_t id) -> typename Map::mapped_type
{
    if (id == 0)
        return nullptr;
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

}  // namespace

CLoggingInfo* CLoggingInfo::Instance()
{
    // The lambda may use the private constructor because it is written inside a member function.
    return t_pLoggingInfo.Instance([] { return new CLoggingInfo; });
}

CLoggingInfo::~CLoggingInfo()
{
    t_pLoggingInfo.Forget(this);
}

void CLoggingInfo::Init()
{
    std::lock_guard lock(m_lock);
    m_recorders.clear();
    m_filters.clear();
}

void CLoggingInfo::AddLoggingRecorderObj(uint8_t id, CLoggingRecorder* recorder)
{
    std::lock_guard lock(m_lock);
    m_recorders.emplace(id, recorder);
}

void CLoggingInfo::AddLoggingFilter(uint8_t id, CLoggingFilter* filter)
{
    std::lock_guard lock(m_lock);
    m_filters.emplace(id, filter);
}

CLoggingRecorder* CLoggingInfo::GetLoggingRecorderObj(uint8_t id)
{
    std::lock_guard lock(m_lock);
    return Find(m_recorders, id);
}

CLoggingFilter* CLoggingInfo::GetLoggingFilter(uint8_t id)
{
    std::lock_guard lock(m_lock);
    return Find(m_filters, id);
}

void CLoggingInfo::RemoveLoggingRecorderObj(const CLoggingRecorder* recorder)
{
    std::lock_guard lock(m_lock);
    RemoveValue(m_recorders, recorder);
}

void CLoggingInfo::RemoveLoggingFilter(const CLoggingFilter* filter)
{
    std::lock_guard lock(m_lock);
    RemoveValue(m_filters, filter);
}
