#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tovu"));
    QCoreApplication::setApplicationName(QStringLiteral("Farview"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.10"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Remote operator station for OrsaPanel HMI touch panels."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("document"),
                                 QStringLiteral("A project document (.xrt) to open and connect."),
                                 QStringLiteral("[document]"));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() > 1) {
        std::fprintf(stderr, "farview: one document at most\n");
        return 2;
    }
    std::printf("Farview %s\n", qPrintable(QCoreApplication::applicationVersion()));
    return 0;
}
