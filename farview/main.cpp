#include "farview/session/Farview.h"
#include "farview/shell/FarviewApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {
void SetNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tovu"));
    QCoreApplication::setApplicationName(QStringLiteral("Farview"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.10"));
}
}  // namespace

int main(int argc, char* argv[])
{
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
        std::fprintf(stderr,
                     "farview: no display to open the main window on.\n"
                     "Set DISPLAY (X11) or WAYLAND_DISPLAY, or choose a platform with QT_QPA_PLATFORM "
                     "(for example QT_QPA_PLATFORM=offscreen).\n");
        return 3;
    }

    QApplication app(argc, argv);
    SetNames();
    // Every online project the frame makes is the panel session.
    CMainFrame::SetOnlineProjectFactory(&CFarview::CreateOnlineProject);
    CFarviewApp farview;
    if (!farview.InitInstance(document)) {
        farview.ExitInstance();
        return 1;
    }
    const int result = app.exec();
    farview.ExitInstance();
    return result;
}
