#pragma once

// What the project-document fuzzer does with one input. The fuzz target calls
// it, and the farview tests replay every kept input through it.

#include "farview/documents/ProjectDocument.h"
#include "farview/session/OnlineProject.h"
#include "kadkit/KadkitItem.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace documentfuzz {

class FuzzProject : public COnlineProject, public CKadkitItem {
public:
    bool IsConnected() const override { return false; }
    uint32_t GetPanelAddress() const override { return address; }
    uint32_t GetLocalAddress() const override { return 0; }
    bool HasCtrlRight() const override { return false; }
    bool IsScreenSync() const override { return false; }
    QString GetItemName() const override { return GetName(); }
    QString GetAuthorityHolderText() const override { return {}; }
    void ChangePanelScreen(uint16_t) override {}
    void ChangeGlobalWindowScreen(int, int) override {}
    bool GetNVRAMLayout(std::array<uint32_t, 8>&) const override { return false; }
    void Release(int) override {}
    CKadkitItem* GetDocumentItem() override { return this; }
    uint16_t GetPanelModelID() const override { return model; }
    uint32_t GetProjectStamp() const override { return stamp; }
    QString GetMirrorRoot() const override { return root; }
    void SetDocumentIdentity(uint16_t m, uint32_t a, uint32_t s) override
    {
        model = m;
        address = a;
        stamp = s;
    }
    void OnSerialize(CKadArchive& ar) override { COnlineProject::OnSerialize(ar); }

    QString root;
    uint16_t model = 0;
    uint32_t address = 0;
    uint32_t stamp = 0;
};

// Opens a project document from the bytes into an online project whose
// mirror is a folder of the run's own, emptied after each input (the flash
// disk and the storages beside it).
inline void OpenDocument(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    FuzzProject project;
    project.root = dir.path();
    CProjectDocument::Read(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), project);
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
}

}  // namespace documentfuzz
