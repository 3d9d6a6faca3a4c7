#pragma once

#include "devrun/collector/ErrorData.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class CDataCollector;

// The PLC errors of one connection: one record per NAK code, holding the
// request that drew it, until the same request succeeds. The scan thread and
// direct accesses add and clear records while the window thread reads them.
class CErrorManager {
public:
    explicit CErrorManager(CDataCollector* collector);
    virtual ~CErrorManager();
    CErrorManager(const CErrorManager&) = delete;
    CErrorManager& operator=(const CErrorManager&) = delete;

    // 1 when a record for code was added (with a copy of the request), 0 when
    // the code was already listed.
    int ErrorOccur(uint16_t code, int length, const unsigned char* frame);
    // Removes the first record whose request begins with the length bytes of
    // frame: 1 when one was removed.
    int ErrorClear(int length, const unsigned char* frame);
    // Deletes every record; the number it had.
    int RemoveAllError();
    int GetErrorCount() const { return m_nCount.load(); }
    // Appends copies without their requests: one time-out record while the
    // collector reports a time-out, else one per code with its text. `out` is
    // not emptied first.
    void GetAllErrors(std::vector<CErrorData>& out) const;

private:
    CDataCollector* m_pCollector;
    mutable std::mutex m_lock;
    std::map<uint16_t, CErrorData> m_records;
    std::atomic<int> m_nCount{0};
};
