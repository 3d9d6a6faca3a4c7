#pragma once

// The window system's own view of the program's windows, for the tests that
// need a real X server with a window manager (tools/window-tests.sh starts
// both and runs them); on the offscreen platform those tests skip. The X
// server is asked through xprop and driven through xdotool, as a user's
// mouse drives it.

#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

namespace windowsystem {

// Every call ends within this bound, in real time.
constexpr int kToolBoundMs = 10000;

// The output of one of the X tools; none when it failed or hung.
inline std::optional<QString> Run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(kToolBoundMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(kToolBoundMs);
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window ids a root property lists ("0x400006, 0x400010"), in order.
inline std::vector<WId> RootWindows(const char* property)
{
    std::vector<WId> ids;
    const std::optional<QString> out = Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QLatin1String(property)});
    if (!out)
        return ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& m : hex.globalMatch(out->section(QLatin1Char('#'), 1)))
        ids.push_back(WId(m.captured().toULongLong(nullptr, 16)));
    return ids;
}

// The managed windows from the bottom of the stack to its top.
inline std::vector<WId> Stacking() { return RootWindows("_NET_CLIENT_LIST_STACKING"); }

inline WId ActiveWindow()
{
    const std::vector<WId> ids = RootWindows("_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0 : ids.front();
}

// The place of a window in the stack (0 at the bottom); -1 when unmanaged.
inline int StackPlace(const std::vector<WId>& stacking, const QWidget* window)
{
    const auto it = std::find(stacking.begin(), stacking.end(), window->winId());
    return it == stacking.end() ? -1 : int(it - stacking.begin());
}

// The program runs on X under a window manager that publishes its stack,
// and both tools are there.
inline bool Available()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return false;
    return !RootWindows("_NET_SUPPORTING_WM_CHECK").empty();
}

// A click of the left button at a point of the screen, through the server.
inline bool ClickAt(QPoint global)
{
    // The server takes the move before the click; a wait for the move would
    // never end when the pointer stands there already.
    return Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
                                           QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

// Asks the window manager to make the window active and waits until it is.
inline bool Activate(const QWidget* window)
{
    return Run(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())})
        .has_value();
}

}  // namespace windowsystem
