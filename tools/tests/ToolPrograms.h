#pragma once

#include "platform/Folders.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The two tool programs, run as a person runs them: a child process beside
// the test program, its exit code and what it wrote.
struct ToolRun {
    int exitCode = -1;  // -1: it did not end by itself within the bound
    QString out;
    QString err;
};

inline QString ToolProgram(const char* name)
{
    return platform::ProgramDir() + QLatin1Char('/') + QLatin1String(name);
}

inline ToolRun RunTool(const char* name, const QStringList& arguments,
                       const QString& workingFolder = QString())
{
    constexpr int kBoundMs = 10000;
    QProcess tool;
    if (!workingFolder.isEmpty())
        tool.setWorkingDirectory(workingFolder);
    tool.start(ToolProgram(name), arguments);
    ToolRun run;
    if (!tool.waitForFinished(kBoundMs) || tool.exitStatus() != QProcess::NormalExit) {
        tool.kill();
        tool.waitForFinished(kBoundMs);
    } else {
        run.exitCode = tool.exitCode();
    }
    run.out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(tool.readAllStandardError());
    return run;
}
