#pragma once

#include <QString>

#include <memory>

class QLibrary;

// The entry points that users of a connection module call by name.
enum class DllEntryPoint { CreateInf, DeleteInf, WriteToIO, ReadFromIO };

// One library loaded by name, with its four entry points. The entry points
// start null and are filled by whoever needs them first; the record owns the
// library and frees it when deleted.
class CExplicitDllInfo {
public:
    explicit CExplicitDllInfo(std::unique_ptr<QLibrary> module);
    ~CExplicitDllInfo();
    CExplicitDllInfo(const CExplicitDllInfo&) = delete;
    CExplicitDllInfo& operator=(const CExplicitDllInfo&) = delete;

    // Loads "Name.dll" as the platform's file in the program's folder, by
    // absolute path only; null (and a debug line) when that fails. Every
    // module loaded here goes back through ReleaseModule.
    static std::unique_ptr<QLibrary> LoadModule(const QString& windowsName);
    // Frees the library once its last holder let go of it. (Two QLibrary
    // objects over one file share a single load, so the first to unload would
    // pull the code from under the other.)
    static void ReleaseModule(std::unique_ptr<QLibrary> module);
    // The exported name of an entry point ("CreateInfInstance", ...).
    static const char* EntryPointName(DllEntryPoint entry);

    QLibrary* GetDLLInstance() const { return m_module.get(); }

    void* GetCreateInfFuncPtr() const { return m_createInf; }
    void SetCreateInfFuncPtr(void* fn) { m_createInf = fn; }
    void* GetDeleteInfFuncPtr() const { return m_deleteInf; }
    void SetDeleteInfFuncPtr(void* fn) { m_deleteInf = fn; }
    void* GetWriteToIOFuncPtr() const { return m_writeToIO; }
    void SetWriteToIOFunctPtr(void* fn) { m_writeToIO = fn; }
    void* GetReadFromIOFuncPtr() const { return m_readFromIO; }
    void SetReadFromIOFuncPtr(void* fn) { m_readFromIO = fn; }

    // The stored entry point; when it is still null, looks it up in the library
    // and stores the result. A failed look-up stays null and is tried again on
    // the next call (with a debug line each time).
    void* ResolveEntryPoint(DllEntryPoint entry);

private:
    void*& Slot(DllEntryPoint entry);

    std::unique_ptr<QLibrary> m_module;
    void* m_createInf = nullptr;
    void* m_deleteInf = nullptr;
    void* m_writeToIO = nullptr;
    void* m_readFromIO = nullptr;
};
