#pragma once

#include "kadkit/KadkitItem.h"

#include <QHash>

#include <vector>

// An item that owns an ordered list of child items, indexed by name (exact,
// case-sensitive; names are unique within one array). A child belongs to the
// array from Add or InsertAt until Remove, RemoveAll or the array's end
// deletes it; an item must not be in two arrays.
//
// The children are not part of the array's document form: OnSerialize writes
// only what a subclass adds in OnArraySerialize.
class CKadItemArray : public CKadkitItem {
public:
    CKadItemArray();
    ~CKadItemArray() override;

    static const CKadRuntimeClass* GetThisClass();
    static CKadkitItem* CreateObject();
    const CKadRuntimeClass* GetRuntimeClass() const override;

    CKadItemArray* GetKadItemArray() override { return this; }
    // With a non-zero flag, passes the message to every child in order.
    void MessageToDescendants(uint32_t message, uintptr_t wParam, intptr_t lParam, int flag) override;
    // Marks the array; clearing (0) also clears every descendant.
    void SetModifiedFlag(int flag) override;
    // The array's own flag when set, else the first non-zero answer of a child.
    int IsModified() const override;
    // The aggregates below pass their arguments to every child in order and
    // sum the results where there are any.
    void XMLCompile(void* context, void* node) override;
    int GetCompiledDownloadFiles(QStringList& files, QStringList& sources, QStringList& targets) override;
    unsigned CheckConsistency(CKadResults* results) override;
    void GetherDeviceAddress(std::vector<void*>& objects, std::vector<uint8_t>& bytes, QStringList& texts,
                             CKadResults* results) override;
    unsigned Find(void* what, CKadResults* results) override;
    unsigned Replace(void* what, CKadResults* results) override;
    unsigned XRef(CKadResults* results) override;
    void PostSerialize() override;
    void NodeChanged(unsigned change, uint32_t value) override;

    // Takes the item and returns its index; -1 (and the caller keeps the
    // item) for null or a name already in the array.
    virtual int Add(CKadkitItem* item);
    // Takes the item at index (0 to GetSize) and returns 1; 0 (and the caller
    // keeps the item) for null, a name already in the array or an index
    // outside the list.
    virtual int InsertAt(int index, CKadkitItem* item);
    // 1 and the array marked modified when the child was renamed; 0 when the
    // old name is unknown or the new one taken.
    virtual int Rename(const QString& oldName, const QString& newName);
    // Deletes the child of that name and marks the array modified: 1, or 0
    // when there is none.
    virtual int Remove(const QString& name);
    virtual int Remove(CKadkitItem* item);
    // Deletes every child; the modified flag is not touched.
    virtual void RemoveAll();

    const std::vector<CKadkitItem*>& GetList() const { return m_children; }
    int GetSize() const { return static_cast<int>(m_children.size()); }
    // The child at index; null at or past the end and (logged) below 0.
    CKadkitItem* GetAt(int index) const;
    CKadkitItem* Lookup(const QString& name) const { return m_index.value(name, nullptr); }
    CKadkitItem* GetFirstChild(KAD_ITEM_TYPE type) const;

protected:
    void OnSerialize(CKadArchive& ar) override;
    virtual void OnArraySerialize(CKadArchive& ar);

private:
    bool CanTake(const CKadkitItem* item) const;
    template <typename T, typename Ask>
    T SumOverChildren(Ask ask) const;

    std::vector<CKadkitItem*> m_children;
    QHash<QString, CKadkitItem*> m_index;
};
