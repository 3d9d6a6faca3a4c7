/*
 * Keeps the PLC errors of a connection in a map by NAK code, so a repeated code keeps the request
 * that first drew it. ErrorOccur, ErrorClear and RemoveAllError store the new count while holding
 * the lock, which lets GetErrorCount answer without it. GetAllErrors gathers the codes under the
 * lock and builds its records after releasing it.
 */
#include "devrun/collector/ErrorManager.h"

#include "devrun/collector/DataCollector.h"

#include <cstring>

CErrorManager::CErrorManager(CDataCollector* collector) : m_pCollector(collector) {}

CErrorManager::~CErrorManager() = default;

int CErrorManager::ErrorOccur(uint16_t code, int length, const unsigned char* frame)
{
    std::lock_guard lock(m_lock);
    if (m_records.count(code) != 0)
        return 0;
    const int connection = m_pCollector ? m_pCollector->GetCommID() : -1;
    m_records.emplace(code, CErrorData(code, length, frame, connection));
    m_nCount.store(static_cast<int>(m_records.size()));
    return 1;
}

int CErrorManager::ErrorClear(int length, const unsigned char* frame)
{
    if (length <= 0 || frame == nullptr)
        return 0;
    std::lock_guard lock(m_lock);
    // Runs in ascending code order and stops at the first match, so if codes 5 and 9 hold the same
    // request, one call removes 5 only.
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        const CErrorData& record = it->second;
        // The size test comes first: it keeps memcmp inside the stored copy and skips records
        // without a request, whose frame pointer is null.
        if (record.GetSendFrameSize() >= length && std::memcmp(record.GetSendFrame(), frame, length) == 0) {
            m_records.erase(it);
            m_nCount.store(static_cast<int>(m_records.size()));
            return 1;
        }
    }
    return 0;
}

int CErrorManager::RemoveAllError()
{
    const int count = m_nCount.load();
    std::lock_guard lock(m_lock);
    m_records.clear();
    m_nCount.store(0);
    return count;
}

void CErrorManager::GetAllErrors(std::vector<CErrorData>& out) const
{
    const int connection = m_pCollector ? m_pCollector->GetCommID() : -1;
    if (m_pCollector && m_pCollector->IsTimeoutReport()) {
        out.emplace_back(-1, 0, nullptr, connection);
        return;
    }
    std::vector<uint16_t> codes;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [code, record] : m_records)
            codes.push_back(code);
    }
    // The texts come from the module (slot GetErrorString), which may take
    // locks of its own, so they are fetched outside the manager's lock.
    for (uint16_t code : codes) {
        CErrorData copy(code, 0, nullptr, connection);
        if (m_pCollector)
            copy.SetErrorString(m_pCollector->GetErrorString(code));
        out.push_back(copy);
    }
}
