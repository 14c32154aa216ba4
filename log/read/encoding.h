// The text forms a saved run comes in: the program's own bytes (which are
// ASCII), UTF-8 with a byte order mark, or UTF-16LE with or without one, as
// cmd and PowerShell's > save them. UTF-16BE and UTF-32 are told apart from
// these and refused, so that they do not read as a file of strange lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How the file's text is stored, told by its first four bytes: a byte order
// mark, or the zero bytes of UTF-16 or UTF-32 text that has none.
struct TextForm {
  bool Utf16 = false;  // UTF-16LE; otherwise the bytes as the program wrote them
  size_t Skip = 0;     // the byte order mark
};

// FindTextForm needs no more than the text's first four bytes.
constexpr size_t TextFormBytes = 4;

// The form of the text that starts with start (its first four bytes, or all
// of it when shorter); none, with *fault saying why, for a form that is not
// read.
std::optional<TextForm> FindTextForm(std::string_view start, std::string* fault);

// Turns UTF-16LE text into the bytes it stands for, as long as each
// character is one the program writes (ASCII): at most room bytes into
// out, from the whole units of in; *used gets how many bytes of in that
// took. It stops at a character beyond ASCII, naming it in *fault; a unit
// that may begin a pair is left for the next call unless atEnd, so that
// the name is whole.
size_t DecodeUtf16Le(const char* in, size_t size, bool atEnd, char* out, size_t room, size_t* used,
                     std::string* fault);
