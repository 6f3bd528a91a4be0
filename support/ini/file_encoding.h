#pragma once

#include <string>
#include <string_view>

// The encoding a settings file is kept in, and its text in the form the INI engine edits. A file
// is written back in the encoding it was read in, byte-order mark and all, so that one file never
// holds two encodings.
namespace ini {

enum class Encoding {
    Windows1251,   // no mark, and not UTF-8 with something beyond ASCII; new files too
    Utf8,          // no mark, well-formed UTF-8 with something beyond ASCII in it
    Utf8WithMark,  // starts with EF BB BF
    Utf16Le,       // starts with FF FE
    Utf16Be,       // starts with FE FF
};

// A byte-order mark decides; without one, well-formed UTF-8 that holds anything beyond ASCII is
// UTF-8 (Cyrillic in Windows-1251 practically never is), and everything else Windows-1251. A
// file of ASCII alone reads the same either way and stays as it is.
Encoding encodingOf(std::string_view fileBytes);

// A file taken apart: its text as the engine edits it (Windows-1251 bytes, or UTF-8 for the
// Unicode encodings, a UTF-16 file's lone surrogates in their three-byte form), and the bytes it
// cannot hold, a UTF-16 file's odd last byte, kept to be put back after it.
struct FileText {
    Encoding encoding = Encoding::Windows1251;
    std::string text;
    std::string tail;
};

FileText decodeFile(std::string_view fileBytes);
// The file's bytes again: mark, text and tail. A file decoded and encoded unchanged comes back
// byte for byte.
std::string encodeFile(const FileText& file);

// The first bytes of a file cut after the last line break in them (a line feed in the file's own
// encoding): what can be read of a file of which only its beginning is at hand, no line taken for
// shorter than it is. The byte-order mark alone, or nothing, when no line ends in them.
std::string_view wholeLinesOf(std::string_view fileStart);

}  // namespace ini
