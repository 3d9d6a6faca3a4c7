#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class CGraphic;

// The object-id directory of one screen: the objects that partner objects
// and actions look up by id. It does not own the objects (the screen owns
// them as children); the screen owns the container.
class CObjectContainer {
public:
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;

    CObjectContainer() = default;
    CObjectContainer(const CObjectContainer&) = delete;
    CObjectContainer& operator=(const CObjectContainer&) = delete;

    // An id of kNoId is ignored; an id already present keeps its first object.
    void Insert(uint32_t objectId, CGraphic* object);
    // Null for kNoId and for an id not present.
    CGraphic* Find(uint32_t objectId) const;
    size_t GetCount() const { return m_objects.size(); }

private:
    std::map<uint32_t, CGraphic*> m_objects;
};
