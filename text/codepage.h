// Code pages: the fixed CP850 -> Windows-1252 table, its inverse built at
// start-up, and the conversions of paths into CP850 for the console and the
// result files.
#pragma once

#include <cstdint>
#include <string>

#include "text/text.h"
#include "text/utf8.h"

// oemToAnsiTable[c - 0x80]: the Windows-1252 code of CP850 code c, or "_".
extern const uint8_t oemToAnsiTable[128];
// ansiToOemTable[a - 0x80]: the CP850 code of Windows-1252 code a, or "_".
// Valid after buildAnsiToOemTable.
extern uint8_t ansiToOemTable[128];

void buildAnsiToOemTable();

// Byte for byte, Windows-1252 to CP850; the length never changes.
Text toOem(const Text& ansi);

// The Linux form: the path read as UTF-8; a character that Windows-1252 has
// is converted through ansiToOemTable, any other becomes "_"; a byte that is
// no part of valid UTF-8 is taken as a Windows-1252 byte.
Text utf8ToOem(const Text& utf8);

// True when the conversion had to put "_" for a character that CP850 cannot
// show (as opposed to a real "_" in the name), or, for UTF-8, met a byte that
// is no valid UTF-8: either way the converted path is not the file's name.
// A path that is not UTF-8 is in the Windows form (text/windows_names.h),
// where every marked character is one that CP850 lacks.
bool hasCharacterWithoutOem(const Text& path, bool pathIsUtf8);

// The Unicode code point of a CP850 byte, for rendering on a UTF-8 terminal.
uint32_t oemToUnicode(uint8_t c);

// Paths in the catalogue are UTF-8 on Linux and in the Windows form on
// Windows (Windows-1252, each character it lacks marked: text/windows_names.h);
// the driver says which once at start. pathToOem then applies the right
// form: for the Windows form toOem byte for byte, each marked character "_".
void setPathsAreUtf8(bool utf8);
Text pathToOem(const Text& path);
bool pathHasCharacterWithoutOem(const Text& path);

// A path as it is shown in any line ZWIL writes: converted into CP850, with
// every control character (below 0x20) as "_", so a name can never break a
// line or start a command.
Text displayPath(const Text& path);
// The same for a path of any length, converted whole: a line that shows a
// path too long for the catalogue is cut only after the conversion, where it
// passes 255 characters (a cut before it would drop characters that fit, and
// one inside a UTF-8 sequence would show a stray character).
std::string displayLongPath(std::string_view path);

// The length of a path as its limit of 255 counts it: its bytes (UTF-8), or
// its characters (the Windows form, long forms expanded: the Windows
// functions count characters, not the form's bytes).
std::size_t pathLength(const Text& path);
std::size_t pathLength(std::string_view path);
// A directory named by the user, with its separator added where it has
// none: plainly where its bytes fit; in the Windows form a long form where
// only its characters do. false where it does not fit.
bool directoryPath(std::string_view directory, char separator, Text& path);
// Appends name to path, for a directory keeping a byte free for its
// separator: plainly where the bytes fit; in the Windows form, where they
// would not while the characters do, the whole path becomes one long form
// (text/long_forms.h). false where the path does not fit: its bytes (UTF-8)
// or its characters (Windows form) pass the limit.
bool appendToPath(Text& path, const Text& name, bool directory);
// A name as the Windows layer read it: a name whose form passes 255 bytes
// is one long form.
Text nameInCatalogueForm(std::string_view form);
// Only the control characters masked, the bytes otherwise as stored (the
// messages insert paths unconverted); in the Windows form a marked character
// is one "_" too.
Text maskControlCharacters(const Text& text);
bool hasControlCharacter(const Text& text);
