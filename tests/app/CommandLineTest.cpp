#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/LocaleEnvironments.h"

namespace {

struct Answer {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

QProcessEnvironment offscreen() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Only the locale variables given, and the offscreen platform.
QProcessEnvironment withLocale(const std::vector<std::string>& localeVariables) {
    QProcessEnvironment environment;
    for (const std::string& variable : environmentWithLocale(localeVariables)) {
        const std::size_t equals = variable.find('=');
        environment.insert(QString::fromStdString(variable.substr(0, equals)),
                           QString::fromStdString(variable.substr(equals + 1)));
    }
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// As over SSH without forwarding: no display named and no platform chosen; `set` adds some.
QProcessEnvironment withoutDisplay(const QStringList& set = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(name);
    }
    for (const QString& variable : set) {
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    }
    return environment;
}

// The real program as a child process. Had it opened its window it would keep running and
// print its first search, so a refused command line shows as a quick end and a silent stdout.
Answer runProgram(const QStringList& arguments, const QString& stdoutFile = {},
                  const QProcessEnvironment& environment = offscreen()) {
    QProcess program;
    if (!stdoutFile.isEmpty()) {
        program.setStandardOutputFile(stdoutFile);
    }
    program.setProcessEnvironment(environment);
    program.start(VARNOK_LOADER_PATH, arguments);
    Answer answer;
    answer.finished = program.waitForFinished(10'000);
    if (!answer.finished) {
        program.kill();
        program.waitForFinished();
    }
    answer.crashed = program.exitStatus() == QProcess::CrashExit;
    answer.exitCode = program.exitCode();
    answer.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    answer.err = QString::fromLocal8Bit(program.readAllStandardError());
    return answer;
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
    struct Case {
        QStringList arguments;
        QStringList expected;
    };
    const Case cases[] = {
        {{"--help"}, {"Usage: ", "varnok-loader [options]", "-h, --help", "-v, --version", "VARNOK device"}},
        {{"-h"}, {"varnok-loader [options]"}},
        {{"--version"}, {"varnok-loader " VARNOK_VERSION "\n"}},
        {{"-v"}, {"varnok-loader " VARNOK_VERSION "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Answer answer = runProgram(c.arguments, {}, withoutDisplay());
        ASSERT_TRUE(answer.finished);
        EXPECT_EQ(answer.exitCode, 0);
        for (const QString& part : c.expected) {
            EXPECT_TRUE(answer.out.contains(part)) << answer.out.toStdString();
        }
        EXPECT_FALSE(answer.out.contains("device found")) << answer.out.toStdString();
        EXPECT_EQ(answer.err, "");
    }
}

// Before the mend both answered with status 0 though not a byte of the answer was written.
TEST(CommandLine, AnswerThatCannotBeWrittenFails) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const Answer answer = runProgram({option}, "/dev/full");
        ASSERT_TRUE(answer.finished);
        EXPECT_EQ(answer.exitCode, 1);
        EXPECT_EQ(answer.err, "varnok-loader: write error: No space left on device\n");
    }
}

// Without a display the window cannot open. Before the mend Qt ended the program with an
// abort, which leaves a core dump, after lines of its own advice to reinstall.
TEST(CommandLine, NoDisplayIsSaidInOneLineWithoutAnAbort) {
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        QString cause;
    };
    const QTemporaryDir runtimeFolder;
    ASSERT_TRUE(runtimeFolder.isValid());
    const Case cases[] = {
        {"NothingSet", withoutDisplay(),
         "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"},
        {"XDisplayThatIsNotThere", withoutDisplay({"DISPLAY=:93"}),
         "the display platform did not start ("},
        // The folder a Wayland session always has, where the display is not.
        {"WaylandDisplayThatIsNotThere",
         withoutDisplay({"WAYLAND_DISPLAY=varnok-none", "XDG_RUNTIME_DIR=" + runtimeFolder.path()}),
         "the display platform did not start ("},
        {"PlatformThatIsNotThere", withoutDisplay({"QT_QPA_PLATFORM=nosuchplatform"}),
         "the display platform did not start ("},
        // The display's name comes back escaped.
        {"ControlsInTheDisplaysName", withoutDisplay({"QT_QPA_PLATFORM=xcb", "DISPLAY=\x1b[2J:93"}),
         "the display platform did not start ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = runProgram({}, {}, c.environment);
        ASSERT_TRUE(answer.finished) << "the window opened";
        EXPECT_FALSE(answer.crashed) << "ended by a signal";
        EXPECT_EQ(answer.exitCode, 1);
        EXPECT_TRUE(answer.err.startsWith("varnok-loader: cannot open its window: " + c.cause))
            << answer.err.toStdString();
        EXPECT_TRUE(answer.err.contains("varnok-loader is a window program and needs a display"))
            << answer.err.toStdString();
        EXPECT_EQ(answer.err.count('\n'), 1) << answer.err.toStdString();
        EXPECT_TRUE(answer.err.endsWith('\n'));
        EXPECT_FALSE(answer.err.contains(QChar(0x1b))) << answer.err.toStdString();
        EXPECT_EQ(answer.out, "");
    }
}

TEST(CommandLine, AnythingElseIsRefusedOnStandardErrorAndOpensNothing) {
    struct Case {
        QStringList arguments;
        QString problem;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "Unknown option 'frobnicate'"},
        {{"-x"}, "Unknown option 'x'"},
        {{"--help-all"}, "Unknown option 'help-all'"},
        {{"--version=2"}, "Unexpected value after '--version'"},
        // Qt's own window options are not this program's either.
        {{"-platform", "offscreen"}, "Unknown option 'platform'"},
        {{"/dev/ttyUSB0"}, "unexpected argument '/dev/ttyUSB0'"},
        // An argument is quoted back with its controls escaped, lest it clear the terminal.
        {{"\x1b[2J"}, "unexpected argument '\\x1b[2J'"},
        {{QString(QChar(0x9B)) + "2J"}, "unexpected argument '\\u009b2J'"},
        {{"--\x1b[2J"}, "Unknown option '\\x1b[2J'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Answer answer = runProgram(c.arguments);
        ASSERT_TRUE(answer.finished) << "the program started instead of refusing";
        EXPECT_NE(answer.exitCode, 0);
        EXPECT_TRUE(answer.err.startsWith("varnok-loader: " + c.problem)) << answer.err.toStdString();
        EXPECT_TRUE(answer.err.contains("Try 'varnok-loader --help'")) << answer.err.toStdString();
        EXPECT_EQ(answer.out, "");
    }
}

// In a locale that is not UTF-8, Qt 6.8 (Debian 13's) wrote a warning about it to standard error
// at every start, and before the window's display was even asked for.
TEST(CommandLine, AnswersAloneInEveryLocale) {
    const Answer underUtf8 = runProgram({"--help"}, {}, withLocale({"LANG=C.UTF-8"}));
    for (const LocaleCase& locale : localeCases()) {
        SCOPED_TRACE(locale.name);
        const Answer answer = runProgram({"--help"}, {}, withLocale(locale.variables));
        ASSERT_TRUE(answer.finished);
        EXPECT_EQ(answer.exitCode, 0);
        EXPECT_EQ(answer.out, underUtf8.out);
        EXPECT_EQ(answer.err, "");
    }
}

}  // namespace
