#include "platform/process/CharacterLocale.h"

#include <langinfo.h>
#include <strings.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// What LC_ALL overrides besides the character type, glibc's own categories included.
constexpr std::array kOtherCategories{
    "LC_COLLATE",        "LC_MESSAGES",    "LC_MONETARY", "LC_NUMERIC", "LC_TIME",     "LC_ADDRESS",
    "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_NAME",     "LC_PAPER",   "LC_TELEPHONE"};

bool charactersAreUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

bool installed(const std::string& locale) {
    locale_t probe = newlocale(LC_CTYPE_MASK, locale.c_str(), nullptr);
    if (probe == nullptr) {
        return false;
    }
    freelocale(probe);
    return true;
}

// "de_DE.ISO-8859-1" and "de_DE@euro" become "de_DE.UTF-8" where that is installed; "C" and
// everything else become "C.UTF-8".
std::string utf8LocaleFor(const std::string& characterLocale) {
    const std::string language = characterLocale.substr(0, characterLocale.find_first_of(".@"));
    if (std::string own = language + ".UTF-8"; installed(own)) {
        return own;
    }
    return "C.UTF-8";
}

// LC_ALL would override LC_CTYPE: its value moves to each category it stood for.
void spreadLcAll() {
    const char* all = std::getenv("LC_ALL");
    if (all == nullptr || *all == '\0') {
        return;
    }
    const std::string value = all;
    for (const char* category : kOtherCategories) {
        (void)setenv(category, value.c_str(), 1);
    }
    (void)unsetenv("LC_ALL");
}

}  // namespace

void useUtf8Characters() {
    // A character type that is not installed leaves the one of "C".
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (charactersAreUtf8()) {
        return;
    }
    const std::string utf8 = utf8LocaleFor(chosen != nullptr ? chosen : "C");
    spreadLcAll();
    (void)setenv("LC_CTYPE", utf8.c_str(), 1);
    (void)std::setlocale(LC_CTYPE, utf8.c_str());
}
