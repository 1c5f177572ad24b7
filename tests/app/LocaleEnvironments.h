#pragma once

#include <unistd.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The locales a user may start the program in. Its streams and its window must be the same in
// each: C.UTF-8, and those whose characters are not UTF-8: no locale at all, "C" by name or
// forced through LC_ALL over a UTF-8 LANG, and a LANG whose locale is not installed.
struct LocaleCase {
    const char* name;
    std::vector<std::string> variables;
};

inline void PrintTo(const LocaleCase& locale, std::ostream* out) {
    *out << locale.name;
}

inline std::vector<LocaleCase> localeCases() {
    return {
        {"CUtf8", {"LANG=C.UTF-8"}},
        {"NoLocale", {}},
        {"LangC", {"LANG=C"}},
        {"LcAllC", {"LANG=C.UTF-8", "LC_ALL=C"}},
        {"NotInstalled", {"LANG=xx_XX.UTF-8"}},
    };
}

// This process's environment, with its locale variables replaced by `variables`.
inline std::vector<std::string> environmentWithLocale(const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("LANG=") && !variable.starts_with("LANGUAGE=") &&
            !variable.starts_with("LC_")) {
            environment.emplace_back(variable);
        }
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    return environment;
}
