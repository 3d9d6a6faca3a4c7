/*
 * Turns the panel's two binary list answers into folder names and file records. Each parser reads
 * entries in order through a ByteReader and gathers them in a local vector, which joins the
 * caller's list only once the reader is still good after the last entry. Malformed lengths
 * therefore fail the whole answer, while an unacceptable file name costs just its own entry.
 */
#include "farview/session/PanelLists.h"

#include "include/LinkMethods.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"


#include <algorithm>
#include <iterator>
#include <span>

namespace {

void Log(const QString& line) { platform::DebugLog(QStringLiteral("link client: ") + line); }

}  // namespace

bool ParsePanelFolderList(const uint8_t* data, size_t size, std::vector<QString>& folders)
{
    platform::ByteReader reader(data, size);
    const uint8_t count = reader.ReadU8();
    std::vector<QString> parsed;
    for (uint8_t i = 0; i < count && reader.Ok(); ++i) {
        const uint8_t bytes = reader.ReadU8();
        // UTF-16 units take two bytes each, so 6 bytes give 3 units and 7 cannot be text. Failing
        // the reader makes the check after the loop drop the names already parsed.
        if (bytes % 2) {
            reader.Fail();
            break;
        }
        parsed.push_back(reader.ReadUtf16(bytes / 2));
    }
    if (!reader.Ok()) {
        Log(QStringLiteral("folder list ends inside an entry"));
        return false;
    }
    folders.insert(folders.end(), parsed.begin(), parsed.end());
    return true;
}

bool ParsePanelFileList(const QString& folder, const uint8_t* data, size_t size, std::vector<CFileInfo>& files,
                        int* refused)
{
    platform::ByteReader reader(data, size);
    const uint16_t count = reader.ReadU16();
    std::vector<CFileInfo> parsed;
    int skipped = 0;
    for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
        const uint16_t nameBytes = reader.ReadU16();
        const uint32_t attributes = reader.ReadU32();
        const uint32_t fileSize = reader.ReadU32();
        if (nameBytes % 2) {
            Log(QStringLiteral("file name of %1 bytes refused").arg(nameBytes));
            reader.Fail();
            break;
        }
        // The name is taken even for a directory entry, since the next entry starts right after
        // it.
        const std::span<const uint8_t> bytes = reader.Take(nameBytes);
        if (!reader.Ok() || (attributes & LINK_FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const qsizetype units = nameBytes / 2;
        // One name the panel should not have costs that file, not the list.
        if (units > kMaxPanelFileName) {
            Log(QStringLiteral("file name of %1 characters in %2 is too long; skipped").arg(units).arg(folder));
            ++skipped;
            continue;
        }
        // The path is put down once, the folder and then the name read into
        // it: a list may hold thousands of names.
        QString path(folder.size() + units, Qt::Uninitialized);
        QChar* to = path.data();
        std::copy_n(folder.constData(), folder.size(), to);
        // Units arrive low byte first: bytes 0x41 0x30 become 0x3041.
        for (qsizetype u = 0; u < units; ++u)
            to[folder.size() + u] = QChar(uint16_t(bytes[size_t(2 * u)] | bytes[size_t(2 * u + 1)] << 8));
        const QStringView name = QStringView(path).sliced(folder.size());
        // Names become local paths under the mirror: every component must
        // stay inside the folder. Looked at in place.
        bool inside = !name.isEmpty();
        // The <= lets a closing backslash be seen: in "a\" the cut is at 1, from becomes 2, the
        // name's size, and the empty last part is tested. For "a\b" from ends at 4 and the loop
        // stops.
        for (qsizetype from = 0; inside && from <= name.size();) {
            qsizetype cut = name.indexOf(u'\\', from);
            if (cut < 0)
                cut = name.size();
            // An empty part (a doubled or closing backslash) is refused too.
            inside = platform::IsSinglePathComponent(name.sliced(from, cut - from));
            from = cut + 1;
        }
        if (!inside) {
            Log(QStringLiteral("file name \"%1\" leaves its folder; skipped").arg(name));
            ++skipped;
            continue;
        }
        // The name view points into path, so path may be moved only after the last use of name. No
        // separator was put between folder and name.
        parsed.emplace_back(std::move(path), fileSize);
    }
    if (!reader.Ok()) {
        Log(QStringLiteral("file list ends inside an entry"));
        return false;
    }
    files.insert(files.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
    // Adds to the caller's count instead of setting it, so one counter can run over several
    // folders; a failed list leaves it untouched.
    if (refused)
        *refused += skipped;
    return true;
}
