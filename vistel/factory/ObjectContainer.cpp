/*
 * Stores and finds objects by id, with kNoId filtered out both ways.
 */
#include "vistel/factory/ObjectContainer.h"

void CObjectContainer::Insert(uint32_t objectId, CGraphic* object)
{
    if (objectId == kNoId)
        return;
    // emplace, unlike assignment through operator[], leaves an existing entry untouched.
    m_objects.emplace(objectId, object);
}

CGraphic* CObjectContainer::Find(uint32_t objectId) const
{
    if (objectId == kNoId)
        return nullptr;
    const auto found = m_objects.find(objectId);
    return found == m_objects.end() ? nullptr : found->second;
}
