/*
 * Loads a Qt binary resource file under a root of its own and turns its JSON tables and picture
 * files into strings, menus, toolbars, dialog templates and images. Load must succeed first: it
 * registers the file, decodes the string table at once and keeps the other tables as JSON, which
 * the getters decode on every call. Table getters give empty results for missing entries, so
 * callers can ask for any number. The mapped root is the state they share: it builds the resource
 * paths and tells whether a bundle is held.
 */
#include "farview/shell/LanguageBundle.h"

#include "platform/DebugLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QResource>

#include <atomic>

namespace {
// Shared by all bundles of the process. Each load takes a new number, so two bundles held at once,
// both with a "strings.json", cannot hide each other's files.
std::atomic<int> g_nextRoot{1};

int IdOf(const QJsonValue& v, int fallback)
{
    return v.isDouble() ? v.toInt(fallback) : fallback;
}
}  // namespace

CommandPrompt SplitPrompt(const QString& text)
{
    // Only the first break divides: "Saves the file\nSave" gives the message "Saves the file" and
    // the tip "Save", and later breaks stay in the tip. Text without a break is all message.
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    if (nl < 0)
        return {text, {}};
    return {text.left(nl), text.mid(nl + 1)};
}

// The first match in template order wins. The pointer leads into controls and is valid only until
// that vector changes.
const DialogControl* DialogTemplate::Find(const std::function<bool(const DialogControl&)>& match) const
{
    for (const DialogControl& c : controls) {
        if (match(c))
            return &c;
    }
    return nullptr;
}

QString DialogTemplate::ControlText(int id) const
{
    const DialogControl* c = Find([id](const DialogControl& c) { return c.id == id; });
    return c ? c->text : QString();
}

// The id must not be 0: labelOf is 0 for a control that captions nothing, so 0 would match the
// first of those. UnitOf has the same rule.
QString DialogTemplate::LabelOf(int id) const
{
    const DialogControl* c = Find([id](const DialogControl& c) { return c.labelOf == id; });
    return c ? c->text : QString();
}

QString DialogTemplate::UnitOf(int id) const
{
    const DialogControl* c = Find([id](const DialogControl& c) { return c.unitOf == id; });
    return c ? c->text : QString();
}

bool DialogTemplate::HasControl(int id) const
{
    return Find([id](const DialogControl& c) { return c.id == id; }) != nullptr;
}

CLanguageBundle::CLanguageBundle() = default;

CLanguageBundle::~CLanguageBundle()
{
    Free();
}

void CLanguageBundle::Free()
{
    // Unregistering needs the same path and root that Load registered, so it comes before both are
    // cleared.
    if (!m_root.isEmpty())
        QResource::unregisterResource(m_path, m_root);
    m_path.clear();
    m_root.clear();
    m_strings.clear();
    m_menus = {};
    m_accelerators = {};
    m_toolbars = {};
    m_dialogs = {};
}

bool CLanguageBundle::Load(const QString& absolutePath)
{
    // The old bundle goes before the new path is checked, so a failed load leaves none held.
    Free();
    if (absolutePath.isEmpty() || !QDir::isAbsolutePath(absolutePath))
        return false;
    const QString root = QStringLiteral("/farviewtext-%1").arg(g_nextRoot.fetch_add(1));
    if (!QResource::registerResource(absolutePath, root))
        return false;
    // Set only after registration succeeded, since IsLoaded and Free judge by the root, and before
    // the first ReadTable, which builds its path from it.
    m_path = absolutePath;
    m_root = root;

    const QJsonObject strings = ReadTable(QStringLiteral("strings.json"));
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        // Keys are numbers written as text: "140" is stored under 140. A key such as "x1" or "-1",
        // or a value that is not text, is logged and skipped while the rest still load.
        bool ok = false;
        const uint32_t id = it.key().toUInt(&ok);
        if (ok && it.value().isString())
            m_strings[id] = it.value().toString();
        else
            platform::DebugLog(QStringLiteral("language bundle %1: string entry '%2' refused").arg(m_path, it.key()));
    }
    // A missing or unreadable table is left empty and does not fail the load.
    m_menus = ReadTable(QStringLiteral("menus.json"));
    m_accelerators = ReadTable(QStringLiteral("accelerators.json"));
    m_toolbars = ReadTable(QStringLiteral("toolbars.json"));
    m_dialogs = ReadTable(QStringLiteral("dialogs.json"));
    return true;
}

QString CLanguageBundle::ResourcePath(const QString& name) const
{
    return QLatin1Char(':') + m_root + QLatin1Char('/') + name;
}

QJsonObject CLanguageBundle::ReadTable(const QString& name) const
{
    QFile file(ResourcePath(name));
    if (!file.exists())
        return {};  // a bundle need not hold every kind of resource
    if (!file.open(QIODevice::ReadOnly)) {
        platform::DebugLog(QStringLiteral("language bundle %1: cannot read %2").arg(m_path, name));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON with an array at the top is refused too, as the lookups need an object keyed by
    // number.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        platform::DebugLog(QStringLiteral("language bundle %1: %2 is not a table (%3)")
                               .arg(m_path, name, error.errorString()));
        return {};
    }
    return doc.object();
}

QString CLanguageBundle::LoadString(uint32_t id) const
{
    const auto it = m_strings.find(id);
    return it == m_strings.end() ? QString() : it->second;
}

std::vector<MenuPopup> CLanguageBundle::Menu(int id) const
{
    std::vector<MenuPopup> menu;
    // An unknown id yields an empty array here, so the menu comes back without popups.
    for (const QJsonValue& p : m_menus.value(QString::number(id)).toArray()) {
        const QJsonObject popupObj = p.toObject();
        MenuPopup popup;
        popup.text = popupObj.value(QStringLiteral("text")).toString();
        for (const QJsonValue& i : popupObj.value(QStringLiteral("items")).toArray()) {
            const QJsonObject itemObj = i.toObject();
            MenuItem item;
            // A separator keeps the default id 0. An item whose id is missing or not a number also
            // ends up with 0 and then counts as a separator, though it keeps its text.
            if (!itemObj.value(QStringLiteral("separator")).toBool()) {
                item.id = IdOf(itemObj.value(QStringLiteral("id")), 0);
                item.text = itemObj.value(QStringLiteral("text")).toString();
            }
            popup.items.push_back(item);
        }
        menu.push_back(popup);
    }
    return menu;
}

std::vector<Accelerator> CLanguageBundle::Accelerators(int id) const
{
    std::vector<Accelerator> table;
    for (const QJsonValue& a : m_accelerators.value(QString::number(id)).toArray()) {
        const QJsonObject obj = a.toObject();
        table.push_back({obj.value(QStringLiteral("key")).toString(), IdOf(obj.value(QStringLiteral("id")), 0)});
    }
    return table;
}

std::optional<ToolbarTemplate> CLanguageBundle::Toolbar(int id) const
{
    const QJsonValue v = m_toolbars.value(QString::number(id));
    // Lets the caller tell a toolbar that is not in the bundle from one that has no buttons.
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject obj = v.toObject();
    ToolbarTemplate bar;
    for (const QJsonValue& b : obj.value(QStringLiteral("buttons")).toArray())
        bar.buttons.push_back(IdOf(b, 0));
    bar.bitmap = IdOf(obj.value(QStringLiteral("bitmap")), 0);
    bar.hotBitmap = IdOf(obj.value(QStringLiteral("hotBitmap")), 0);
    return bar;
}

std::optional<DialogTemplate> CLanguageBundle::Dialog(int id) const
{
    const QJsonValue v = m_dialogs.value(QString::number(id));
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject obj = v.toObject();
    DialogTemplate dlg;
    dlg.title = obj.value(QStringLiteral("title")).toString();
    for (const QJsonValue& c : obj.value(QStringLiteral("controls")).toArray()) {
        const QJsonObject ctl = c.toObject();
        DialogControl control;
        // The fallback is -1, not 0, so a control without an id becomes a plain label.
        control.id = IdOf(ctl.value(QStringLiteral("id")), -1);
        control.kind = ctl.value(QStringLiteral("kind")).toString();
        control.text = ctl.value(QStringLiteral("text")).toString();
        control.labelOf = IdOf(ctl.value(QStringLiteral("labelOf")), 0);
        control.unitOf = IdOf(ctl.value(QStringLiteral("unitOf")), 0);
        dlg.controls.push_back(control);
    }
    return dlg;
}

QImage CLanguageBundle::Image(const char* kind, int id) const
{
    // Without a root the path would start at ":/" and could find a picture outside any bundle.
    if (!IsLoaded())
        return {};
    // A drawing stands where no pixel picture does, at the size it names.
    const QString base = ResourcePath(QStringLiteral("%1/%2").arg(QLatin1String(kind)).arg(id));
    // For bitmap 128 under root "/farviewtext-1" this tries ":/farviewtext-1/bitmaps/128.png"
    // first, then the same name with ".svg". With neither there, the image is null.
    const QString png = base + QStringLiteral(".png");
    return QImage(QFile::exists(png) ? png : base + QStringLiteral(".svg"));
}

QImage CLanguageBundle::Bitmap(int id) const
{
    return Image("bitmaps", id);
}

QIcon CLanguageBundle::Icon(int id) const
{
    QIcon icon;
    if (!IsLoaded())
        return icon;
    // Pixel pictures of fixed sizes, or one drawing for every size.
    QDirIterator it(ResourcePath(QStringLiteral("icons/%1").arg(id)), {QStringLiteral("*.png"), QStringLiteral("*.svg")},
                    QDir::Files);
    // Every file in the icon's own folder joins the one QIcon, which picks the fitting size when
    // drawn; without such a folder the icon stays null.
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}

QImage CLanguageBundle::Cursor(int id) const
{
    return Image("cursors", id);
}

QByteArray CLanguageBundle::Picture(int id) const
{
    if (!IsLoaded())
        return {};
    QFile file(ResourcePath(QStringLiteral("gif/%1.gif").arg(id)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
