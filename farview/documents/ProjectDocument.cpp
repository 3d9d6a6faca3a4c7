/*
 * Writes and reads project documents: a fixed head, then the project's item, whose own
 * serialisation runs the online project's record. That record leaves its outcome in the project,
 * so both directions clear it before Serialize and translate it with FromRecord afterwards. Read
 * checks the head before it touches the item.
 */
#include "farview/documents/ProjectDocument.h"

#include "farview/session/OnlineProject.h"
#include "kadkit/KadArchive.h"
#include "kadkit/KadkitItem.h"
#include "platform/DebugLog.h"

namespace {

CProjectDocument::Result Fail(CProjectDocument::Result result, const QString& why)
{
    platform::DebugLog(QStringLiteral("project document: ") + why);
    return result;
}

// What the record's outcome means for the document as a whole.
CProjectDocument::Result FromRecord(CProjectRecord::Result record)
{
    switch (record) {
    case CProjectRecord::ok:
        return CProjectDocument::ok;
    case CProjectRecord::newerVersion:
        return CProjectDocument::newerVersion;
    case CProjectRecord::tooShort:
        return CProjectDocument::tooShort;
    case CProjectRecord::badArchive:
        return CProjectDocument::damagedEntry;
    case CProjectRecord::tooLarge:
        return CProjectDocument::tooLarge;
    // Serialize can finish without the record having run, which would leave a document without its
    // project, so this counts as a failure.
    case CProjectRecord::notRun:
        return Fail(CProjectDocument::recordFailed, QStringLiteral("the item did not call the online project's record"));
    default:
        return CProjectDocument::recordFailed;
    }
}

QByteArray SignatureBytes(const CProjectDocument::Signature& signature)
{
    return QByteArray(reinterpret_cast<const char*>(signature.data()), static_cast<qsizetype>(signature.size()));
}

}  // namespace

CProjectDocument::Result CProjectDocument::Write(COnlineProject& project, QIODevice& out,
                                                 const Signature& signature, uint32_t version)
{
    CKadkitItem* item = project.GetDocumentItem();
    if (!item)
        return Fail(noItem, QStringLiteral("the online project has no document item"));
    CKadArchive ar(&out);
    ar.WriteBytes(SignatureBytes(signature));
    ar.WriteU32(version);
    project.ClearRecordResult();
    item->Serialize(ar);
    item->PostSerialize();
    // Flush comes before the record's result is considered, so a device that fails to take the
    // data is reported even if the record succeeded.
    if (!ar.Flush())
        return Fail(recordFailed, QStringLiteral("the document cannot be written"));
    return FromRecord(project.GetRecordResult());
}

CProjectDocument::Result CProjectDocument::Read(const QByteArray& bytes, COnlineProject& project,
                                                const Signature& signature, uint32_t version)
{
    const QByteArray mark = SignatureBytes(signature);
    // A file that holds only the start of the signature is a document cut short.
    if (bytes.size() < mark.size() && mark.startsWith(bytes))
        return Fail(tooShort, QStringLiteral("the document ends inside its signature"));
    CKadArchive ar(bytes);
    const QByteArray head = ar.ReadBytes(signature.size());
    if (!ar.IsOk() || head != mark)
        return Fail(badSignature, QStringLiteral("the signature does not match"));
    const uint32_t stored = ar.ReadU32();
    if (!ar.IsOk())
        return Fail(tooShort, QStringLiteral("no container version"));
    // Equal and older versions pass: with 0x10000 as the limit, 0x10001 is the first one refused.
    if (stored > version)
        return Fail(newerVersion, QStringLiteral("container version %1 is newer than %2").arg(stored).arg(version));
    CKadkitItem* item = project.GetDocumentItem();
    if (!item)
        return Fail(noItem, QStringLiteral("the online project has no document item"));

    // Serialize overwrites the item while it reads, so its state is kept for a failure halfway
    // through.
    CKadkitItem saved;
    saved = item;
    project.ClearRecordResult();
    item->Serialize(ar);
    // An archive error takes precedence over whatever the record reported.
    Result result = ar.IsOk() ? FromRecord(project.GetRecordResult()) : tooShort;
    if (result == ok)
        item->SetModifiedFlag(0);
    else
        *item = &saved;
    // Called after the item is settled, so the hook sees either the loaded state or the restored
    // one.
    item->PostSerialize();
    return result;
}
