// Which line a group member's name gets in each result file: one table of
// result file × member role, read by every result file. A role says what
// the name's file is in its group; the table says what each file does with
// it, so a rule such as "no delete file deletes an empty file" or "no result
// file changes a protected file" stands in one place.
#pragma once

#include <cstdint>
#include <string>

// What a name is in its group, in the order in which a name takes the first
// role that fits (memberRole).
enum class MemberRole : uint8_t {
    Unsafe,             // a batch file cannot name it safely: a remark in its place
    ProtectedOriginal,  // the original's own name, the file under a /o: directory
    ProtectedFurtherName,  // a further name of that original's file
    Protected,          // a name of any other member under a /o: directory
    EmptyOriginal,      // a name of the original of a group of empty files
    Original,           // the original's own name
    FurtherName,        // a further name of the original's file
    Empty,              // a name of an empty member
    Longer,             // a name of a member found with /l, longer than the original
    Duplicate,          // a name of any other member
};
constexpr int memberRoleCount = 10;

// The lines a name can get: the report line; in a batch file the command
// that hides it, the delete (with its unprotect line where needed) or the
// remark; in a script one of its commands, or no line at all.
enum class MemberLine : uint8_t {
    ReportLine,
    Hide,
    Delete,
    Remark,
    ScriptOriginal,  // "original": the reference the others are compared with
    ScriptDelete,    // "loesche"
    ScriptDeleteLonger,  // "loesche_laengere"
    ScriptKeep,      // "behalte"
    ScriptProtected,  // "geschuetzt": kept as the user asked, and counted so
    ScriptDeleteOriginal,  // "loesche_original": DEL_ALL.SH, after the group
    ScriptLink,      // "verlinke"
    // "teile": every name of a duplicate; the first shares the file's
    // blocks, the others are counted as its names
    ScriptShare,
    NoLine,          // DEL_ALL.SH: the original's further names go after the group
    NotApplicable,   // a script names every path exactly: it has no unsafe name
};

struct MemberFacts {
    bool original;     // the name belongs to the group's original
    bool furtherName;  // a further name of its file, not the entry's own
    bool isProtected;  // its file lies under a /o: directory
    bool empty;
    bool longer;
    bool unsafe;       // for a batch file: no command can name it safely
};
// The role of a name; unsafe counts for batch files only.
MemberRole memberRole(const MemberFacts& facts, bool batchFile);

// The column of the result file of that name; -1 for a file the table does
// not know.
int memberLineColumn(const char* resultFile);
// The line of a name of role in the file of column (NotApplicable for -1).
MemberLine memberLine(int column, MemberRole role);

// The line each name of the original gets after its group in the file of
// column (DEL_ALL.SH: deleted, or kept as protected), given the role of the
// original's own name; NoLine for none.
MemberLine lineAfterGroup(int column, MemberRole originalRole);

// The whole table as text, one line per role, one column per result file,
// and then the lines after a group for the roles of an original that have
// one.
std::string memberLineTable();
