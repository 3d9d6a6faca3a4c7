// farview-panelsim: plays a panel on the link for the remote program, serving
// a project folder and an NVRAM image, until it is interrupted.

#include "include/DiscoveryTags.h"
#include "meshwire/NimLLinkManager.h"
#include "tools/ToolCommandLine.h"
#include "tools/panelsim/PanelSimulator.h"
#include "tools/panelsim/Plant.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The serving threads inherit the blocked signals; main waits for them.
sigset_t BlockStopSignals()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A blocked stop signal stays pending instead of ending the process. Ctrl+C during start-up is
    // therefore kept, and WaitForStop returns as soon as it is reached.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

// The default goes both into the help text and into the parser, so parser.value() yields it when
// the option is absent. Options without one must describe their own absence in the description.
QCommandLineOption ValueOption(const QStringList& names, const QString& description,
                               const QString& valueName, const QString& defaultValue = QString())
{
    const QString text =
        defaultValue.isEmpty() ? description : tools::WithDefault(description, defaultValue);
    return QCommandLineOption(names, text, valueName, defaultValue);
}

// The defaults shown and parsed come from a default-built PanelConfig, so changing a default there
// changes the command line too. `panel` has to stay the first member: members are initialised in
// declaration order and the options below read it.
struct Options {
    // What the panel reports unless told otherwise.
    const panelsim::PanelConfig panel{};
    QCommandLineOption address =
        ValueOption({QStringLiteral("a"), QStringLiteral("address")},
                    QStringLiteral("IPv4 address to answer on."), QStringLiteral("address"),
                    QStringLiteral("127.0.0.2"));
    QCommandLineOption port = ValueOption({QStringLiteral("p"), QStringLiteral("port")},
                                          QStringLiteral("UDP port of the link."),
                                          QStringLiteral("port"), QString::number(panel.port));
    QCommandLineOption model = ValueOption({QStringLiteral("m"), QStringLiteral("model")},
                                           QStringLiteral("Panel model ID."), QStringLiteral("id"),
                                           QString::number(panel.modelId));
    QCommandLineOption version =
        ValueOption({QStringLiteral("link-version")}, QStringLiteral("Link version times 1000."),
                    QStringLiteral("version"), QString::number(panel.linkVersion));
    QCommandLineOption stamp =
        ValueOption({QStringLiteral("stamp")}, QStringLiteral("Project stamp."),
                    QStringLiteral("stamp"), QString::number(panel.projectStamp));
    QCommandLineOption project = ValueOption(
        {QStringLiteral("project")},
        QStringLiteral(
            "Folder that holds the panel's storages (FlashDisk, ...). Default: none, the panel "
            "lists no files."),
        QStringLiteral("folder"));
    QCommandLineOption nvram = ValueOption(
        {QStringLiteral("nvram")},
        QStringLiteral("NVRAM image file (1 byte to 16 MiB). Default: none, NVRAM reads fail."),
        QStringLiteral("file"));
    QCommandLineOption sessions = ValueOption(
        {QStringLiteral("sessions")}, QStringLiteral("Remote programs connected at once."),
        QStringLiteral("count"), QString::number(panel.maxSessions));
    QCommandLineOption name =
        ValueOption({QStringLiteral("name")},
                    QStringLiteral("Name the panel announces to discovery. Default: none."),
                    QStringLiteral("name"));
    QCommandLineOption silent = ValueOption(
        {QStringLiteral("unanswered")},
        QStringLiteral("Connection (0 to 15) whose PLC never answers, so that the remote program "
                       "shows its time-out. May be given more than once. Default: every PLC answers."),
        QStringLiteral("connection"));
    // The figures in this text repeat the constants of PlantDevices.h by hand, so a change to a
    // range or period there needs the same change here.
    QCommandLineOption plant = QCommandLineOption(
        QStringLiteral("plant"),
        QStringLiteral("Runs a small plant from the start: HW300 ramps from 0 to 99, HW301 is a "
                       "slow wave from 10 to 90, HW302.0 toggles every 3 s and the alarm bit "
                       "HW303.0 is raised for 6 s of every 20 s. Without it the devices keep "
                       "what is written."));
};

// A whole number in decimal, or hexadecimal after "0x".
bool ParseNumber(const QString& text, uint32_t low, uint32_t high, uint32_t& value)
{
    // Base 0 lets the prefix choose the base: "9029" and "0x2345" give the same port.
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 0);
    // The range is checked in 64 bits before narrowing, so 4294967296 is refused rather than
    // wrapping to 0. On failure `value` keeps what it held.
    if (!ok || v < low || v > high)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The numbers of the command line, each in its range; 0 or the exit status.
int ReadNumbers(const QCommandLineParser& parser, const Options& o, panelsim::PanelConfig& config)
{
    uint32_t port = 0;
    uint32_t sessions = 0;
    // Each row refers to the variable it fills, so a parsed number lands there directly. Port and
    // sessions pass through locals because their config fields have other types. Port 0 is
    // refused, while 0 sessions is accepted.
    const struct {
        const QCommandLineOption& option;
        uint32_t low;
        uint32_t high;
        uint32_t& value;
    } numbers[] = {
        {o.port, 1, 0xFFFF, port},
        {o.model, 0, 0xFFFFFFFF, config.modelId},
        {o.version, 0, 0xFFFFFFFF, config.linkVersion},
        {o.stamp, 0, 0xFFFFFFFF, config.projectStamp},
        {o.sessions, 0, 0xFFFF, sessions},
    };
    // Defaults take the same path as typed values. The first bad number ends the loop with earlier
    // rows already stored, so the caller must not use config after a nonzero status.
    for (const auto& n : numbers) {
        const QString text = parser.value(n.option);
        // The last name is the long one: for {"p", "port"} the message speaks of "port", whichever
        // form was typed.
        if (!ParseNumber(text, n.low, n.high, n.value))
            return tools::RefuseValue(
                n.option.names().last(), text,
                QStringLiteral("not a whole number from %1 to %2").arg(n.low).arg(n.high));
    }
    // Neither cast can lose anything, since the table limits both numbers to 0xFFFF.
    config.port = static_cast<uint16_t>(port);
    config.maxSessions = static_cast<int>(sessions);
    return 0;
}

// The project folder and the NVRAM image, both read before the panel answers.
int ReadStorages(const QCommandLineParser& parser, const Options& o, panelsim::PanelConfig& config)
{
    // This option has no default, so its presence is tested first; otherwise an empty path would
    // be checked and refused instead of meaning a panel with no files.
    if (parser.isSet(o.project)) {
        const QString folder = parser.value(o.project);
        if (const QString problem = tools::FolderProblem(folder); !problem.isEmpty())
            return tools::RefuseValue(QStringLiteral("project"), folder, problem,
                                      tools::kStatusRefused);
        config.projectFolder = folder;
    }
    if (parser.isSet(o.nvram)) {
        const QString file = parser.value(o.nvram);
        QString problem;
        // The image is loaded straight into config.nvram; on failure `problem` carries the reason
        // into the message.
        if (!panelsim::PanelSimulator::LoadNvramImage(file, config.nvram, &problem))
            return tools::RefuseValue(QStringLiteral("nvram"), file,
                                      QStringLiteral("cannot read the NVRAM image: ") + problem,
                                      tools::kStatusRefused);
    }
    return 0;
}

// The panel the command line describes; 0, or the exit status after a message.
int ReadConfig(const QCoreApplication& app, panelsim::PanelConfig& config, QByteArray& hostText,
               bool& runPlant, std::vector<uint8_t>& silentConnections)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays an OrsaPanel on the link for Farview."));
    const Options o{};
    parser.addOptions(
        {o.address, o.port, o.model, o.version, o.stamp, o.project, o.nvram, o.sessions, o.name,
         o.silent, o.plant});
    if (const int status = tools::ParseCommandLine(parser, app); status != 0)
        return status;
    // A stray word is refused instead of ignored: in "-m 263 9029" the 9029 belongs to no option,
    // and the panel would otherwise start on the default port.
    if (!parser.positionalArguments().isEmpty())
        return tools::Refuse(tools::kStatusUsage,
                             QStringLiteral("unexpected argument \"%1\"; every value follows "
                                            "its option. Try --help.")
                                 .arg(parser.positionalArguments().first()));
    in_addr host{};
    hostText = parser.value(o.address).toLatin1();
    // Only dotted IPv4 text gives 1 here; a host name such as "localhost" gives 0 and is refused.
    // The text is kept in hostText for the messages Serve prints.
    if (inet_pton(AF_INET, hostText.constData(), &host) != 1)
        return tools::RefuseValue(QStringLiteral("address"), parser.value(o.address),
                                  QStringLiteral("not an IPv4 address such as 127.0.0.2"));
    config.address = ntohl(host.s_addr);
    config.name = parser.value(o.name);
    runPlant = parser.isSet(o.plant);
    if (const int status = ReadNumbers(parser, o, config); status != 0)
        return status;
    // The option may be repeated, and without it the list is empty and every PLC keeps answering.
    // The limit of 15 makes the narrowing to uint8_t exact.
    for (const QString& text : parser.values(o.silent)) {
        uint32_t connection = 0;
        if (!ParseNumber(text, 0, 15, connection))
            return tools::RefuseValue(QStringLiteral("unanswered"), text,
                                      QStringLiteral("not a connection number from 0 to 15"));
        silentConnections.push_back(uint8_t(connection));
    }
    // Storages come last, so no image is read for a command line that is refused for another
    // reason.
    return ReadStorages(parser, o, config);
}

// Why the link cannot be opened on the address and port: the system's own
// reason, found by binding a socket there as the link does.
QString BindProblem(const panelsim::PanelConfig& config)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return tools::ErrnoText(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(config.address);
    local.sin_port = htons(config.port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    // errno is saved before close(), which may overwrite it. If the bind succeeds this time, for
    // example because the port has just been freed, the result is empty and the caller's message
    // gives no reason.
    const int error = errno;
    ::close(fd);
    return bound ? QString() : tools::ErrnoText(error);
}

// Waits for a stop signal; with the plant, moves it every tick meanwhile.
void WaitForStop(const sigset_t& stop, panelsim::PanelSimulator& panel, bool runPlant)
{
    // sigwait takes the pending signal without a handler, so the shutdown runs as ordinary code on
    // the main thread. It relies on the signals in `stop` being blocked already.
    if (!runPlant) {
        int signal = 0;
        sigwait(&stop, &signal);
        return;
    }
    // A tick of 100 ms is half the ramp's 200 ms step, so steps are normally not skipped. The
    // value must stay below one second, the limit of a timespec's nanosecond field.
    constexpr long kTickNs = 100'000'000;
    panelsim::Plant plant(panel.Devices());
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Time is measured from the start on a steady clock rather than summed from ticks, so late
        // wake-ups do not add up and a change of the system time moves nothing.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        plant.MoveTo(uint64_t(elapsed.count()));
        const timespec tick{0, kTickNs};
        // A time-out or an interruption returns -1 and leads to the next move; a signal number
        // ends the loop. Since the move comes before the wait, the devices hold plant values from
        // the first pass.
        if (sigtimedwait(&stop, nullptr, &tick) >= 0)
            return;
    }
}

// Answers as the panel until a stop signal; the exit status.
int Serve(const panelsim::PanelConfig& config, const QByteArray& hostText, const sigset_t& stop,
          bool runPlant, const std::vector<uint8_t>& silentConnections)
{
    CNimLLinkManager* manager = CNimLLinkManager::Instance();
    manager->Init();
    int status = 0;
    {
        // The simulator lives in this inner block so that its destructor runs before the manager
        // is closed and deleted below. The config is copied because the log callback is added to
        // it.
        panelsim::PanelConfig told = config;
        told.log = [](const QString& line) {
            std::printf("farview-panelsim: %s\n", line.toLocal8Bit().constData());
            std::fflush(stdout);
        };
        panelsim::PanelSimulator panel(told);
        // Set before Start, so that even the first request finds these connections silent.
        for (uint8_t connection : silentConnections)
            panel.Devices().SetPlcAnswering(connection, false);
        if (panel.Start(manager)) {
            std::printf("farview-panelsim: answering on %s:%u\n", hostText.constData(),
                        config.port);
            // Taken discovery ports are only reported: the link keeps serving and the exit status
            // stays 0.
            if (!panel.StartDiscovery({discovery::kProbePorts[0], discovery::kProbePorts[1]}))
                std::fprintf(
                    stderr,
                    "farview-panelsim: discovery ports %u and %u are taken; no discovery answers\n",
                    discovery::kProbePorts[0], discovery::kProbePorts[1]);
            // Output to a pipe or file is buffered, so without this flush a program waiting for
            // the "answering on" line might not see it until exit.
            std::fflush(stdout);
            WaitForStop(stop, panel, runPlant);
        } else {
            QString message =
                QStringLiteral("cannot open %1:%2").arg(QLatin1String(hostText)).arg(config.port);
            if (const QString problem = BindProblem(config); !problem.isEmpty())
                message += QStringLiteral(": ") + problem;
            status = tools::Refuse(tools::kStatusRefused, message);
        }
        // These calls also run after a failed Start, when neither the link nor discovery is up, so
        // each must tolerate having nothing to stop.
        panel.StopDiscovery();
        manager->StopServer();
        panel.Stop();
    }
    // Serve disposes of the instance itself, so nothing may use the manager after this point.
    manager->Close();
    delete manager;
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    // This has to come before anything that may start a thread, the application object included: a
    // thread created earlier would keep the signals unblocked, and one delivered there would end
    // the process without the orderly stop.
    const sigset_t stop = BlockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("farview-panelsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FARVIEW_VERSION));
    panelsim::PanelConfig config;
    QByteArray hostText;
    bool runPlant = false;
    std::vector<uint8_t> silentConnections;
    if (const int status = ReadConfig(app, config, hostText, runPlant, silentConnections); status != 0)
        return status;
    return Serve(config, hostText, stop, runPlant, silentConnections);
}
