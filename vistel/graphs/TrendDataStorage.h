#pragma once

#include <cstdint>
#include <map>
#include <memory>

// The samples of one trend segment, kept across screen changes.
class CTrendSegment {
public:
    virtual ~CTrendSegment() = default;
};

// A process-wide store of trend segment arrays by id, so that what a trend
// sampled survives a change of screen. Used from one thread only.
//
// The store owns the arrays it holds (made with new[]) and their segments.
// It is not copied: two stores holding the same arrays would each free them.
class CTrendDataStorage {
public:
    ~CTrendDataStorage();
    CTrendDataStorage(const CTrendDataStorage&) = delete;
    CTrendDataStorage& operator=(const CTrendDataStorage&) = delete;

    // Makes the store on first use.
    static CTrendDataStorage* Instance();
    // The store, or null before the first Instance.
    static CTrendDataStorage* GetInstance();
    // Deletes the store and everything in it (tests only).
    static void ResetForTesting();

    // Takes the array of count segments when the id is new; false, with the
    // array left to the caller, when the id is already held.
    bool AddSegment(uint32_t id, CTrendSegment** segments, uint32_t count);
    // Null when the id is not held.
    CTrendSegment** FindSegment(uint32_t id) const;
    uint32_t GetCount(uint32_t id) const;
    // Deletes the id's segments and array.
    void DeleteSegment(uint32_t id);
    // Deletes every array with its segments.
    void Close();
    // Forgets every array without deleting anything.
    void Init();

protected:
    CTrendDataStorage() = default;

private:
    static void Release(CTrendSegment** segments, uint32_t count);

    std::map<uint32_t, CTrendSegment**> m_segments;
    std::map<uint32_t, uint32_t> m_counts;
};
