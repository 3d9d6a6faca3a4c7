/*
 * Maps a frame command's number to a QIcon through one constant table. Both public functions look
 * up the command's row with Find. CommandIcon asks the desktop theme first and passes
 * OwnCommandIcon's result as the fallback, so a theme without the icon still leaves the drawing
 * from the resources. Nothing is cached: each call searches the table and builds its icon again.
 */
#include "farview/shell/CommandIcons.h"

#include "farview/shell/MainFrame.h"

#include <iterator>

namespace {
struct CommandPicture {
    int id;
    const char* themeName;  // a standard icon name, or null where none fits
    const char* file;       // the drawing in the program's resources
};

// Every row must name a drawing: file goes into the resource path without a null test, while
// themeName may be null and is tested in CommandIcon. Find returns the first match, so a second
// row for the same id would have no effect.
constexpr CommandPicture kPictures[] = {
    {CMainFrame::ID_NEW_CONNECTION, "network-wired", "new-connection"},
    {CMainFrame::ID_SAVE, "document-save", "save"},
    {CMainFrame::ID_SAVE_AS, "document-save-as", "save-as"},
    {CMainFrame::ID_SYNC_MODE, nullptr, "sync-mode"},
    {CMainFrame::ID_ASYNC_MODE, nullptr, "async-mode"},
    {CMainFrame::ID_REQUEST_AUTHORITY, nullptr, "request-authority"},
    {CMainFrame::ID_RELEASE_AUTHORITY, nullptr, "release-authority"},
    {CMainFrame::ID_PANEL_SCREEN, "go-jump", "panel-screen"},
    {CMainFrame::ID_START_SCREEN, "go-home", "start-screen"},
    {CMainFrame::ID_PREVIOUS_SCREEN, "go-previous", "previous-screen"},
    {CMainFrame::ID_SCREEN_DOWN, nullptr, "screen-down"},
    {CMainFrame::ID_SCREEN_UP, nullptr, "screen-up"},
    {CMainFrame::ID_FIX_SIZE, "zoom-original", "fix-size"},
    {CMainFrame::ID_ADJUST_SIZE, "zoom-fit-best", "adjust-size"},
    {CMainFrame::ID_FULL_SCREEN, "view-fullscreen", "full-screen"},
    {CMainFrame::ID_CAPTURE, "camera-photo", "capture"},
    {CMainFrame::ID_UPLOAD_BACKUP, nullptr, "upload-backup"},
    {CMainFrame::ID_OPTIONS, "preferences-system", "options"},
    {CMainFrame::ID_HELP, "help-contents", "help"},
    {CMainFrame::ID_APP_ABOUT, "help-about", "about"},
    {CMainFrame::ID_APP_EXIT, "application-exit", "exit"},
};

const CommandPicture* Find(int id)
{
    for (const CommandPicture& p : kPictures) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}
}  // namespace

QIcon OwnCommandIcon(int id)
{
    const CommandPicture* p = Find(id);
    if (!p)
        return {};
    // For ID_SAVE the path becomes ":/farview/icons/save.svg".
    return QIcon(QStringLiteral(":/farview/icons/%1.svg").arg(QLatin1String(p->file)));
}

QIcon CommandIcon(int id)
{
    const CommandPicture* p = Find(id);
    if (!p)
        return {};
    if (!p->themeName)
        return OwnCommandIcon(id);
    return QIcon::fromTheme(QLatin1String(p->themeName), OwnCommandIcon(id));
}
