// farview-sampleproject: writes the demo project that farview-panelsim serves
// (the panel's storages and an NVRAM image) into the folder it is given.

#include "tools/ToolCommandLine.h"
#include "tools/sampleproject/SampleProject.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <filesystem>
#include <system_error>

namespace {

// The output folder the command line names; 0, or the exit status after a message.
int ReadFolder(const QCoreApplication& app, QString& folder)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Writes the sample project that farview-panelsim serves: <folder>/%1 (the panel's "
            "storages, for --project) and <folder>/%2 (its NVRAM image, for --nvram).")
            .arg(QLatin1String(sampleproject::kPanelFolder),
                 QLatin1String(sampleproject::kNvramFile)));
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("A new or empty folder to write into."));
    if (const int status = tools::ParseCommandLine(parser, app); status != 0)
        return status;
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() > 1)
        return tools::Refuse(tools::kStatusUsage,
                             QStringLiteral("unexpected argument \"%1\"; give one output folder. "
                                            "Try --help.")
                                 .arg(arguments[1]));
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return tools::Refuse(tools::kStatusUsage,
                             QStringLiteral("give one output folder. Try --help."));
    folder = arguments[0];
    // A folder named like an option is almost always a mistyped option.
    if (folder.startsWith(QLatin1Char('-')))
        return tools::Refuse(
            tools::kStatusUsage,
            QStringLiteral("\"%1\" looks like an option, not a folder; write ./%1 to use a "
                           "folder of that name. Try --help.")
                .arg(folder));
    return 0;
}

// The output folder made, or found new and empty, so the sample never mixes
// with other files; 0, or the exit status after a message.
int PrepareFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return tools::Refuse(tools::kStatusRefused,
                             QStringLiteral("\"%1\" exists and is not a folder").arg(folder));
    if (info.isDir() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                              QDir::Hidden | QDir::System))
        return tools::Refuse(
            tools::kStatusRefused,
            QStringLiteral("the folder \"%1\" is not empty; choose a new or empty folder")
                .arg(folder));
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        return tools::Refuse(tools::kStatusRefused,
                             QStringLiteral("cannot create the folder \"%1\": %2")
                                 .arg(folder, QString::fromStdString(error.message())));
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("farview-sampleproject"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FARVIEW_VERSION));
    QString folder;
    if (const int status = ReadFolder(app, folder); status != 0)
        return status;
    if (const int status = PrepareFolder(folder); status != 0)
        return status;
    if (!sampleproject::WriteSample(folder))
        return tools::Refuse(
            tools::kStatusRefused,
            QStringLiteral("cannot write the sample project into \"%1\"").arg(folder));
    return 0;
}
