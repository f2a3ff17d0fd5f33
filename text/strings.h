// String helpers: German upper-casing of options, trailing separators of
// directory paths, and the number formatting of the report.
#pragma once

#include <cstdint>

#include "text/text.h"

// Byte by byte; the umlaut rows of CP850 and Windows-1252 both apply.
Text upperGerman(const Text& text);

// Appends separator unless the text is empty or already ends with it. A text
// of 255 bytes has no room: it is returned unchanged, and callers that need
// the separator test the result.
Text addTrailingSeparator(const Text& path, char separator);

// Signed decimal, padded on the left with blanks (or "0" with zeroFill) to
// width characters; a longer number is never cut.
Text formatNumber(int64_t value, uint8_t width, bool zeroFill);
