#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Answer {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program as a child process. Had it opened its window it would keep running and
// print its first search, so a refused command line shows as a quick end and a silent stdout.
Answer runProgram(const QStringList& arguments, const QString& stdoutFile = {}) {
    QProcess program;
    if (!stdoutFile.isEmpty()) {
        program.setStandardOutputFile(stdoutFile);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(VARNOK_LOADER_PATH, arguments);
    Answer answer;
    answer.finished = program.waitForFinished(10'000);
    if (!answer.finished) {
        program.kill();
        program.waitForFinished();
    }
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
        const Answer answer = runProgram(c.arguments);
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

}  // namespace
