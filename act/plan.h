// The plans: DEL_ALL.SH, DEL_DUP.SH and LINK_DUP.SH are a short launcher
// for the shell and, after its "exit 1", a plan that `zwil --apply` carries
// out. Here is the plan's form, for the writer (output/shell_scripts.cpp)
// and the reader alike: its kinds and command words, the texts shown before
// the question, the quoting of a path, and the parser.
//
// A plan, after the launcher's last line:
//
//   zwil-plan 2 DEL_DUP          the form's version and the plan's kind
//                                (an empty line starts each group; a line
//                                beginning with "#" is a comment)
//   original P F D E             the group's original: held open, the
//                                others are compared with it
//   loesche P F D E              deleted if still the file catalogued, of the
//                                original's owner, and equal to the original
//   loesche_laengere P F D E     DEL_ALL: a longer member found with /l,
//                                deleted if it begins with the original
//   behalte P F D E              kept (a longer member in DEL_DUP, an empty
//                                file, a further name of an original)
//   geschuetzt P F D E           a file under a /o: directory: kept as the
//                                user asked, never looked at, counted apart
//                                (DEL_ALL: after the group, each name of a
//                                protected original too)
//   loesche_original P F D E     DEL_ALL, after the group: each name of the
//                                original, deleted once a duplicate of the
//                                same owner was equal to it
//   verlinke P F D E             LINK_DUP: replaced by a name of the original
//   teile P F D E                CLONE_DUP: given the original's blocks, where
//                                the file system finds the same bytes; the
//                                file and its names stay as they are
//
// P is the name's path as catalogued, D the physical path of its directory,
// both quoted: the bytes inside single quotes, a quote written '\'' as a
// shell would, and a control character (below 0x20, or 0x7F) as a
// backslash and three octal digits between quoted parts ('a'\012'b'), so
// that every name is one line. F is the identity of the file the scan
// opened, E that of the directory it listed the name in, each its device
// and inode in decimal with a colon between ("2049:1835012"). A name must
// be reached through a directory of identity E and be the regular file F.
// Any of them may be "-" where the scan did not know it: such a name is
// kept. Device numbers are those of the boot that wrote the plan: where a
// reboot or a remount gave a file system another (btrfs subvolumes, NFS),
// every name on it is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PlanKind : uint8_t { DeleteAll, DeleteDuplicates, LinkDuplicates, CloneDuplicates };
enum class PlanCommand : uint8_t { Original, Delete, DeleteLonger, Keep, DeleteOriginal, Link, Share, Protected };

// The launcher's last line; the plan begins after it.
constexpr char planLauncherEnd[] = "exit 1";
// The first line of the plan: this word, the form's version, the kind.
constexpr char planMagic[] = "zwil-plan";
constexpr char planVersion[] = "2";

const char* planKindWord(PlanKind kind);  // "DEL_ALL", "DEL_DUP", "LINK_DUP", "CLONE_DUP"
const char* planCommandWord(PlanCommand command);

// What the plan shows before it asks (CP850): the warning, the action, and
// for LINK_DUP and CLONE_DUP a note whose lines a "|" parts; nullptr for
// none.
struct PlanTexts {
    const char* warning;
    const char* action;
    const char* note;
};
PlanTexts planTexts(PlanKind kind);
// Shared with the batch files.
extern const char planDeleteAllAction[];
extern const char planDeleteDuplicatesAction[];

// Appends the quoted form of a path (the form above).
void appendPlanQuoted(std::string& out, std::string_view path);

// A device and an inode as the plan gives them.
struct PlanIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const PlanIdentity& a, const PlanIdentity& b) {
        return a.known == b.known && a.device == b.device && a.inode == b.inode;
    }
};

// Appends an identity in the plan's form ("-" where not known).
void appendPlanIdentity(std::string& out, const PlanIdentity& identity);

struct PlanLine {
    PlanCommand command = PlanCommand::Keep;
    std::string path;         // as catalogued
    PlanIdentity file;        // the file the scan opened
    std::string directory;    // the physical directory; empty: not known
    PlanIdentity directoryIdentity;  // the directory the scan listed it in
    uint32_t group = 0;       // lines of one group share the number
    uint32_t lineNumber = 0;  // in the file, from 1
    // The name in its directory: the path's last part.
    std::string_view name() const;
};

struct Plan {
    PlanKind kind = PlanKind::DeleteDuplicates;
    std::vector<PlanLine> lines;
};

// Why a plan does not parse, and where (0: the whole file).
struct PlanError {
    uint32_t lineNumber = 0;
    const char* reason = "";  // CP850
};

// Reads the whole plan: true with every line, or false with the first
// line that does not parse. The launcher before the plan is not read.
bool parsePlan(std::string_view text, Plan& plan, PlanError& error);
