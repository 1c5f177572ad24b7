#pragma once

// Qt reads and writes all text as UTF-8 here, whatever the locale says, but the C library and
// the libraries under Qt go by the locale's character type: keyboard composition, wide
// characters, the conversion of system messages. With no LANG, LANG=C, or a LANG whose locale
// is not installed, that type is ASCII, and newer Qt switches it itself with a warning on
// standard error that the user did nothing to cause: Qt 6.8.2 (Debian 13) does, 6.4.2 (Debian 12)
// has no such step. The C library's side needs this with any Qt.
//
// Makes the character type UTF-8 before Qt looks: the user's own language in UTF-8 where that
// locale is installed, otherwise C.UTF-8, which the C library always has. Every other category
// (messages, numbers, dates, collation) stays as the user chose it, LC_ALL included. The
// environment says the same, since each application object reapplies the environment's locale.
// Does nothing when the character type already is UTF-8.
void useUtf8Characters();
