// DEL_ALL.SH and DEL_DUP.SH: POSIX sh, UTF-8, LF line ends, executable.
//
// A batch file can only name a member whose path survives the conversion
// into CP850 and the command interpreter's parsing; a shell script names
// every member exactly: the path is the file system's bytes inside single
// quotes, where only the quote itself needs the form '\''. Behind the path
// stand the inode number of the file the scan opened and the physical path
// of its directory. Each command is a function of the script's own that
// checks the file when the script runs, so a file changed, replaced or
// linked since ZWIL's run, or one that a directory replaced by a link now
// leads to, is kept and named:
//
//   original P I D          the group's original (kept by DEL_DUP.SH); the
//                           others are deleted only while it is still the
//                           file catalogued
//   loesche P I D           deleted if still the file catalogued and equal to
//                           the original
//   loesche_laengere P I D  DEL_ALL.SH, a longer member of a group found with
//                           /l: deleted if it still begins with the
//                           original's content
//   behalte P I D           DEL_DUP.SH, a longer member: it holds bytes the
//                           original lacks, so it stays
//   loesche_original        DEL_ALL.SH, after the group: the original, deleted
//                           only when one of its duplicates was still equal
//                           to it and it is still the file catalogued
//
// The texts below are CP850, like every text of ZWIL, and written as UTF-8.
#include "output/shell_scripts.h"

#include "catalog/catalogued_identity.h"
#include "text/codepage.h"

namespace {

// The functions every script defines. Every command names its file by the
// path, the inode and the physical directory the run catalogued; derselbe
// holds while the path still leads to that very file: a regular file, no
// link, that inode, in a directory whose physical path is the catalogued one
// (a directory replaced by a link to another one has another). A path is
// compared with "--" before it, and only after these tests: cmp through a
// link to the original would find the original equal to itself. The
// physical path is read with a "." behind it, so that a name ending in a
// line feed keeps it.
const char functions[] =
    "regulaer() { [ -f \"$1\" ] && [ ! -L \"$1\" ]; }\n"
    "derselbe() {\n"
    "    regulaer \"$1\" || return 1\n"
    "    i=$(ls -di -- \"$1\") || return 1\n"
    "    i=${i#\"${i%%[! ]*}\"}\n"
    "    [ \"${i%% *}\" = \"$2\" ] || return 1\n"
    "    p=$(cd -P \"${1%/*}/\" && pwd -P && echo .) || return 1\n"
    "    [ \"${p%??}\" = \"$3\" ]\n"
    "}\n"
    "zwei_dateien() {\n"
    "    [ \"$o_derselbe\" = 1 ] && regulaer \"$o\" && derselbe \"$@\" && ! [ \"$1\" -ef \"$o\" ]\n"
    "}\n"
    "gleich() { zwei_dateien \"$@\" && cmp -s -- \"$o\" \"$1\"; }\n"
    "beginnt_gleich() {\n"
    "    zwei_dateien \"$@\" || return 1\n"
    "    n=$(wc -c < \"$o\") || return 1\n"
    "    n=$((n + 0))\n"
    "    { dd bs=65536 count=$((n / 65536)) 2>/dev/null\n"
    "      dd bs=1 count=$((n % 65536)) 2>/dev/null; } < \"$1\" | cmp -s -- \"$o\" -\n"
    "}\n"
    "entferne() {\n"
    "    if rm -f -- \"$1\"; then geloescht=$((geloescht + 1)); else behalten=$((behalten + 1)); fi\n"
    "}\n"
    "veraendert() {\n"
    "    printf '%s%s\\n' '\x81" "bersprungen (ver\x84ndert): ' \"$1\"\n"
    "    behalten=$((behalten + 1))\n"
    "}\n"
    "original() {\n"
    "    o=$1 o_inode=$2 o_ort=$3 bestaetigt=0 o_derselbe=0\n"
    "    if derselbe \"$@\"; then o_derselbe=1; fi\n"
    "}\n"
    "loesche() { if gleich \"$@\"; then bestaetigt=1; entferne \"$1\"; else veraendert \"$1\"; fi; }\n"
    "loesche_laengere() {\n"
    "    if beginnt_gleich \"$@\"; then bestaetigt=1; entferne \"$1\"; else veraendert \"$1\"; fi\n"
    "}\n"
    "behalte() { :; }\n"
    "loesche_original() {\n"
    "    if [ \"$bestaetigt\" = 1 ] && derselbe \"$o\" \"$o_inode\" \"$o_ort\"; then\n"
    "        entferne \"$o\"\n"
    "    else\n"
    "        veraendert \"$o\"\n"
    "    fi\n"
    "}\n"
    "geloescht=0\n"
    "behalten=0\n"
    "bestaetigt=0\n"
    "o_derselbe=0\n"
    "o=\n";

const char trailer[] =
    "\n"
    "echo\n"
    "echo \"Gel\x94schte Dateien     : $geloescht\"\n"
    "echo \"\x9A" "bersprungene Dateien : $behalten\"\n"
    "[ \"$behalten\" -eq 0 ] || exit 1\n";

std::string utf8(std::string_view cp850) {
    std::string out;
    out.reserve(cp850.size() + 16);
    for (char c : cp850) appendUtf8(out, oemToUnicode(static_cast<uint8_t>(c)));
    return out;
}

// The path's bytes unchanged inside single quotes; a quote ends the quoted
// part, stands escaped, and a new quoted part begins.
std::string quoted(std::string_view path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

std::string scriptHeader(const char* warning, const char* action) {
    std::string header = "#!/bin/sh\n";
    header += "# ZWIL: Mit -y als erstem Argument entf\x84llt die R\x81" "ckfrage.\n";
    header += "set -u\n";
    header += "echo\n";
    header += std::string("echo '") + warning + "'\n";
    header += std::string("echo '") + action + "'\n";
    header += "echo\n";
    header += "echo 'Abbruch mit CTRL-C, die Eingabetaste startet den Vorgang!'\n";
    header += "echo\n";
    // Only an empty line starts: "n", a blank or the end of input ends here.
    header += "if [ \"${1-}\" != -y ]; then\n";
    header += "    if ! IFS= read -r eingabe || [ -n \"$eingabe\" ]; then\n";
    header += "        echo 'Abbruch!'\n";
    header += "        exit 1\n";
    header += "    fi\n";
    header += "fi\n";
    header += functions;
    return utf8(header);
}

const char* scriptCommand(bool listsOriginals, bool original, bool longer) {
    if (original) return "original";
    if (!listsOriginals) return longer ? "behalte" : "loesche";
    return longer ? "loesche_laengere" : "loesche";
}

// What is not known is "-": no inode and no physical path is ever "-", so
// the script keeps such a file.
std::string scriptLine(const char* command, const FileEntry& entry) {
    std::string line = std::string(command) + ' ' + quoted(entry.path.view());
    uint64_t inode = 0;
    line += cataloguedInode(entry, inode) ? ' ' + std::to_string(inode) : std::string(" -");
    std::string directory;
    line += cataloguedDirectory(entry.path, directory) ? ' ' + quoted(directory)
                                                       : std::string(" -");
    return line + '\n';
}

std::string scriptTrailer() { return utf8(trailer); }
