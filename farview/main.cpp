#include "farview/session/Farview.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/MainFrame.h"
#include "farview/shell/RunFolders.h"
#include "farview/shell/TerminationSignals.h"
#include "kadkit/FileHelpers.h"
#include "platform/NamedObjectUsers.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
void SetNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tovu"));
    QCoreApplication::setApplicationName(QStringLiteral("Farview"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.10"));
}

// Qt ends the program with an abort when its window platform cannot start
// (a display that names no server, a platform plugin that does not exist);
// while the application is made, its messages wait here and such an end
// becomes one plain line and an ordinary exit.
QStringList g_platformMessages;

void PlatformStartHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        g_platformMessages << message;
        return;
    }
    std::fputs(qPrintable(CFarviewApp::PlatformFailureText() + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
    ::_exit(3);
}

// Makes the application, or ends the program with the plain line.
void MakeApplication(std::unique_ptr<QApplication>& app, int& argc, char* argv[])
{
    const QtMessageHandler previous = qInstallMessageHandler(PlatformStartHandler);
    app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // Warnings of a start that worked are shown as they would have been.
    for (const QString& message : std::as_const(g_platformMessages))
        qWarning("%s", qPrintable(message));
    g_platformMessages.clear();
}
}  // namespace

int main(int argc, char* argv[])
{
    // First of all: a termination signal from here on waits for the event
    // loop, which ends the program the orderly way, the run's folders
    // removed.
    CTerminationSignals::Install();

    // The command line is read before any window system is touched, so
    // --help and --version work without a display.
    QString document;
    {
        QCoreApplication core(argc, argv);
        SetNames();
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("Remote operator station for OrsaPanel HMI touch panels."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(QStringLiteral("document"),
                                     QStringLiteral("A project document (.xrt) to open and connect."),
                                     QStringLiteral("[document]"));
        parser.process(core);
        const QStringList args = parser.positionalArguments();
        if (args.size() > 1) {
            std::fprintf(stderr, "farview: one document at most\n");
            return 2;
        }
        document = args.value(0);
    }

    if (!CFarviewApp::HasDisplay()) {
        std::fputs(qPrintable(CFarviewApp::PlatformFailureText() + QLatin1Char('\n')), stderr);
        return 3;
    }

    std::unique_ptr<QApplication> app;
    MakeApplication(app, argc, argv);
    SetNames();
    int signalled = 0;
    CTerminationSignals::Watch(app.get(), [&signalled](int number) {
        if (signalled != 0)
            return;
        signalled = number;
        CFarviewApp::EndOnSignal(128 + number);
    });
    // Folders of earlier runs whose process is gone (killed, crashed).
    CRunFolders::RemoveStale(_GetTempRoot(QString::fromLatin1(CFarviewApp::kProfileName)));
    // The named locks and shared memory go with the last running instance,
    // and the first clears what a killed one left; a later instance opens
    // its window off the earlier ones'.
    platform::SetProgramNamedObjects(&CFarviewApp::RemoveNamedObjects);
    CMainFrame::SetInstancePlace(platform::UseNamedObjects());
    // Every online project the frame makes is the panel session.
    CMainFrame::SetOnlineProjectFactory(&CFarview::CreateOnlineProject);
    CFarviewApp farview;
    if (!farview.InitInstance(document)) {
        farview.ExitInstance();
        platform::LeaveNamedObjects();
        return 1;
    }
    // A signal during start-up (a message box runs a loop of its own) has
    // ended that loop already; the main loop must not start then.
    const int result = signalled != 0 ? 128 + signalled : app->exec();
    farview.ExitInstance();
    // Only now has everything that writes into the run's folders ended.
    CRunFolders::RemoveAll();
    platform::LeaveNamedObjects();
    return result;
}
