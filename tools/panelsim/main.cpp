// farview-panelsim: plays a panel on the link for the remote program, serving
// a project folder and an NVRAM image, until it is interrupted.

#include "include/DiscoveryTags.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "tools/panelsim/PanelSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <arpa/inet.h>

#include <csignal>
#include <cstdio>

namespace {

bool ParseNumber(const QString& text, uint32_t& value)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 0);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The serving threads inherit the blocked signals; main waits for them.
sigset_t BlockStopSignals()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

struct Options {
    QCommandLineOption address{{QStringLiteral("a"), QStringLiteral("address")},
                               QStringLiteral("IPv4 address to answer on."), QStringLiteral("address"),
                               QStringLiteral("127.0.0.2")};
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("UDP port."),
                            QStringLiteral("port"), QString::number(LINK_PANEL_PORT)};
    QCommandLineOption model{{QStringLiteral("m"), QStringLiteral("model")}, QStringLiteral("Panel model ID."),
                             QStringLiteral("id"), QStringLiteral("263")};
    QCommandLineOption version{QStringLiteral("link-version"), QStringLiteral("Link version times 1000."),
                               QStringLiteral("version"), QStringLiteral("2100")};
    QCommandLineOption stamp{QStringLiteral("stamp"), QStringLiteral("Project stamp."), QStringLiteral("stamp"),
                             QStringLiteral("1")};
    QCommandLineOption project{QStringLiteral("project"),
                               QStringLiteral("Folder that holds the panel's storages (FlashDisk, ...)."),
                               QStringLiteral("folder")};
    QCommandLineOption nvram{QStringLiteral("nvram"), QStringLiteral("NVRAM image file."), QStringLiteral("file")};
    QCommandLineOption sessions{QStringLiteral("sessions"), QStringLiteral("Remote programs connected at once."),
                                QStringLiteral("count"), QStringLiteral("1")};
    QCommandLineOption name{QStringLiteral("name"), QStringLiteral("Name the panel announces to discovery."),
                            QStringLiteral("name")};
};

// The panel the command line describes; 0, or the exit status after a message.
int ReadConfig(const QCoreApplication& app, panelsim::PanelConfig& config, QByteArray& hostText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays an OrsaPanel on the link for Farview."));
    parser.addHelpOption();
    const Options o;
    parser.addOptions({o.address, o.port, o.model, o.version, o.stamp, o.project, o.nvram, o.sessions, o.name});
    parser.process(app);

    in_addr host{};
    uint32_t portValue = 0;
    uint32_t sessionCount = 0;
    hostText = parser.value(o.address).toLatin1();
    if (inet_pton(AF_INET, hostText.constData(), &host) != 1 || !ParseNumber(parser.value(o.port), portValue) ||
        portValue == 0 || portValue > 0xFFFF || !ParseNumber(parser.value(o.model), config.modelId) ||
        !ParseNumber(parser.value(o.version), config.linkVersion) ||
        !ParseNumber(parser.value(o.stamp), config.projectStamp) ||
        !ParseNumber(parser.value(o.sessions), sessionCount) || sessionCount > 0xFFFF) {
        std::fprintf(stderr, "farview-panelsim: invalid option value\n");
        return 2;
    }
    config.address = ntohl(host.s_addr);
    config.port = static_cast<uint16_t>(portValue);
    config.maxSessions = static_cast<int>(sessionCount);
    config.projectFolder = parser.value(o.project);
    config.name = parser.value(o.name);
    if (parser.isSet(o.nvram) && !panelsim::PanelSimulator::LoadNvramImage(parser.value(o.nvram), config.nvram)) {
        std::fprintf(stderr, "farview-panelsim: cannot read the NVRAM image\n");
        return 1;
    }
    return 0;
}

// Answers as the panel until a stop signal; the exit status.
int Serve(const panelsim::PanelConfig& config, const QByteArray& hostText, const sigset_t& stop)
{
    CNimLLinkManager* manager = CNimLLinkManager::Instance();
    manager->Init();
    int status = 0;
    {
        panelsim::PanelSimulator panel(config);
        if (panel.Start(manager)) {
            std::printf("farview-panelsim: answering on %s:%u\n", hostText.constData(), config.port);
            if (!panel.StartDiscovery({discovery::kProbePorts[0], discovery::kProbePorts[1]}))
                std::fprintf(stderr, "farview-panelsim: discovery ports %u and %u are taken; no discovery answers\n",
                             discovery::kProbePorts[0], discovery::kProbePorts[1]);
            std::fflush(stdout);
            int signal = 0;
            sigwait(&stop, &signal);
        } else {
            std::fprintf(stderr, "farview-panelsim: cannot open %s:%u\n", hostText.constData(), config.port);
            status = 1;
        }
        panel.StopDiscovery();
        manager->StopServer();
        panel.Stop();
    }
    manager->Close();
    delete manager;
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    const sigset_t stop = BlockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("farview-panelsim"));
    panelsim::PanelConfig config;
    QByteArray hostText;
    if (const int status = ReadConfig(app, config, hostText); status != 0)
        return status;
    return Serve(config, hostText, stop);
}
