#pragma once

// What the project round-trip fuzzer does with one input: it builds a mirror
// from the bytes (folders and files on the flash disk and on storages beside
// it, named as a panel's file system allows, and sparse files past the bound
// where asked), saves it through the document writer, opens the bytes into a
// fresh mirror, and aborts on any break of the document's promise:
// - the save is refused exactly when the flash disk holds more than a
//   document's flash disk may unpack to; any other save succeeds;
// - a document that was saved opens;
// - the identity, the item's name and the flash disk come back byte for byte;
// - the storages come back, but for the files the save named as left out,
//   each of which would have taken them past what a document keeps;
// - the save leaves the mirror as it was, and the open leaves nothing but
//   the mirror.
// The fuzz target calls it, and the farview tests replay every kept input
// through it.
//
// The input, read a byte at a time (what runs out reads as 0):
//   the panel model ID (2 bytes), the address (4), the project stamp (4),
//   the item's name (a length byte, then one byte a character);
//   then steps until the input ends, each a kind byte:
//     0, 1  a folder: its parent, its name
//     2, 3  a file: its parent, its name, its length (2 bytes, up to 4096)
//           and that many bytes of content (as many as are left)
//     4     an empty file: its parent, its name
//     5     a storage beside the flash disk: its name
//     6     a sparse file past the bound: its parent, its name, how far past
//           the bound it ends (2 bytes); it is never read, as a save leaves
//           it out unread
//     7     as 2
//   A parent is a byte that picks one of the folders made so far, the flash
//   disk first; a name is a length byte (1 to 12 characters) and one byte a
//   character, from an alphabet a panel allows (letters of both cases, some
//   of them beyond ASCII, digits, spaces and punctuation but no separator,
//   wildcard, quote, colon or bar). A name that would end in a space or a
//   dot gets a letter after it, and a name that another entry of the same
//   folder has but for letter case (the panel's file system ignores case),
//   or a storage named like the flash disk, is passed over.

#include "fuzz/DocumentFuzzDriver.h"
#include "farview/documents/ProjectDocument.h"
#include "farview/documents/ProjectRecord.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteReader.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace roundtripfuzz {

// The characters of names, as the input picks them by index.
inline const QString& Alphabet()
{
    static const QString alphabet = QStringLiteral(
                                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
                                        "6789 .-_()[]{}!#$%&'+,;=@^`~") +
                                    QString::fromUtf8("éÉüÜñÑøØ日本語");
    return alphabet;
}

enum Kind : uint8_t { folder = 0, file = 2, emptyFile = 4, storage = 5, sparse = 6 };

constexpr int kMaxSteps = 48;
constexpr int kMaxDepth = 8;
constexpr int kMaxNameLength = 12;
constexpr int kMaxFileBytes = 4096;

[[noreturn]] inline void Broken(const char* promise, const QString& detail = QString())
{
    std::fprintf(stderr, "project round trip: %s %s\n", promise, qPrintable(detail));
    std::abort();
}

// Writes inputs in the form the driver reads, for the tests' seeds.
class Input {
public:
    Input(uint16_t model, uint32_t address, uint32_t stamp, const QString& name)
    {
        U16(model);
        U32(address);
        U32(stamp);
        bytes += char(name.size());
        for (const QChar c : name)
            bytes += char(Alphabet().indexOf(c));
    }
    // Parents index the folders made so far: 0 is the flash disk.
    Input& Folder(uint8_t parent, const QString& name) { return Step(folder, parent, name); }
    Input& File(uint8_t parent, const QString& name, const QByteArray& content)
    {
        Step(file, parent, name);
        U16(static_cast<uint16_t>(content.size()));
        bytes += content;
        return *this;
    }
    Input& EmptyFile(uint8_t parent, const QString& name) { return Step(emptyFile, parent, name); }
    Input& Storage(const QString& name)
    {
        bytes += char(storage);
        Text(name);
        return *this;
    }
    Input& Sparse(uint8_t parent, const QString& name, uint16_t past)
    {
        Step(sparse, parent, name);
        U16(past);
        return *this;
    }
    const QByteArray& Bytes() const { return bytes; }

private:
    Input& Step(Kind kind, uint8_t parent, const QString& name)
    {
        bytes += char(kind);
        bytes += char(parent);
        Text(name);
        return *this;
    }
    void U16(uint16_t v)
    {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v & 0xFFFF));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Text(const QString& text)
    {
        if (text.isEmpty() || text.size() > kMaxNameLength)
            Broken("a name an input cannot hold:", text);
        bytes += char(text.size() - 1);
        for (const QChar c : text)
            bytes += char(Alphabet().indexOf(c));
    }
    QByteArray bytes;
};

// What one input came to, for the tests.
struct Outcome {
    bool refused = false;  // the save was refused: the flash disk passes the bound
    int files = 0;         // files made in the mirror
    int leftOut = 0;       // files of the storages the save left out
};

// One entry of the mirror the input made, by its path below the root.
struct Entry {
    bool folder = false;
    QByteArray content;
    qint64 sparseSize = -1;  // a sparse file's size; -1: content holds it
    qint64 Size() const { return sparseSize >= 0 ? sparseSize : content.size(); }
};
using Tree = std::map<QString, Entry>;

// Every folder and file below root, with its bytes; a file larger than
// any the input writes (a sparse one) by its size alone, never read.
inline Tree TreeBelow(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        Entry entry;
        entry.folder = it.fileInfo().isDir();
        if (!entry.folder && it.fileInfo().size() > kMaxFileBytes) {
            entry.sparseSize = it.fileInfo().size();
        } else if (!entry.folder) {
            QFile file(path);
            entry.content =
                file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
        tree[QDir(root).relativeFilePath(path)] = entry;
    }
    return tree;
}

// The mirror an input describes, made on disk below root.
class MirrorBuilder {
public:
    MirrorBuilder(platform::ByteReader& in, const QString& root) : m_in(in), m_root(root)
    {
        Add(QStringLiteral("FlashDisk"), Entry{true, {}, -1});
        m_folders.push_back({QStringLiteral("FlashDisk"), 1});
    }

    void Build()
    {
        for (int step = 0; step < kMaxSteps && !m_in.AtEnd(); ++step) {
            const uint8_t kind = m_in.ReadU8() % 8;
            if (kind == storage) {
                const QString name = Name();
                if (name.compare(QStringLiteral("FlashDisk"), Qt::CaseInsensitive) != 0 &&
                    Add(name, Entry{true, {}, -1}))
                    m_folders.push_back({name, 1});
                continue;
            }
            const Folder parent = m_folders[m_in.ReadU8() % m_folders.size()];
            const QString path = parent.path + QLatin1Char('/') + Name();
            if (kind == folder || kind == folder + 1) {
                if (Add(path, Entry{true, {}, -1}) && parent.depth < kMaxDepth)
                    m_folders.push_back({path, parent.depth + 1});
            } else if (kind == emptyFile) {
                Add(path, Entry{});
            } else if (kind == sparse) {
                // Past the bound of either part: a save leaves it out unread.
                const uint64_t bound = path.startsWith(QStringLiteral("FlashDisk/"))
                                           ? CStorageManager::kLargestFlashBytes
                                           : CProjectRecord::kStorageBytes;
                Add(path, Entry{false, {}, qint64(bound) + 1 + m_in.ReadU16()});
            } else {
                const size_t length =
                    std::min<size_t>(m_in.ReadU16() % (kMaxFileBytes + 1), m_in.Remaining());
                Entry entry;
                if (length > 0) {
                    const std::span<const uint8_t> bytes = m_in.Take(length);
                    entry.content = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                               qsizetype(bytes.size()));
                }
                Add(path, entry);
            }
        }
    }

    const Tree& Made() const { return m_tree; }

private:
    QString Name()
    {
        const int length = m_in.ReadU8() % kMaxNameLength + 1;
        QString name;
        for (int i = 0; i < length; ++i)
            name += Alphabet()[m_in.ReadU8() % Alphabet().size()];
        if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
            name += QLatin1Char('x');
        return name;
    }

    // Makes the entry on disk unless its folder holds its name but for case.
    bool Add(const QString& path, const Entry& entry)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : path.left(slash);
        const QString name = path.mid(slash + 1);
        QStringList& siblings = m_children[parent];
        for (const QString& sibling : siblings) {
            if (sibling.compare(name, Qt::CaseInsensitive) == 0)
                return false;
        }
        const QString local = m_root + QLatin1Char('/') + path;
        bool made = false;
        if (entry.folder) {
            made = QDir().mkpath(local);
        } else {
            QFile file(local);
            made = file.open(QIODevice::WriteOnly) &&
                   (entry.sparseSize >= 0 ? file.resize(entry.sparseSize)
                                          : file.write(entry.content) == entry.content.size());
        }
        if (!made)
            Broken("the mirror cannot be made:", local);
        siblings << name;
        m_tree[path] = entry;
        return true;
    }

    struct Folder {
        QString path;
        int depth;
    };
    platform::ByteReader& m_in;
    QString m_root;
    std::vector<Folder> m_folders;
    std::map<QString, QStringList> m_children;
    Tree m_tree;
};

inline bool SameTree(const Tree& a, const Tree& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || x->second.folder != y->second.folder ||
            x->second.content != y->second.content || x->second.sparseSize != y->second.sparseSize)
            return false;
    }
    return true;
}

inline Outcome SaveAndOpen(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString sourceRoot = dir.filePath(QStringLiteral("saved"));
    const QString targetRoot = dir.filePath(QStringLiteral("opened"));
    QDir(sourceRoot).removeRecursively();
    QDir(targetRoot).removeRecursively();
    QDir().mkpath(sourceRoot);
    QDir().mkpath(targetRoot);

    platform::ByteReader in(data, size);
    documentfuzz::FuzzProject source;
    source.root = sourceRoot;
    source.model = in.ReadU16();
    source.address = in.ReadU32();
    source.stamp = in.ReadU32();
    QString name;
    for (int i = 0, length = in.ReadU8(); i < length && !in.AtEnd(); ++i)
        name += Alphabet()[in.ReadU8() % Alphabet().size()];
    source.SetName(name);
    MirrorBuilder builder(in, sourceRoot);
    builder.Build();
    const Tree& made = builder.Made();

    Outcome outcome;
    qint64 flashBytes = 0;
    for (const auto& [path, entry] : made) {
        outcome.files += entry.folder ? 0 : 1;
        if (!entry.folder && path.startsWith(QStringLiteral("FlashDisk/")))
            flashBytes += entry.Size();
    }

    QBuffer document;
    document.open(QIODevice::WriteOnly);
    const CProjectDocument::Result saved = CProjectDocument::Write(source, document);
    if (!SameTree(TreeBelow(sourceRoot), made))
        Broken("the save changed the mirror");
    outcome.refused = flashBytes > qint64(CStorageManager::kLargestFlashBytes);
    if (outcome.refused) {
        if (saved != CProjectDocument::tooLarge || source.GetRecordFlashDiskLeftOut().isEmpty())
            Broken("a flash disk past the bound was saved");
        return outcome;
    }
    if (saved != CProjectDocument::ok)
        Broken("a save within the bounds failed:", QString::number(int(saved)));

    documentfuzz::FuzzProject target;
    target.root = targetRoot;
    if (CProjectDocument::Read(document.data(), target) != CProjectDocument::ok)
        Broken("the saved document does not open");
    if (target.model != source.model || target.address != source.address ||
        target.stamp != source.stamp || target.GetName() != source.GetName())
        Broken("the identity did not come back");
    if (target.GetRecordStorages().AnyLeftOut())
        Broken("the open left storages out");

    // What should have come back: all the save did not name as left out.
    Tree expected;
    qint64 keptStorageBytes = 0;
    QStringList leftOut = source.GetRecordStorages().leftOut;
    outcome.leftOut = int(leftOut.size());
    for (const auto& [path, entry] : made) {
        const QString zipName = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (leftOut.removeOne(zipName)) {
            if (entry.folder || path.startsWith(QStringLiteral("FlashDisk/")))
                Broken("the save left out what is no file of the storages:", path);
            continue;
        }
        if (entry.sparseSize >= 0)
            Broken("a file past the bound was kept:", path);
        if (!entry.folder && !path.startsWith(QStringLiteral("FlashDisk/")))
            keptStorageBytes += entry.Size();
        expected[path] = entry;
    }
    if (!leftOut.isEmpty())
        Broken("the save named a file that is not in the mirror:", leftOut.join(u','));
    // A file is left out only where it would take the storages past the bound.
    for (const QString& zipName : source.GetRecordStorages().leftOut) {
        const Entry& entry = made.at(QString(zipName).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (entry.Size() + keptStorageBytes <= qint64(CProjectRecord::kStorageBytes))
            Broken("a file that fits was left out:", zipName);
    }
    if (!SameTree(TreeBelow(targetRoot), expected))
        Broken("the mirror did not come back as it was saved");
    return outcome;
}

inline void SaveAndOpenCalmly(const uint8_t* data, size_t size) { SaveAndOpen(data, size); }

}  // namespace roundtripfuzz
