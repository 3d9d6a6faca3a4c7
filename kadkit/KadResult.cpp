/*
 * Builds a result by copying each argument into its field without checks, so null pointers are
 * accepted as given.
 */
#include "kadkit/KadResult.h"

CKadResult::CKadResult(uint32_t level, uint32_t position, CKadkitItem* item, void* document,
                       const QString& description, const QString& device)
    : m_level(level), m_position(position), m_document(document), m_item(item), m_description(description),
      m_device(device)
{
}
