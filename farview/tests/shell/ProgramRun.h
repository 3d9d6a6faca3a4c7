#pragma once

#include "platform/Folders.h"

#include <QDir>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <functional>

// The program itself (the farview executable of the build) in a home of the
// test's own, without a display.
class ProgramRun {
public:
    static constexpr int kBoundMs = 60000;

    explicit ProgramRun(const QString& home) : m_home(home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DOCUMENTS_DIR"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + "/state");
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kBoundMs);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    QProcess& Process() { return m_process; }
    void Start(const QStringList& arguments = {})
    {
        m_process.start(platform::ProgramDir() + QStringLiteral("/farview"), arguments);
    }
    // What the program wrote so far, for a failure's message.
    std::string Output() { return QString::fromLocal8Bit(m_process.readAll()).toStdString(); }

    // The folder of the run's mirrors in the home.
    static QString TempOf(const QString& home) { return home + QStringLiteral("/Documents/Tovu/Farview 2.10/Temp"); }
    QString Temp() const { return TempOf(m_home); }
    // A value in the settings the program reads ("Section/Entry").
    void SetSetting(const QString& key, const QVariant& value) const
    {
        QSettings settings(m_home + QStringLiteral("/config/Tovu/Farview 2.10.ini"), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // Waits until done() holds, looking again whenever `watched` (a folder)
    // or a folder in it changes; false when the program ended or the bound
    // passed first.
    bool WaitUntil(const QString& watched, const std::function<bool()>& done)
    {
        QFileSystemWatcher watcher({watched});
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(kBoundMs);
        while (bound.isActive() && m_process.state() != QProcess::NotRunning) {
            // Watched before the look, so no change after it goes unseen.
            for (const QFileInfo& folder : QDir(watched).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (!watcher.directories().contains(folder.filePath()))
                    watcher.addPath(folder.filePath());
            }
            if (done())
                return true;
            loop.exec();
        }
        return false;
    }
    // The first folder in temp that is not in known, once the program made
    // it; "" when it ended or the bound passed first.
    QString WaitForNewFolder(const QString& temp, const QStringList& known)
    {
        QString found;
        WaitUntil(temp, [&] {
            for (const QString& name : QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (!known.contains(name)) {
                    found = temp + '/' + name;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Sends a signal and waits for the end; the exit code, -1 on a crash or time-out.
    int Signal(int number)
    {
        ::kill(static_cast<pid_t>(m_process.processId()), number);
        if (!m_process.waitForFinished(kBoundMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QString m_home;
    QProcess m_process;
};
