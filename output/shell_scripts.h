// DEL_ALL.SH and DEL_DUP.SH: the delete batch files as POSIX shell scripts,
// written beside the five result files where the platform has a POSIX shell.
// They list the same members as DEL_ALL.BAT and DEL_DUP.BAT, but every name
// is quoted so that any byte is safe, and each deletion is checked when the
// script runs: a member that is no longer a regular file equal to its
// group's original is kept.
#pragma once

#include "catalog/file_table.h"

// Where the platform has no POSIX shell (the Windows build), every function
// here does nothing.
void removeOldShellScripts();
// Creates both, after the five files; the first failure ends the run with
// the message of the result files.
void createShellScripts();
void writeShellScriptHeaders();
// One group member; original is the group's first. sizeDiffers marks a
// member of a group found with /l that is longer than its original.
void writeShellScriptMember(const FileEntry& entry, bool original, bool sizeDiffers);
// After the group's last member: DEL_ALL.SH deletes the original last.
void finishShellScriptGroup();
// The counts and the exit code, then closing.
void finishShellScripts();
void closeShellScripts();
void discardShellScripts();
