#include "kernit/system/ExplicitDllLoader.h"

#include "kernit/system/ExplicitDllInfo.h"

kernit::SingletonSlot<CExplicitDllLoader> CExplicitDllLoader::t_pExplicitDllLoader;

CExplicitDllLoader* CExplicitDllLoader::Instance()
{
    return t_pExplicitDllLoader.Instance([] { return new CExplicitDllLoader; });
}

void CExplicitDllLoader::ResetForTesting()
{
    t_pExplicitDllLoader.ResetForTesting();
}

CExplicitDllLoader::~CExplicitDllLoader()
{
    Close();
    // Records registered without Init are not freed by Close; they are still
    // ours and go with the registry rather than being lost.
    FreeRecords();
    t_pExplicitDllLoader.Forget(this);
}

void CExplicitDllLoader::FreeRecords()
{
    // Last registered first, so a module never outlives one loaded after it.
    while (!m_records.empty())
        m_records.pop_back();
}

void CExplicitDllLoader::Init()
{
    m_map.clear();
    FreeRecords();
    m_hasCursor = true;
}

bool CExplicitDllLoader::InsertExplictDllInfo(const QString& name, CExplicitDllInfo* info)
{
    if (!info || m_map.count(name))
        return false;
    // One record under two names would be freed twice.
    for (const auto& record : m_records) {
        if (record.get() == info)
            return false;
    }
    m_map.emplace(name, info);
    m_records.emplace_back(info);
    return true;
}

int CExplicitDllLoader::IsExisted(const QString& name) const
{
    return m_map.count(name) ? 1 : 0;
}

CExplicitDllInfo* CExplicitDllLoader::GetExplicitDllInfo(const QString& name) const
{
    auto it = m_map.find(name);
    return it == m_map.end() ? nullptr : it->second;
}

void CExplicitDllLoader::Close()
{
    m_map.clear();
    if (!m_hasCursor)
        return;
    FreeRecords();
    m_hasCursor = false;
}
