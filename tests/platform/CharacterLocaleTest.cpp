#include "platform/process/CharacterLocale.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

struct Case {
    const char* name;
    std::vector<const char*> variables;
    // Once the environment's locale is applied again, as each Qt application object does.
    const char* messages;
};

// What a later application object would see, from a child with exactly `variables` as its
// environment: the character set and the locale of messages.
std::string reappliedAfterUtf8Characters(const std::vector<const char*>& variables) {
    return runInChild([&] {
        (void)clearenv();
        // As a program starts, not in this test program's locale.
        (void)std::setlocale(LC_ALL, "C");
        for (const char* variable : variables) {
            (void)putenv(const_cast<char*>(variable));
        }
        useUtf8Characters();
        (void)std::setlocale(LC_ALL, "");
        return std::string(nl_langinfo(CODESET)) + " " + std::setlocale(LC_MESSAGES, nullptr);
    });
}

// C.UTF-8's files are libc-bin's, which a cross build's chroot has for its own processor only:
// glibc reads locale files in the byte order they were made in, so under emulation of a processor
// of the other byte order (s390x on amd64) not even C.UTF-8 loads, and no program could have
// UTF-8 characters there.
bool utf8LocaleLoads() {
    locale_t probe = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (probe == nullptr) {
        return false;
    }
    freelocale(probe);
    return true;
}

// The characters are UTF-8 in every case. Only C and C.UTF-8 are sure to be installed, so "C"
// stands for the user's choice of messages; a locale that is not installed leaves every
// category at "C".
TEST(CharacterLocale, CharactersBecomeUtf8AndEveryOtherCategoryStaysTheUsers) {
    if (!utf8LocaleLoads()) {
        GTEST_SKIP() << "C.UTF-8 does not load on this system (locale files of another byte order?)";
    }
    const Case cases[] = {
        {"no locale", {}, "C"},
        {"LANG=C", {"LANG=C"}, "C"},
        {"a UTF-8 locale stays", {"LANG=C.UTF-8"}, "C.UTF-8"},
        {"LC_ALL over LANG", {"LANG=C.UTF-8", "LC_ALL=C"}, "C"},
        {"LC_ALL over LC_MESSAGES", {"LC_MESSAGES=C.UTF-8", "LC_ALL=C"}, "C"},
        {"LC_CTYPE alone", {"LANG=C.UTF-8", "LC_CTYPE=C"}, "C.UTF-8"},
        {"not installed", {"LANG=xx_XX.UTF-8"}, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reappliedAfterUtf8Characters(c.variables), std::string("UTF-8 ") + c.messages);
    }
}

}  // namespace
