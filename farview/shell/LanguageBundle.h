#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// One entry of a menu popup; id 0 is a separator.
struct MenuItem {
    int id = 0;
    QString text;
    bool IsSeparator() const { return id == 0; }
};

struct MenuPopup {
    QString text;
    std::vector<MenuItem> items;
};

// A key of an accelerator table in the portable form of QKeySequence
// ("Ctrl+N", "Ctrl+Left") and the command it sends.
struct Accelerator {
    QString key;
    int command = 0;
};

// Buttons of a toolbar by command id, 0 for a separator.
struct ToolbarTemplate {
    std::vector<int> buttons;
    int bitmap = 0;
    int hotBitmap = 0;
};

// A control of a dialog template. Plain labels have id -1 and may name the
// control they caption (labelOf) or whose unit they show (unitOf).
struct DialogControl {
    int id = -1;
    QString kind;
    QString text;
    int labelOf = 0;
    int unitOf = 0;
};

struct DialogTemplate {
    QString title;
    std::vector<DialogControl> controls;

    // The text of control id; empty when the template has no such control.
    QString ControlText(int id) const;
    // The label that captions control id, and the unit text shown after it.
    QString LabelOf(int id) const;
    QString UnitOf(int id) const;
    bool HasControl(int id) const;

private:
    const DialogControl* Find(const std::function<bool(const DialogControl&)>& match) const;
};

// The text a template gives a control, else the fallback.
inline QString TextOf(const std::optional<DialogTemplate>& dialog, int id, const char* fallback)
{
    const QString text = dialog ? dialog->ControlText(id) : QString();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// A command prompt holds the status-bar text, a line break and the tooltip.
struct CommandPrompt {
    QString message;
    QString tip;
};
CommandPrompt SplitPrompt(const QString& text);

// One loaded language resource bundle: the string table by number, menus,
// accelerator tables, toolbars and dialog templates. A bundle is a Qt binary
// resource file, loaded by absolute path only.
class CLanguageBundle {
public:
    CLanguageBundle();
    virtual ~CLanguageBundle();
    CLanguageBundle(const CLanguageBundle&) = delete;
    CLanguageBundle& operator=(const CLanguageBundle&) = delete;

    // Frees the bundle held before, then loads the file at absolutePath.
    // A relative path is refused. Returns whether a bundle is now held.
    bool Load(const QString& absolutePath);
    void Free();
    bool IsLoaded() const { return !m_root.isEmpty(); }
    // Where the bundle is mapped in the resource tree (":/farviewtext-1"); ""
    // when none is loaded.
    QString ResourceRoot() const { return IsLoaded() ? QLatin1Char(':') + m_root : QString(); }
    QString Path() const { return m_path; }

    // The string with that number; empty when the table has none.
    QString LoadString(uint32_t id) const;
    CommandPrompt Prompt(uint32_t id) const { return SplitPrompt(LoadString(id)); }
    std::vector<MenuPopup> Menu(int id) const;
    std::vector<Accelerator> Accelerators(int id) const;
    std::optional<ToolbarTemplate> Toolbar(int id) const;
    std::optional<DialogTemplate> Dialog(int id) const;
    // Pictures: a bitmap (toolbar strips hold one 32-pixel image after the
    // other), an icon with all its sizes, a cursor image (hot spot top left)
    // and the bytes of an animated picture. Null or empty when missing.
    // Bitmaps and icons may be SVG drawings, which need Qt's SVG plugins.
    QImage Bitmap(int id) const;
    QIcon Icon(int id) const;
    QImage Cursor(int id) const;
    QByteArray Picture(int id) const;

private:
    QString ResourcePath(const QString& name) const;
    QImage Image(const char* kind, int id) const;
    QJsonObject ReadTable(const QString& name) const;

    QString m_path;
    QString m_root;  // where the bundle is mapped in the resource tree
    std::map<uint32_t, QString> m_strings;
    QJsonObject m_menus;
    QJsonObject m_accelerators;
    QJsonObject m_toolbars;
    QJsonObject m_dialogs;
};
