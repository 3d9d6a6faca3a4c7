#pragma once

#include "kernit/system/CommUtility.h"

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace linkwell {

// Shared configuration files of CCommUtility occupied together for one
// operation, with the caller's owner code and the default wait. They are
// given back by Release, or at the latest when the object goes.
class SharedFiles {
public:
    SharedFiles(uint32_t& status, uint16_t owner, std::initializer_list<uint8_t> ids)
        : m_ids(ids), m_resources(ids.size(), nullptr)
    {
        m_occupied = CCommUtility::Instance()->OccupyResource(status, 0, m_ids, owner, m_resources);
    }
    ~SharedFiles()
    {
        uint32_t ignored = 0;
        Release(ignored);
    }
    SharedFiles(const SharedFiles&) = delete;
    SharedFiles& operator=(const SharedFiles&) = delete;

    bool Occupied() const { return m_occupied; }

    // count bytes from the start of the file of that ID.
    bool Read(uint32_t& status, uint8_t id, uint32_t count, QByteArray& bytes)
    {
        uint32_t read = 0;
        return CCommUtility::Instance()->ReadFileData(status, Find(id), bytes, 0, count, read);
    }
    // The file of that ID becomes the bytes.
    bool Write(uint32_t& status, uint8_t id, std::span<const uint8_t> bytes)
    {
        return CCommUtility::Instance()->WriteFileData(status, Find(id), bytes, 0, true);
    }

    // The release's result; true when nothing is held.
    bool Release(uint32_t& status)
    {
        if (!m_occupied)
            return true;
        m_occupied = false;
        return CCommUtility::Instance()->ReleaseResource(status, m_resources);
    }

private:
    _tagHMIResource* Find(uint8_t id) const
    {
        for (size_t i = 0; i < m_ids.size(); ++i)
            if (m_ids[i] == id)
                return m_occupied ? m_resources[i] : nullptr;
        return nullptr;
    }

    std::vector<uint8_t> m_ids;
    std::vector<_tagHMIResource*> m_resources;
    bool m_occupied = false;
};

}  // namespace linkwell
