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

// "1 snapshot", "2 snapshots": the count with the noun in the form it takes.
std::string CountText(long long count, std::string_view singular, std::string_view plural);

// A size for people: "0 bytes", "1 byte", "980 bytes", then KiB, MiB, GiB and
// TiB with one decimal ("1.5 KiB", "23.0 MiB").
std::string ByteSizeText(unsigned long long bytes);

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
