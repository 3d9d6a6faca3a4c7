#pragma once

#include "farview/documents/ProjectDocument.h"

#include <QString>

#include <cstdint>

class COnlineProject;

// The project document of the online project: the document's path, the file
// dialogs, saving (with numbered backups) and opening, and the messages of
// both. The bytes are CProjectDocument's.
//
// Saving writes a temporary beside the document and renames it over the
// document, so a failed save leaves the previous document whole. No handle
// is held between operations; a document that could only be opened for
// reading, or that opened without part of what it holds, is saved under a
// new name.
class CProjectFile {
public:
    static constexpr char kFilterFormat[] = "Farview project files (*.%s)|*.%s|All files (*.*)|*.*||";
    static constexpr char kExtension[] = "xrt";

    CProjectFile();
    virtual ~CProjectFile();
    CProjectFile(const CProjectFile&) = delete;
    CProjectFile& operator=(const CProjectFile&) = delete;

    void SetUp(COnlineProject* project, const QString& filterFormat, const QString& extension,
               const CProjectDocument::Signature& signature, uint32_t version);

    // The document's full path; empty while no document is open.
    QString GetPath() const { return m_path; }
    // Set when the document could only be opened for reading, or opened
    // without part of what it holds: Save then asks for a new name, so that
    // the document is never saved over with less without a question.
    bool IsMustSaveAs() const { return m_mustSaveAs || !m_openedWithout.isEmpty(); }

    // The open (open non-zero) or save dialog in initialFolder, else in the
    // folder last chosen ("Path" / "LastestOpenPath"), which a choice updates.
    // The chosen full path, or empty.
    QString FileDialog(int open, const QString& extension, const QString& initialFolder);

    // Saves the document, asking for a path when there is none yet, when
    // saveAs is set or when IsMustSaveAs. Keeps up to backups earlier
    // versions beside it (".bk0" the newest). The saved full path, or empty
    // (cancelled or failed; message 106 for a failure). Files of the
    // storages that a document cannot keep are named in a message after the
    // save, the first ten in its text and every one in its details.
    QString Save(bool saveAs, int backups);

    // Opens the document at path (the open dialog when empty) into the online
    // project. The opened full path, or empty after a message (101, 105, 107,
    // 108, with what is wrong with the document) or a cancel. A document
    // whose storages beside the flash disk cannot be read opens without
    // them, after a message that names them and says why; a damaged file
    // among them costs only itself. Such a document is then saved only under
    // a new name, or over itself after a question that says what it loses.
    QString Open(const QString& path);

    // Copies the document over "<folder>/<name>.bk<k>": bk(k-1) moves to bk(k)
    // for k from count-1 down to 1, then the document becomes bk0. Failures
    // are ignored.
    static void MakeBackups(const QString& path, int count);

protected:
    // The file chooser; tests answer it.
    virtual QString RunFileDialog(int open, const QString& extension, const QString& filter,
                                  const QString& initialFolder);

private:
    // The message for a document that did not open: which document, and
    // what is wrong with it.
    QString WhyNotOpened(CProjectDocument::Result result, const QString& path, qint64 size) const;

    COnlineProject* m_project = nullptr;
    QString m_filterFormat;
    QString m_extension;
    CProjectDocument::Signature m_signature{};
    uint32_t m_version = 0;
    QString m_path;
    bool m_mustSaveAs = false;
    // What the open left out of the document at m_path, as a sentence names
    // it ("the storages kept beside its flash disk"); empty when it opened
    // whole or was saved since.
    QString m_openedWithout;
};
