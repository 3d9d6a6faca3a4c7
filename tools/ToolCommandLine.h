#pragma once

// What the simulator and the sample writer share on their command lines: a
// help text that shows every default, and errors that name the option, the
// value and the reason, so a person never has to guess which argument failed.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {

// Exit statuses: a command line that is wrong in itself, and one that names
// a folder, a file or an address that cannot serve.
inline constexpr int kStatusUsage = 2;
inline constexpr int kStatusRefused = 1;

// Writes "<program>: <message>" on standard error; the status to exit with.
inline int Refuse(int status, const QString& message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(message));
    return status;
}

inline int RefuseValue(const QString& option, const QString& value, const QString& reason,
                       int status = kStatusUsage)
{
    return Refuse(status,
                  QStringLiteral("invalid value \"%1\" for --%2: %3").arg(value, option, reason));
}

inline QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The description an option shows in --help, with the value it takes when
// it is not given.
inline QString WithDefault(const QString& description, const QString& value)
{
    return QStringLiteral("%1 Default: %2.").arg(description, value);
}

// Reads the command line; 0, or the status after --help, --version or an
// error that Qt's parser found (an unknown option, a missing value).
inline int ParseCommandLine(QCommandLineParser& parser, const QCoreApplication& app)
{
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(app.arguments()))
        return Refuse(kStatusUsage, parser.errorText() + QStringLiteral(" Try --help."));
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    return 0;
}

// Why a folder cannot be read as a whole tree; empty when it can.
inline QString FolderProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return ErrnoText(ENOENT);
    if (!info.isDir())
        return QStringLiteral("not a folder");
    if (!info.isReadable() || !info.isExecutable())
        return ErrnoText(EACCES);
    return {};
}

}  // namespace tools
