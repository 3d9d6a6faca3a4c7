/*
 * Manages the owned results and tells the parent window about changes. The list is updated before
 * Notify runs, so a window that reads it back sees the new state; without a window nothing is
 * sent.
 */
#include "kadkit/KadResults.h"

#include "include/UserMessages.h"
#include "platform/DebugLog.h"

// Unlike Reset, this sends the window no message.
CKadResults::~CKadResults()
{
    for (CKadResult* result : m_results)
        delete result;
}

CKadResult* CKadResults::GetAt(int index) const
{
    if (index < 0) {
        platform::DebugLog(QStringLiteral("results: negative index %1").arg(index));
        return nullptr;
    }
    return index < GetSize() ? m_results[static_cast<size_t>(index)] : nullptr;
}

void CKadResults::Notify(uint32_t message, uintptr_t wParam)
{
    if (m_parentWnd != 0)
        platform::SendMsg(m_parentWnd, message, wParam, 0);
}

void CKadResults::Add(CKadResult* result, int notify)
{
    if (!result)
        return;
    m_results.push_back(result);
    // wParam is the list's own pointer, valid until Reset or the destructor deletes it.
    if (notify)
        Notify(UM_RESULT_ADDED, reinterpret_cast<uintptr_t>(result));
}

void CKadResults::Append(const CKadResults& other, int notify)
{
    // A copy of the list, so that appending a list to itself adds each
    // result once instead of chasing its own additions.
    const std::vector<CKadResult*> source = other.m_results;
    for (const CKadResult* result : source)
        Add(result->Clone(), notify);
}

void CKadResults::Reset()
{
    // Emptied before the deletes, so m_results holds no dangling pointers meanwhile.
    std::vector<CKadResult*> results;
    results.swap(m_results);
    for (CKadResult* result : results)
        delete result;
    Notify(UM_RESULTS_RESET, 0);
}
