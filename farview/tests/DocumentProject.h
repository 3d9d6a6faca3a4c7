#pragma once

#include "farview/documents/ProjectFile.h"
#include "farview/tests/FrameFixture.h"
#include "kadkit/KadkitItem.h"

#include <QByteArray>

#include <deque>
#include <tuple>

// An online project that is also a document item, as the program's own one
// is: its item head and record go into project documents, with the mirror
// in a folder of the test's own.
class DocumentProject : public FakeOnlineProject, public CKadkitItem {
public:
    DocumentProject() { SetType(3); }

    CKadkitItem* GetDocumentItem() override { return this; }
    uint16_t GetPanelModelID() const override { return modelID; }
    uint32_t GetProjectStamp() const override { return stamp; }
    QString GetMirrorRoot() const override { return mirrorRoot; }
    void SetDocumentIdentity(uint16_t model, uint32_t address, uint32_t projectStamp) override
    {
        modelID = model;
        panelAddress = address;
        stamp = projectStamp;
    }
    // One override serves both bases: the item's serialisation calls the record.
    void OnSerialize(CKadArchive& ar) override { COnlineProject::OnSerialize(ar); }

    uint16_t modelID = 0;
    uint32_t stamp = 0;
    QString mirrorRoot;
};

// Overwrites a field of the named entry's local header (at localAt) and of
// its central-directory header (at centralAt) in the zip a document holds;
// the number of headers changed.
inline int PatchEntryHeaders(QByteArray& document, const QByteArray& name, qsizetype localAt,
                             qsizetype centralAt, const QByteArray& value)
{
    int patched = 0;
    for (const auto& [head, nameAt, fieldAt] :
         {std::tuple{QByteArray("PK\x03\x04"), 30, localAt},
          std::tuple{QByteArray("PK\x01\x02"), 46, centralAt}}) {
        for (qsizetype at = document.indexOf(head); at >= 0; at = document.indexOf(head, at + 1)) {
            if (document.mid(at + nameAt, name.size()) == name) {
                document.replace(at + fieldAt, value.size(), value);
                ++patched;
            }
        }
    }
    return patched;
}

// Answers the document's file dialogs from a list; an empty answer cancels.
class AnsweredProjectFile : public CProjectFile {
public:
    explicit AnsweredProjectFile(std::deque<QString>& answers) : m_answers(answers) {}

protected:
    QString RunFileDialog(int, const QString&, const QString&, const QString&) override
    {
        if (m_answers.empty())
            return {};
        QString answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

private:
    std::deque<QString>& m_answers;
};
