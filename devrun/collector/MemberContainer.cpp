/*
 * Stores a collector's numbered members and callbacks in two arrays of atomics indexed directly by
 * number, leaving index 0 unused. The constructor creates the owned objects and publishes their
 * addresses in the array, so access by number and the typed accessors reach the same objects. Each
 * load or store is atomic by itself, but nothing keeps two members consistent with each other.
 */
#include "devrun/collector/MemberContainer.h"

#include "devrun/collector/CommTraceBuffer.h"
#include "devrun/collector/SortableObArray.h"

#include <cstring>

CMemberContainer::CMemberContainer()
    : m_pImmediateList(std::make_unique<CSortableObArray>()),
      m_pImmediateLock(std::make_unique<std::recursive_mutex>()),
      m_pErrorGroups(std::make_unique<CPLCErrorGroups>()),
      m_pTrace(std::make_unique<CommTraceBuffer>())
{
    m_members[kImmediateList] = reinterpret_cast<uintptr_t>(m_pImmediateList.get());
    m_members[kImmediateLock] = reinterpret_cast<uintptr_t>(m_pImmediateLock.get());
    m_members[kErrorGroups] = reinterpret_cast<uintptr_t>(m_pErrorGroups.get());
    m_members[kTrace] = reinterpret_cast<uintptr_t>(m_pTrace.get());
    // Echo removal starts switched on; the other plain members start at 0.
    m_members[kRemoveEcho] = 1;
}

CMemberContainer::~CMemberContainer() = default;

bool CMemberContainer::IsPointerMember(int number)
{
    switch (number) {
    case kImmediateList:
    case kLastAddedBlock:
    case kImmediateLock:
    case kN1Manager:
    case kErrorGroups:
    case kTrace:
        return true;
    default:
        return false;
    }
}

int CMemberContainer::GetMemberSize(int number)
{
    if (!IsValid(number))
        return 0;
    return IsPointerMember(number) ? static_cast<int>(sizeof(void*)) : 4;
}

int CMemberContainer::GetMember(int number, void* destination, int size) const
{
    if (!IsValid(number) || destination == nullptr || size != GetMemberSize(number))
        return 0;
    const uintptr_t value = m_members[number].load();
    // Success with nothing written: a caller has to preset its pointer to recognise null. Member 2
    // differs, as its null is copied out.
    if ((number == kN1Manager || number == kTrace) && value == 0)
        return 1;
    if (IsPointerMember(number)) {
        std::memcpy(destination, &value, sizeof(value));
    } else {
        // Narrowing first yields the low 4 bytes on any byte order; copying straight from the
        // wider value would not.
        const uint32_t narrow = static_cast<uint32_t>(value);
        std::memcpy(destination, &narrow, sizeof(narrow));
    }
    return 1;
}

int CMemberContainer::SetMember(int number, const void* source, int size)
{
    if (!IsValid(number) || source == nullptr || size != GetMemberSize(number))
        return 0;
    // Ignoring the write keeps the published address equal to the one its unique_ptr will free.
    if (number == kImmediateList || number == kImmediateLock || number == kErrorGroups || number == kTrace)
        return 1;
    if (IsPointerMember(number)) {
        uintptr_t value = 0;
        std::memcpy(&value, source, sizeof(value));
        m_members[number].store(value);
    } else {
        uint32_t value = 0;
        std::memcpy(&value, source, sizeof(value));
        m_members[number].store(value);
    }
    return 1;
}

int CMemberContainer::SetFunction(int number, void* function)
{
    if (number < DCFN_FIRST || number > DCFN_LAST)
        return 0;
    // A null function still clears the slot, even though the answer is 0.
    m_functions[number].store(function);
    return function != nullptr ? 1 : 0;
}

void* CMemberContainer::GetFunction(int number) const
{
    if (number < DCFN_FIRST || number > DCFN_LAST)
        return nullptr;
    return m_functions[number].load();
}

uint32_t CMemberContainer::Value(int number) const
{
    return IsValid(number) ? static_cast<uint32_t>(m_members[number].load()) : 0;
}

void CMemberContainer::SetValue(int number, uint32_t value)
{
    // Pointer members are left alone, because a 32-bit value would replace a whole address.
    if (IsValid(number) && !IsPointerMember(number))
        m_members[number].store(value);
}
