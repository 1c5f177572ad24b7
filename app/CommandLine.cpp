#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text/ControlEscapes.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kWriteError = 1;

void print(std::FILE* stream, const QString& text) {
    (void)std::fprintf(stream, "%s", text.toLocal8Bit().constData());
}

// An answer that did not reach its reader (a full disk, a closed pipe) is no answer: a script
// that relies on it must see the failure, as it would from any other command-line tool.
int answer(const QString& text) {
    print(stdout, text);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return 0;
    }
    const int error = errno;
    print(stderr, QStringLiteral("%1: write error: %2\n")
                      .arg(QCoreApplication::applicationName(), QString::fromLocal8Bit(std::strerror(error))));
    return kWriteError;
}

// The problem quotes the argument, which may hold terminal controls.
int refuse(const QString& problem) {
    const QString shown = QString::fromStdString(escapedControls(problem.toStdString()));
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                      .arg(QCoreApplication::applicationName(), shown));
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
        return answer(parser.helpText());
    }
    if (parser.isSet(version)) {
        return answer(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    }
    return std::nullopt;
}
