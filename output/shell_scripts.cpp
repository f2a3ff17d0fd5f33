// DEL_ALL.SH and DEL_DUP.SH: POSIX sh, UTF-8, LF line ends, executable.
//
// A batch file can only name a member whose path survives the conversion
// into CP850 and the command interpreter's parsing; a shell script names
// every member exactly: the path is the file system's bytes inside single
// quotes, where only the quote itself needs the form '\''. Each command is a
// function of the script's own that checks the file when the script runs,
// so a file changed, replaced or linked since ZWIL's run is kept and named:
//
//   original P          the group's original (kept by DEL_DUP.SH)
//   loesche P           deleted if still a regular file equal to the original
//   loesche_laengere P  DEL_ALL.SH, a longer member of a group found with /l:
//                       deleted if it still begins with the original's content
//   behalte P           DEL_DUP.SH, a longer member: it holds bytes the
//                       original lacks, so it stays
//   loesche_original    DEL_ALL.SH, after the group: the original, deleted only
//                       when one of its duplicates was still equal to it
//
// The texts below are CP850, like every text of ZWIL, and written as UTF-8.
#include "output/shell_scripts.h"

#include "text/codepage.h"

namespace {

// The functions every script defines. A path is compared with "--" before
// it, and only after the tests that it is a regular file and no link: cmp
// through a link to the original would find the original equal to itself.
const char functions[] =
    "regulaer() { [ -f \"$1\" ] && [ ! -L \"$1\" ]; }\n"
    "zwei_dateien() { regulaer \"$1\" && regulaer \"$o\" && ! [ \"$1\" -ef \"$o\" ]; }\n"
    "gleich() { zwei_dateien \"$1\" && cmp -s -- \"$o\" \"$1\"; }\n"
    "beginnt_gleich() {\n"
    "    zwei_dateien \"$1\" || return 1\n"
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
    "original() { o=$1; bestaetigt=0; }\n"
    "loesche() { if gleich \"$1\"; then bestaetigt=1; entferne \"$1\"; else veraendert \"$1\"; fi; }\n"
    "loesche_laengere() {\n"
    "    if beginnt_gleich \"$1\"; then bestaetigt=1; entferne \"$1\"; else veraendert \"$1\"; fi\n"
    "}\n"
    "behalte() { :; }\n"
    "loesche_original() {\n"
    "    if [ \"$bestaetigt\" = 1 ] && regulaer \"$o\"; then entferne \"$o\"; else veraendert \"$o\"; fi\n"
    "}\n"
    "geloescht=0\n"
    "behalten=0\n"
    "bestaetigt=0\n"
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
std::string quoted(const Text& path) {
    std::string out = "'";
    for (char c : path.view()) {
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

std::string scriptLine(const char* command, const Text& path) {
    return std::string(command) + ' ' + quoted(path) + '\n';
}

std::string scriptTrailer() { return utf8(trailer); }
