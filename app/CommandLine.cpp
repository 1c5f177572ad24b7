#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int kUsageError = 2;

void print(std::FILE* stream, const QString& text) {
    (void)std::fprintf(stream, "%s", text.toLocal8Bit().constData());
}

int refuse(const QString& problem) {
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                      .arg(QCoreApplication::applicationName(), problem));
    return kUsageError;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("varnok-loader"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));
    // Reading the arguments needs an application object, but the window's one needs a display,
    // which --help and --version must not; this one is gone before the window's is made.
    const QCoreApplication reader(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a window that uploads the strobe and camera setup to a VARNOK device\n"
        "through its USB-to-serial adapter, which it finds by itself.\n"
        "The program takes no options besides these."));
    // Qt's own help option would also offer --help-all with Qt's window options, which this
    // program refuses like any other.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version and exit."));
    parser.addOptions({help, version});
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QCoreApplication::arguments())) {
        return refuse(parser.errorText());
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    }
    return std::nullopt;
}
