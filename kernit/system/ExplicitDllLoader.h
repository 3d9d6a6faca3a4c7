#pragma once

#include "kernit/system/Singleton.h"
#include <QString>

#include <map>
#include <memory>
#include <vector>

class CExplicitDllInfo;

// The process-wide registry of libraries loaded by name, keyed by module name
// (compared with case). It owns every record it accepted and frees their
// libraries on Close. It takes no lock: it is filled before the engines start
// and emptied after they stopped.
class CExplicitDllLoader {
public:
    static CExplicitDllLoader* Instance();
    static CExplicitDllLoader* GetInstance() { return t_pExplicitDllLoader.GetInstance(); }
    // Deletes the registry (and every library it holds) so tests start clean.
    static void ResetForTesting();

    ~CExplicitDllLoader();

    void Init();
    // Registers the record under the name and takes it over. A name already
    // registered keeps its first record: the one offered stays the caller's
    // (false).
    bool InsertExplictDllInfo(const QString& name, CExplicitDllInfo* info);
    int IsExisted(const QString& name) const;
    CExplicitDllInfo* GetExplicitDllInfo(const QString& name) const;
    void Close();

private:
    CExplicitDllLoader() = default;
    void FreeRecords();

    static kernit::SingletonSlot<CExplicitDllLoader> t_pExplicitDllLoader;

    std::map<QString, CExplicitDllInfo*> m_map;
    // Every registered record, in the order of registration; the owners.
    std::vector<std::unique_ptr<CExplicitDllInfo>> m_records;
    // Made by Init, dropped by Close: only a registry that was initialised
    // frees its libraries on Close.
    bool m_hasCursor = false;
};
