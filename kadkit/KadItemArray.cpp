/*
 * Keeps an owning, ordered list of child items beside a hash from name to child, and passes
 * tree-wide operations on to the children. Each child must stand in the list once and in the hash
 * under its current name, because lookup, renaming and removal start from the hash. Since a child
 * may itself be an array, a call made at the top travels down the tree depth first, and counts
 * come back up as sums.
 */
#include "kadkit/KadItemArray.h"

#include "platform/DebugLog.h"

#include <algorithm>

namespace {
// The base is taken as an address, which is valid before the base's own descriptor is initialised,
// so the order of static initialisation between files does not matter.
const CKadRuntimeClass kArrayClass = {"CKadItemArray", 1, &CKadItemArray::CreateObject,
                                      CKadkitItem::GetThisClass()};
// The comma expression runs Register during static initialisation and leaves true as the value.
const bool kRegistered = (CKadRuntimeClass::Register(&kArrayClass), true);
}  // namespace

// An empty array gives 0; children that answer 2, 0 and 1 give 3.
template <typename T, typename Ask>
T CKadItemArray::SumOverChildren(Ask ask) const
{
    T sum = 0;
    for (CKadkitItem* child : m_children)
        sum += ask(child);
    return sum;
}

CKadItemArray::CKadItemArray()
{
    m_index.reserve(10);
}

CKadItemArray::~CKadItemArray()
{
    RemoveAll();
}

const CKadRuntimeClass* CKadItemArray::GetThisClass()
{
    return &kArrayClass;
}

CKadkitItem* CKadItemArray::CreateObject()
{
    return new CKadItemArray;
}

const CKadRuntimeClass* CKadItemArray::GetRuntimeClass() const
{
    return &kArrayClass;
}

void CKadItemArray::MessageToDescendants(uint32_t message, uintptr_t wParam, intptr_t lParam, int flag)
{
    if (flag == 0)
        return;
    for (CKadkitItem* child : m_children)
        child->MessageToDescendants(message, wParam, lParam, flag);
}

void CKadItemArray::SetModifiedFlag(int flag)
{
    CKadkitItem::SetModifiedFlag(flag);
    if (flag == 0) {
        for (CKadkitItem* child : m_children)
            child->SetModifiedFlag(0);
    }
}

int CKadItemArray::IsModified() const
{
    if (const int own = CKadkitItem::IsModified())
        return own;
    for (const CKadkitItem* child : m_children) {
        if (const int modified = child->IsModified())
            return modified;
    }
    return 0;
}

void CKadItemArray::XMLCompile(void* context, void* node)
{
    for (CKadkitItem* child : m_children)
        child->XMLCompile(context, node);
}

int CKadItemArray::GetCompiledDownloadFiles(QStringList& files, QStringList& sources, QStringList& targets)
{
    return SumOverChildren<int>([&](CKadkitItem* child) { return child->GetCompiledDownloadFiles(files, sources, targets); });
}

unsigned CKadItemArray::CheckConsistency(CKadResults* results)
{
    return SumOverChildren<unsigned>([&](CKadkitItem* child) { return child->CheckConsistency(results); });
}

void CKadItemArray::GetherDeviceAddress(std::vector<void*>& objects, std::vector<uint8_t>& bytes, QStringList& texts,
                                        CKadResults* results)
{
    for (CKadkitItem* child : m_children)
        child->GetherDeviceAddress(objects, bytes, texts, results);
}

unsigned CKadItemArray::Find(void* what, CKadResults* results)
{
    return SumOverChildren<unsigned>([&](CKadkitItem* child) { return child->Find(what, results); });
}

unsigned CKadItemArray::Replace(void* what, CKadResults* results)
{
    return SumOverChildren<unsigned>([&](CKadkitItem* child) { return child->Replace(what, results); });
}

unsigned CKadItemArray::XRef(CKadResults* results)
{
    return SumOverChildren<unsigned>([&](CKadkitItem* child) { return child->XRef(results); });
}

void CKadItemArray::PostSerialize()
{
    for (CKadkitItem* child : m_children)
        child->PostSerialize();
}

void CKadItemArray::NodeChanged(unsigned change, uint32_t value)
{
    for (CKadkitItem* child : m_children)
        child->NodeChanged(change, value);
}

// The null test comes first because GetName is called on the item. Refusing the array itself keeps
// the walks over the children from recursing without end.
bool CKadItemArray::CanTake(const CKadkitItem* item) const
{
    return item && item != this && !m_index.contains(item->GetName());
}

int CKadItemArray::Add(CKadkitItem* item)
{
    if (!CanTake(item))
        return -1;
    // OnSetParent runs inside this call, when the item is not yet in the list or the hash.
    item->SetParent(this);
    m_children.push_back(item);
    m_index.insert(item->GetName(), item);
    return GetSize() - 1;
}

int CKadItemArray::InsertAt(int index, CKadkitItem* item)
{
    // Inserting past the end would leave empty slots that every walk over
    // the children then trips over.
    if (!CanTake(item) || index < 0 || index > GetSize())
        return 0;
    item->SetParent(this);
    // Children from index on move up by one; with 3 children, index 3 appends and 4 was refused
    // above.
    m_children.insert(m_children.begin() + index, item);
    m_index.insert(item->GetName(), item);
    return 1;
}

int CKadItemArray::Rename(const QString& oldName, const QString& newName)
{
    CKadkitItem* child = m_index.value(oldName, nullptr);
    // A new name equal to the old one is also found in the hash, so it gives 0 and changes
    // nothing.
    if (!child || m_index.contains(newName))
        return 0;
    child->SetName(newName);
    m_index.remove(oldName);
    m_index.insert(newName, child);
    SetModifiedFlag(1);
    return 1;
}

int CKadItemArray::Remove(const QString& name)
{
    CKadkitItem* child = m_index.take(name);
    if (!child)
        return 0;
    // Relies on list and hash agreeing, as erasing at end() would be undefined. The child leaves
    // both before it is deleted, so neither keeps a dangling pointer.
    m_children.erase(std::find(m_children.begin(), m_children.end(), child));
    delete child;
    SetModifiedFlag(1);
    return 1;
}

int CKadItemArray::Remove(CKadkitItem* item)
{
    return item ? Remove(item->GetName()) : 0;
}

void CKadItemArray::RemoveAll()
{
    // With the list swapped out first, a child's destructor that looks back at the array finds it
    // empty.
    std::vector<CKadkitItem*> children;
    children.swap(m_children);
    m_index.clear();
    for (CKadkitItem* child : children)
        delete child;
}

CKadkitItem* CKadItemArray::GetAt(int index) const
{
    // Caught before the cast to size_t below, which would turn -1 into a huge position.
    if (index < 0) {
        platform::DebugLog(QStringLiteral("item array: negative index %1").arg(index));
        return nullptr;
    }
    return index < GetSize() ? m_children[static_cast<size_t>(index)] : nullptr;
}

CKadkitItem* CKadItemArray::GetFirstChild(KAD_ITEM_TYPE type) const
{
    for (CKadkitItem* child : m_children) {
        if (child->GetType() == type)
            return child;
    }
    return nullptr;
}

void CKadItemArray::OnSerialize(CKadArchive& ar)
{
    OnArraySerialize(ar);
}

void CKadItemArray::OnArraySerialize(CKadArchive&) {}
