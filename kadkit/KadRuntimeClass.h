#pragma once

#include <QString>

#include <cstdint>

class CKadkitItem;

// The run-time class of an item: its name, schema and factory, and its base.
// Classes are entered in one process-wide list by name, so a reader can make
// an item from the class name it finds.
struct CKadRuntimeClass {
    const char* m_lpszClassName;
    uint32_t m_wSchema;
    CKadkitItem* (*m_pfnCreateObject)();
    const CKadRuntimeClass* m_pBaseClass;

    // A new item of this class, or null for a class that cannot be created.
    CKadkitItem* CreateObject() const;
    bool IsDerivedFrom(const CKadRuntimeClass* base) const;

    // Enters a class in the list (a class already there stays once).
    static void Register(const CKadRuntimeClass* cls);
    // The class entered under that name, or null.
    static const CKadRuntimeClass* FromName(const QString& name);
};
