// DEL_ALL.SH, DEL_DUP.SH and LINK_DUP.SH: the plans of the Linux build,
// written beside the five result files where the platform has them (their
// rows in the table of result files, output/output_files.cpp). Each is a
// short POSIX sh launcher that starts the very program that wrote it as
// `zwil --apply`, and after the launcher's "exit 1" the plan: one line per
// name, in the form act/plan.h describes, which the shell never reads. They
// list the same members as DEL_ALL.BAT and DEL_DUP.BAT, every name by its
// exact bytes. Here the bytes are composed; nothing is written.
#pragma once

#include <string>

#include "act/plan.h"
#include "catalog/file_table.h"
#include "output/member_lines.h"

// The launcher and the plan's first line; UTF-8, LF.
std::string scriptHeader(PlanKind kind);

// The command of a script line (output/member_lines.h); nullptr for a line
// that is none.
const char* scriptCommand(MemberLine line);
// The command, the name's path as stored, the identity of its file, the
// physical path of its directory and that directory's identity as the scan
// catalogued them ("-" where not known).
std::string scriptLine(const char* command, const FileEntry& entry);
// The same in two parts: what follows the command (a blank first, the line
// end last) is the same in every script, made once for a name.
std::string scriptArguments(const FileEntry& entry);
std::string scriptLine(const char* command, std::string_view arguments);
