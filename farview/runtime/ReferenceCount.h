#pragma once

#include <mutex>

// A count of references that deletes its object when the last one goes
// (the count was 1 before the release). Only for objects made with new.
class CReferenceCount {
public:
    CReferenceCount() = default;
    virtual ~CReferenceCount() = default;
    CReferenceCount(const CReferenceCount&) = delete;
    CReferenceCount& operator=(const CReferenceCount&) = delete;

    void AddRef();
    void Release();
    int GetCount() const;

private:
    mutable std::mutex m_lock;
    int m_count = 0;
};
