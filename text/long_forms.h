// Long forms of Windows paths. In the catalogue's Windows form a character
// that Windows-1252 lacks takes four bytes or more (text/windows_names.h),
// so a path of another script passes the 255 bytes of a record long before
// it reaches the 255 characters the Windows functions allow. Such a path
// keeps a stretch of itself in a table of long forms, and holds in its
// place a reference: the mark 0x02 and three bytes of 0x80 or above (the
// stretch's number, seven bits each). No Windows name holds a control
// character, and U+0002 in an argument is a marked character, so the mark
// is unambiguous; the bytes behind it are no "\", ":" or ".". A stretch is
// stored once, however many paths refer to it; only long paths make
// stretches, so a tree of short paths costs nothing here.
//
// The table is written by the main thread only, and a stretch never moves
// or changes once it is there: a reader thread that was handed a path reads
// the stretches it refers to without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint8_t longFormMark = 0x02;
constexpr std::size_t longFormReferenceLength = 4;

// A new run: the stretches of the last are dropped.
void resetLongForms();

// The reference to stretch (stored, or found stored already); empty when the
// table is full.
std::string longFormReference(std::string_view stretch);

// The whole form: every reference replaced by its stretch.
std::string expandedLongForms(std::string_view form);
bool hasLongFormReference(std::string_view form);
