#pragma once

#include "kadkit/KadRuntimeClass.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class CKadArchive;
class CKadItemArray;
class CKadResult;
class CKadResults;

// The kind of an item; concrete items give the values their meaning (the
// online project is 3).
using KAD_ITEM_TYPE = uint32_t;
// The number of a state bit. Only bits 0-31 can be set; bit 7 switches the
// modified notification on. Concrete items give the other bits their meaning.
using KAD_ITEM_STATE = uint32_t;

// A named, serialisable project item: a type, 64 state bits of which the low
// 32 are usable, a name, a description, a parent (not owned) and a modified
// flag. Concrete items override the virtual operations they support; the
// base answers each with nothing, 0 or null.
//
// Document form written by Serialize (little-endian, no padding): the type
// (32 bits), the state word (64 bits, low half first), the name and the
// description in the archive string form, then whatever OnSerialize of the
// actual class writes. The modified flag and the parent are not stored.
//
// A derived item sets its type in its constructor and overrides OnSerialize
// to write or read its own body with the same archive. The document code
// writes its signature and version to a storing archive, calls Serialize and
// saves the archive's bytes; to load it reads them back through a loading
// archive, calls Serialize, checks the archive's IsOk(), then calls
// SetModifiedFlag(0); in both directions it ends with PostSerialize().
class CKadkitItem {
public:
    CKadkitItem();
    virtual ~CKadkitItem();
    CKadkitItem(const CKadkitItem&) = delete;
    CKadkitItem& operator=(const CKadkitItem&) = delete;

    static const CKadRuntimeClass* GetThisClass();
    static CKadkitItem* CreateObject();
    virtual const CKadRuntimeClass* GetRuntimeClass() const;

    // Writes or reads the item head, then calls OnSerialize in both
    // directions. A head that cannot be read (the archive fails) leaves the
    // item unchanged and OnSerialize is not called; the caller sees the
    // failure through the archive.
    virtual void Serialize(CKadArchive& ar);

    // Copies type, state, name, description and parent (not the modified flag).
    virtual CKadkitItem& operator=(const CKadkitItem* source);
    // 1 when the names (exactly) and the types are equal.
    virtual int operator==(const CKadkitItem* other) const;
    virtual int operator!=(const CKadkitItem* other) const;
    virtual CKadkitItem* Clone();
    virtual CKadItemArray* GetKadItemArray();
    virtual QString GetDecoratedName() const;
    virtual int ShowProperty(int page);
    virtual int OpenView();
    virtual void MessageToDescendants(uint32_t message, uintptr_t wParam, intptr_t lParam, int flag);
    // Passes the message up the parent chain; the top item does nothing.
    virtual void MessageToParent(uint32_t message, uintptr_t wParam, intptr_t lParam, int flag);
    // Notifies (OnModifiedFlag) first, then stores the flag, so a handler of
    // the notification still sees the old value. The flag never travels up.
    virtual void SetModifiedFlag(int flag);
    // Sends UM_ITEM_MODIFIED (wParam = flag) to the main window while state
    // bit 7 is set.
    virtual void OnModifiedFlag(int flag);
    virtual int IsModified() const;
    virtual unsigned PreCompile();
    virtual void Compile(CKadArchive& ar);
    virtual void XMLCompile(void* context, void* node);
    virtual int GetCompiledDownloadFiles(QStringList& files, QStringList& sources, QStringList& targets);
    virtual unsigned CheckConsistency(CKadResults* results);
    virtual void Goto(CKadResult* result);
    virtual void GetherDeviceAddress(std::vector<void*>& objects, std::vector<uint8_t>& bytes, QStringList& texts,
                                     CKadResults* results);
    virtual unsigned Find(void* what, CKadResults* results);
    virtual unsigned Replace(void* what, CKadResults* results);
    virtual unsigned XRef(CKadResults* results);
    virtual void PostSerialize();
    virtual void NodeChanged(unsigned change, uint32_t value);

    void SetType(KAD_ITEM_TYPE type) { m_type = type; }
    KAD_ITEM_TYPE GetType() const { return m_type; }
    void SetName(const QString& name) { m_name = name; }
    QString GetName() const { return m_name; }
    void SetDescription(const QString& description) { m_description = description; }
    QString GetDescription() const { return m_description; }
    CKadkitItem* GetParent() const { return m_parent; }
    // Stores the parent, then calls OnSetParent.
    void SetParent(CKadkitItem* parent);
    // The item itself or the nearest item up the parent chain of that type; null when none.
    CKadkitItem* GetAncestor(KAD_ITEM_TYPE type);

    // 1 or 0 for bits 0-31, 0 for bits 32-63, -1 for a bit number of 64 or more.
    int GetState(KAD_ITEM_STATE bit) const;
    // Sets or clears one of bits 0-31 (the high half is cleared) and returns
    // 1; a bit of 32 or more changes nothing and returns 0.
    int SetState(KAD_ITEM_STATE bit, int on);
    // The whole 64-bit state word as stored.
    uint64_t GetStateWord() const { return m_state; }

protected:
    // The derived item's own data, after the head, in both directions.
    virtual void OnSerialize(CKadArchive& ar);
    // Called after the parent pointer changed.
    virtual void OnSetParent();

private:
    KAD_ITEM_TYPE m_type = 0;
    uint64_t m_state = 0x81;
    QString m_name;
    QString m_description;
    CKadkitItem* m_parent = nullptr;
    int m_modified = 0;
};
