#pragma once

#include "farview/documents/ProjectDocument.h"

#include <QString>

#include <cstdint>
#include <memory>

class COnlineProject;
class QFile;

// The project document of the online project: the document's path, the file
// dialogs, saving (with numbered backups) and opening, and the messages of
// both. The bytes are CProjectDocument's.
//
// Saving writes a temporary beside the document and renames it over the
// document, so a failed save leaves the previous document whole. A document
// that could only be opened for reading, or that opened without part of
// what it holds, is saved under a new name. No handle is held between
// operations, but for the file of a document that opened without part of
// what it holds: it stays open while the helper lives, so that a save that
// would replace it asks first, by whatever name it reaches the file.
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
    // without part of what it holds, until it is saved: Save then asks for a
    // new name, so that the document is never saved over with less without a
    // question.
    bool IsMustSaveAs() const { return m_mustSaveAs; }

    // The open (open non-zero) or save dialog in initialFolder, else in the
    // folder last chosen ("Path" / "LastestOpenPath"), which a choice updates.
    // The chosen full path, or empty.
    QString FileDialog(int open, const QString& extension, const QString& initialFolder);

    // Saves the document, asking for a path when there is none yet, when
    // saveAs is set or when IsMustSaveAs. Keeps up to backups earlier
    // versions beside it (".bk0" the newest). The saved full path, or empty
    // (cancelled or failed; message 106 for a failure). A save that would
    // replace the file of a document that opened without part of what it
    // holds asks first, whose default answer keeps that file (see Open).
    // Files of the
    // storages that a document cannot keep are named in a message after the
    // save, the first ten in its text and every one in its details.
    QString Save(bool saveAs, int backups);

    // Opens the document at path (the open dialog when empty) into the online
    // project. The opened full path, or empty after a message (101, 105, 107,
    // 108, with what is wrong with the document) or a cancel. A document
    // whose storages beside the flash disk cannot be read opens without
    // them, after a message that names them and says why; a damaged file
    // among them costs only itself. Such a document is then saved only under
    // a new name, or over its file after a question that says what it loses:
    // the file is known as the one opened (not by its path), so the question
    // comes under any name that reaches it (a link, another spelling of the
    // path, the name it was renamed to), also after saves under other names,
    // until the file is saved over or gone.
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
    // Whether a save onto target would replace the fuller file.
    bool IsFullerFile(const QString& target);
    void ForgetFullerFile();

    COnlineProject* m_project = nullptr;
    QString m_filterFormat;
    QString m_extension;
    CProjectDocument::Signature m_signature{};
    uint32_t m_version = 0;
    QString m_path;
    bool m_mustSaveAs = false;
    // The file that the document opened from without part of what it holds
    // (the fuller file), held open as it was read: its identity (device and
    // inode) cannot pass to another file while it is held. Null when the
    // document opened whole, or the file was saved over or is gone.
    std::unique_ptr<QFile> m_fuller;
    // What the open left out of the fuller file, as a sentence names it
    // ("the storages kept beside its flash disk").
    QString m_openedWithout;
};
