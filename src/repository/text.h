#pragma once

#include <string>
#include <string_view>

namespace razirov {

// Removes spaces, tabs, CR, LF, VT and FF at both ends.
std::string TrimWhitespace(std::string_view text);

// Folds A-Z to a-z; every other byte (including all non-ASCII) stays as it is.
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool EndsWithIgnoreCaseAscii(std::string_view text, std::string_view suffix);
bool LessIgnoreCaseAscii(std::string_view a, std::string_view b);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace razirov

namespace razirov {

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD,
// for showing names the program cannot store.
std::string ToDisplayUtf8(std::string_view text);

// `text` made safe to print on a terminal: control characters (C0 but TAB,
// DEL and C1, which can move the cursor or recolour the screen) become \xNN or \uNNNN,
// and bytes that are not valid UTF-8 become \xNN, so the reader can still tell
// which name is meant. Every other character stays as it is.
std::string EscapeForTerminal(std::string_view text);

}  // namespace razirov
