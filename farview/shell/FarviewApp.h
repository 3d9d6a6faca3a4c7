#pragma once

#include "farview/shell/MainFrame.h"
#include "platform/SingletonSlot.h"

#include <QPointer>
#include <QString>

#include <memory>

class CHWWrap;
class CRecentFileList;

namespace platform {
class QtPoster;
}

// The application object: brings the program up (language bundles, settings,
// the main frame, the start dialog or the document named on the command
// line, the hardware wrapper) and down again. It lives for the whole run;
// what it frees in its destructor are the program's last objects (the
// language loaders, Kadkit's resources and the message poster).
class CFarviewApp {
public:
    static constexpr const char* kProfileName = "Farview 2.10";

    CFarviewApp();
    ~CFarviewApp();
    CFarviewApp(const CFarviewApp&) = delete;
    CFarviewApp& operator=(const CFarviewApp&) = delete;

    static CFarviewApp* GetInstance() { return t_pApp.GetInstance(); }

    // Start-up; documentPath is the project document named on the command
    // line, or empty. False when the program must end at once.
    bool InitInstance(const QString& documentPath);
    // Shutdown: the recent list written (a failure told), then the main
    // frame (and with it the online project), then the hardware wrapper.
    // Returns the program's exit code.
    int ExitInstance();

    // A termination signal's orderly end: nothing waits on the panel any
    // longer (a connection under way fails quietly), no open or connection
    // starts from here on, and every event loop ends, the program's with
    // exitCode. The shutdown that follows gives a connected panel its
    // session back with one short try; the run's folders go after it,
    // once nothing is left that writes into them.
    static void EndOnSignal(int exitCode);

    // Hands a document to the frame's open routine (the start dialog is
    // skipped); true when it was opened.
    bool OpenDocumentFile(const QString& path);

    // Opens entry index of the recent list through the frame's open
    // routine; an entry whose file is missing leaves the list.
    void OnOpenRecentFile(int index);
    // Puts a document first in the recent list and the Project menu.
    void AddToRecentFileList(const QString& path);
    // Saves the list and makes it anew with the size of the settings
    // ("Option" / "MRUCount"), then restarts the frame's auto-disconnect
    // timer. A list that cannot be saved keeps its entries, within the new
    // size, for the next save.
    void RebuildRecentList();
    const CRecentFileList* RecentFileList() const { return m_recent.get(); }

    // The application's main window; null before start-up and after shutdown.
    CMainFrame* MainFrame() const { return m_frame; }

    // Whether the windowing system can be reached: a display server named in
    // the environment (DISPLAY or WAYLAND_DISPLAY) or a platform chosen with
    // QT_QPA_PLATFORM.
    static bool HasDisplay();
    // Removes the program's named locks and shared memory from the system:
    // what the last running instance does as it ends.
    static void RemoveNamedObjects();
    // One plain line that says why the window platform cannot start and
    // names the variable to set, judged from the same environment.
    static QString PlatformFailureText();

private:
    // Writes the recent list; a list whose changes cannot be written is told
    // to the user, unless the program ends on a signal.
    bool WriteRecentList();

    // main owns the object; its destructor, not a reset, empties the slot.
    static platform::SingletonSlot<CFarviewApp> t_pApp;

    std::unique_ptr<platform::QtPoster> m_poster;
    QPointer<CMainFrame> m_frame;
    std::unique_ptr<CRecentFileList> m_recent;
    CHWWrap* m_hardware = nullptr;
    bool m_kadkitAttached = false;
    // A termination signal came: the program is ending.
    bool m_ending = false;
};
