#pragma once

#include "kadkit/KadResult.h"
#include "platform/Poster.h"

#include <vector>

// An owned list of results with an optional window that follows it: the
// window is sent UM_RESULT_ADDED (wParam = the added result) and
// UM_RESULTS_RESET as the list changes.
class CKadResults {
public:
    CKadResults() = default;
    ~CKadResults();
    CKadResults(const CKadResults&) = delete;
    CKadResults& operator=(const CKadResults&) = delete;

    void SetParentWnd(platform::WindowId window) { m_parentWnd = window; }
    int GetSize() const { return static_cast<int>(m_results.size()); }
    // The result at index; null at or past the end and (logged) below 0.
    CKadResult* GetAt(int index) const;
    // Takes the result (null is ignored); notifies the window when notify is non-zero.
    void Add(CKadResult* result, int notify);
    // Adds a clone of each result of other; other keeps its own.
    void Append(const CKadResults& other, int notify);
    // Deletes every result, then notifies the window.
    void Reset();

private:
    void Notify(uint32_t message, uintptr_t wParam);

    std::vector<CKadResult*> m_results;
    platform::WindowId m_parentWnd = 0;
};
