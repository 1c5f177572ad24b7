// The test programs that need Qt's event loop, and those that show the window, share this main.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Many tests catch standard output to read the program's console lines, and with it what
// GoogleTest prints there; failures are repeated on standard error so they are never lost.
class FailuresOnStderr : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.failed()) {
            (void)std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                               result.file_name() != nullptr ? result.file_name() : "?",
                               result.line_number(), result.summary());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                   : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresOnStderr);
    return RUN_ALL_TESTS();
}
