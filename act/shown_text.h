// The act's output: a CP850 text shown as UTF-8, and a name as the file
// system's bytes with every control character shown as "_", so that no
// name can move the cursor, erase a line or fake a count.
#pragma once

#include <string>
#include <string_view>

// The bytes of a name as they may be shown: a control character (C0, DEL,
// and C1 in its UTF-8 form) and every byte that is no part of valid UTF-8
// become "_"; everything else is kept.
std::string shownName(std::string_view bytes);
// Writes the CP850 text, then the name shown, then LF.
void sayLine(std::string_view cp850, std::string_view name = {});
