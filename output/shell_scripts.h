// DEL_ALL.SH and DEL_DUP.SH: the delete batch files as POSIX shell scripts,
// written beside the five result files where the platform has a POSIX shell
// (their rows in the table of result files, output/output_files.cpp), and
// LINK_DUP.SH, which replaces each duplicate by a hard link to its original.
// They list the same members as DEL_ALL.BAT and DEL_DUP.BAT, but every name
// is quoted so that any byte is safe, and each deletion or link is checked
// when the script runs: a member that is no longer the file the scan
// catalogued, or no longer equal to its group's original, is kept. Here the
// scripts' bytes are composed; nothing is written.
#pragma once

#include <string>

#include "catalog/file_table.h"

// What a script does with a group's duplicates.
enum class ScriptKind { DeleteAll, DeleteDuplicates, LinkDuplicates };

// The first lines, with the warning, the action and a note (CP850 texts,
// note nullptr for none; a "|" in it breaks the line) shown to the user, and
// the functions the commands call; UTF-8, LF.
std::string scriptHeader(const char* warning, const char* action, const char* note);

// What a name is in its group: a name of the original, of a duplicate, of a
// member found with /l that is longer than the original; or of an empty
// file, which no script deletes (it frees nothing, and its name is often
// its meaning).
enum class ScriptRole { Original, Duplicate, Longer, Empty };
// The command for one name of a group member; nullptr where the name gets
// no line (DEL_ALL.SH deletes the original's names after the group).
// furtherName: a further name of the member's file.
const char* scriptCommand(ScriptKind kind, ScriptRole role, bool furtherName);
// The command, the name's path as stored, its inode and the physical path
// of its directory as the scan catalogued them ("-" where not known).
std::string scriptLine(const char* command, const FileEntry& entry);
// The same in two parts: what follows the command (a blank first, the line
// end last) is the same in every script, made once for a name.
std::string scriptArguments(const FileEntry& entry);
std::string scriptLine(const char* command, std::string_view arguments);
// DEL_ALL.SH, after a group's last member: each name of its original.
constexpr char scriptOriginalEnd[] = "loesche_original";
// The counts and the exit code.
std::string scriptTrailer(ScriptKind kind);
