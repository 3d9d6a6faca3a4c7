/*
 * Numbers clipboard formats through one mutex-guarded name table, derives MIME types from those
 * names, and loads or frees the resource bundle. A format's number is its index plus 0xC000, so
 * names are appended and not removed; otherwise numbers already handed out would change meaning.
 * One format is registered during static initialisation, before any attach call.
 */
#include "kadkit/KadkitLibrary.h"

#include "kadkit/KadResourceUtil.h"

#include <mutex>
#include <vector>

namespace kadkit {

namespace {

constexpr uint16_t kFirstRegisteredFormat = 0xC000;

struct FormatRegistry {
    std::mutex lock;
    std::vector<QString> names;  // format kFirstRegisteredFormat + index
};

FormatRegistry& Formats()
{
    // Built on first use, so registrations made during static initialisation find a constructed
    // table.
    static FormatRegistry registry;
    return registry;
}

}  // namespace

uint16_t RegisterClipboardFormat(const QString& name)
{
    if (name.isEmpty())
        return 0;
    FormatRegistry& registry = Formats();
    std::lock_guard guard(registry.lock);
    for (size_t i = 0; i < registry.names.size(); ++i) {
        if (QString::compare(registry.names[i], name, Qt::CaseInsensitive) == 0)
            return uint16_t(kFirstRegisteredFormat + i);
    }
    // The last index is 0x3FFF (number 0xFFFF); with 0x4000 names stored, another would wrap the
    // 16-bit result.
    if (registry.names.size() > size_t(0xFFFF - kFirstRegisteredFormat))
        return 0;
    registry.names.push_back(name);
    return uint16_t(kFirstRegisteredFormat + registry.names.size() - 1);
}

QString ClipboardFormatName(uint32_t format)
{
    FormatRegistry& registry = Formats();
    std::lock_guard guard(registry.lock);
    // The lower bound is tested first because the unsigned subtraction would wrap for smaller
    // numbers.
    if (format < kFirstRegisteredFormat || size_t(format - kFirstRegisteredFormat) >= registry.names.size())
        return {};
    return registry.names[format - kFirstRegisteredFormat];
}

QString ClipboardFormatMime(uint32_t format)
{
    if (format == kClipText)
        return QStringLiteral("text/plain");
    if (format == kClipFileDrop)
        return QStringLiteral("text/uri-list");
    // "Farview common clipboard format" becomes "application/x-farview-common-clipboard-format".
    QString mime = ClipboardFormatName(format).toLower();
    if (mime.isEmpty())
        return {};
    mime.replace(QLatin1Char(' '), QLatin1Char('-'));
    return QStringLiteral("application/x-") + mime;
}

CKadResourceUtil& KadkitResources()
{
    static CKadResourceUtil loader;
    return loader;
}

void KadkitAttach()
{
    const QString name = QStringLiteral("KadkitRes.dll");
    if (!KadkitResources().LoadResource(nullptr, QStringLiteral("Farview 2.10"), name))
        KadkitResources().LoadResource(name);
}

void KadkitDetach()
{
    KadkitResources().UnloadResource();
}

}  // namespace kadkit

namespace {
const uint16_t g_kadClipFormat = kadkit::RegisterClipboardFormat(QStringLiteral("Farview common clipboard format"));
}  // namespace

uint16_t _GetKadClipFormat()
{
    return g_kadClipFormat;
}
