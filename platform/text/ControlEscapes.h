#pragma once

#include <string>
#include <string_view>

// The text as a terminal or the window may show it without obeying it: control characters are
// written as escapes ("\x1b", and "\u009b" for the C1 controls, CSI among them), and so is each
// byte that is not part of a well-formed UTF-8 character ("\x9b"), so that text from outside (a
// device's reply, another program's name, a path) cannot retitle or clear the terminal, or
// worse. So are the format characters and the line and paragraph separators ("\u202e",
// "\U000e0041"), so that such text cannot reorder what the program says around it (the
// bidirectional controls), hide part of it, or break its line; only the joiners (U+200C,
// U+200D) stay where they join two characters that are drawn, as in emoji sequences and
// Persian or Indic names. The controls in `kept` stay as they are.
std::string escapedControls(std::string_view text, std::string_view kept = "\n\r\t");
