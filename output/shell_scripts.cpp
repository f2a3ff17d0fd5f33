// DEL_ALL.SH, DEL_DUP.SH and LINK_DUP.SH: POSIX sh, UTF-8, LF line ends,
// run as `sh DEL_DUP.SH`.
//
// A batch file can only name a member whose path survives the conversion
// into CP850 and the command interpreter's parsing; a shell script names
// every member exactly: the path is the file system's bytes inside single
// quotes, where only the quote itself needs the form '\''. Behind the path
// stand the inode number of the file the scan opened and the physical path
// of its directory. Each command is a function of the script's own:
//
//   original P I D          the group's original (kept by DEL_DUP.SH), held
//                           open while the group's lines run; the others are
//                           compared with what it holds
//   loesche P I D           deleted if still the file catalogued and equal to
//                           the original
//   loesche_laengere P I D  DEL_ALL.SH, a longer member of a group found with
//                           /l: deleted if it still begins with the
//                           original's content
//   behalte P I D           kept: a longer member in DEL_DUP.SH (it holds
//                           bytes the original lacks), an empty file, a
//                           further name of an original in DEL_DUP.SH
//   loesche_original P I D  DEL_ALL.SH, after the group, each name of the
//                           original: deleted only when one of its
//                           duplicates was still equal to it
//   verlinke P I D          LINK_DUP.SH: replaced by a hard link to the
//                           original, if still the file catalogued, equal to
//                           the original and on its file system: the original
//                           is linked to a new name in the duplicate's
//                           directory, which is then renamed over the
//                           duplicate, so the name never disappears
//
// Another user may change the tree while root runs a script: swap a
// directory for a link to one of root's, again and again. No path is
// therefore looked up twice. The script enters the name's directory once
// ("cd -P"), checks that it is the catalogued physical directory, opens
// the bare name there and checks that the open file is the catalogued
// inode (the kernel's fdinfo, read by the shell itself); the content is
// compared through the open descriptors, and the name removed is the bare
// name in that very directory, while it is still the open file. A link or
// a swapped directory can then lead to nothing but a skip. Per name only
// cmp and rm are programs of their own: 3,000 deletions take seconds.
//
// The texts below are CP850, like every text of ZWIL, and written as UTF-8.
#include "output/shell_scripts.h"

#include <algorithm>

#include "catalog/catalogued_identity.h"
#include "text/codepage.h"

namespace {

// The functions every script defines. betrete enters the directory the
// path names, which must be the catalogued one: a shell that takes its
// physical path from the kernel after "cd -P" (dash, busybox) shows it in
// PWD, one that builds it from the names (bash, whose "pwd -P" does the
// same) may show the catalogued path for another directory that a swapped
// link led to; the inode of the file opened there is the check that holds
// in both. nimm leaves the bare name in n; 2: gone, 1: no longer a regular
// file of that directory.
// fdinfo gives an open file's inode without a program; where it is
// missing (an old kernel), ls tells it. The descriptor 5 keeps the
// script's standard error for rm's own messages.
const char functions[] =
    "unset CDPATH\n"
    "exec 5>&2\n"
    "terminal=0\n"
    "gesamt=\n"
    "if [ -t 1 ]; then\n"
    "    terminal=1\n"
    "    gesamt=$(grep -c -E '^(original|loesche|loesche_laengere|behalte|loesche_original|verlinke) ' -- \"$0\" 2>/dev/null)\n"
    "fi\n"
    "fertig=0\n"
    "fortschritt() {\n"
    "    fertig=$((fertig + 1))\n"
    "    [ \"$terminal\" = 1 ] || return 0\n"
    "    if [ -n \"$gesamt\" ]; then printf '\\r%s von %s' \"$fertig\" \"$gesamt\"; else printf '\\r%s' \"$fertig\"; fi\n"
    "}\n"
    "zeile_frei() { if [ \"$terminal\" = 1 ]; then printf '\\r\\033[K'; fi; }\n"
    "uebersprungen() {\n"
    "    zeile_frei\n"
    "    if [ \"$1\" = 2 ]; then\n"
    "        printf '%s%s\\n' '\x81" "bersprungen (nicht vorhanden): ' \"$2\"\n"
    "    else\n"
    "        printf '%s%s\\n' '\x81" "bersprungen (ver\x84ndert): ' \"$2\"\n"
    "    fi\n"
    "    behalten=$((behalten + 1))\n"
    "}\n"
    "betrete() {\n"
    "    [ \"$3\" != - ] || return 1\n"
    "    if ! cd -P -- \"${1%/*}/\" 2>/dev/null; then\n"
    "        if [ -e \"${1%/*}/\" ]; then return 1; fi\n"
    "        return 2\n"
    "    fi\n"
    "    [ \"$PWD\" = \"$3\" ]\n"
    "}\n"
    "nimm() {\n"
    "    n=${1##*/}\n"
    "    betrete \"$@\" || return\n"
    "    if [ ! -e \"$n\" ] && [ ! -L \"$n\" ]; then return 2; fi\n"
    "    [ -f \"$n\" ] && [ ! -L \"$n\" ]\n"
    "}\n"
    "inode() {\n"
    "    i= mnt=\n"
    "    while read -r k v; do\n"
    "        case $k in mnt_id:) mnt=$v ;; ino:) i=$v; break ;; esac\n"
    "    done 2>/dev/null < \"/proc/self/fdinfo/$1\"\n"
    "    if [ -z \"$i\" ]; then\n"
    "        i=$(ls -diL \"/dev/fd/$1\" 2>/dev/null) || i=\n"
    "        i=${i#\"${i%%[! ]*}\"}\n"
    "        i=${i%% *}\n"
    "    fi\n"
    "    [ -n \"$i\" ] && [ \"$i\" = \"$2\" ]\n"
    "}\n"
    "entferne() {\n"
    "    [ \"$n\" -ef /dev/fd/4 ] && [ ! -L \"$n\" ] || return 1\n"
    "    if rm -f -- \"$n\" 2>&5; then geloescht=$((geloescht + 1)); else behalten=$((behalten + 1)); fi\n"
    "}\n"
    "zweite() { inode 4 \"$1\" && [ \"$o_da\" = 1 ] && ! [ /dev/fd/3 -ef /dev/fd/4 ]; }\n"
    "beginnt_gleich() {\n"
    "    m=$(wc -c < /dev/fd/3) || return 1\n"
    "    m=$((m + 0))\n"
    "    { dd bs=65536 count=$((m / 65536)) 2>/dev/null\n"
    "      dd bs=1 count=$((m % 65536)) 2>/dev/null; } < /dev/fd/4 | cmp -s /dev/fd/3 -\n"
    "}\n"
    "original() {\n"
    "    fortschritt\n"
    "    o_da=0 bestaetigt=0\n"
    "    exec 3<&-\n"
    "    nimm \"$@\" || return 0\n"
    "    { command exec 3< \"$n\"; } 2>/dev/null || return 0\n"
    "    if inode 3 \"$2\"; then o_da=1 o_mnt=$mnt; fi\n"
    "}\n"
    "loesche() {\n"
    "    fortschritt\n"
    "    nimm \"$@\" || { uebersprungen $? \"$1\"; return; }\n"
    "    { zweite \"$2\" && cmp -s /dev/fd/3 /dev/fd/4 && bestaetigt=1 && entferne; } 2>/dev/null 4< \"$n\" ||\n"
    "        uebersprungen 1 \"$1\"\n"
    "}\n"
    "loesche_laengere() {\n"
    "    fortschritt\n"
    "    nimm \"$@\" || { uebersprungen $? \"$1\"; return; }\n"
    "    { zweite \"$2\" && beginnt_gleich && bestaetigt=1 && entferne; } 2>/dev/null 4< \"$n\" ||\n"
    "        uebersprungen 1 \"$1\"\n"
    "}\n"
    "behalte() { fortschritt; }\n"
    "loesche_original() {\n"
    "    fortschritt\n"
    "    nimm \"$@\" || { uebersprungen $? \"$1\"; return; }\n"
    "    { inode 4 \"$2\" && [ \"$o_da\" = 1 ] && [ \"$bestaetigt\" = 1 ] && [ /dev/fd/3 -ef /dev/fd/4 ] &&\n"
    "      entferne; } 2>/dev/null 4< \"$n\" || uebersprungen 1 \"$1\"\n"
    "}\n"
    "geloescht=0\n"
    "behalten=0\n"
    "bestaetigt=0\n"
    "o_mnt=\n"
    "o_da=0\n";

// LINK_DUP.SH's own. The original is linked through its open descriptor
// (ln -L on /dev/fd/3 links the very file that was compared, wherever a
// link may now lead its path), under a new name in the duplicate's pinned
// directory, and that name renamed over the duplicate's (mv -T never moves
// it into a directory put there meanwhile). A hard link exists only within
// one mount: a duplicate of another is kept. Whatever fails leaves the
// duplicate as it was and its temporary name removed.
const char linkFunctions[] =
    "andere_mount() { [ -n \"$o_mnt\" ] && [ -n \"$mnt\" ] && [ \"$o_mnt\" != \"$mnt\" ]; }\n"
    "ersetze() {\n"
    "    t=.zwil-link-$$-$fertig\n"
    "    if ln -L -- /dev/fd/3 \"$t\" 2>/dev/null; then\n"
    "        if [ \"$t\" -ef /dev/fd/3 ] && [ \"$n\" -ef /dev/fd/4 ] && [ ! -L \"$n\" ] &&\n"
    "           mv -fT -- \"$t\" \"$n\" 2>&5; then\n"
    "            verlinkt=$((verlinkt + 1))\n"
    "            return 0\n"
    "        fi\n"
    "        rm -f -- \"$t\"\n"
    "    fi\n"
    "    grund='nicht verlinkbar'\n"
    "    return 1\n"
    "}\n"
    "verlinke() {\n"
    "    fortschritt\n"
    "    nimm \"$@\" || { uebersprungen $? \"$1\"; return; }\n"
    "    grund=\n"
    "    { zweite \"$2\" && cmp -s /dev/fd/3 /dev/fd/4 &&\n"
    "      if andere_mount; then grund='anderes Dateisystem'; false; else ersetze; fi; } 2>/dev/null 4< \"$n\" ||\n"
    "        if [ -n \"$grund\" ]; then uebersprungen_weil \"$grund\" \"$1\"; else uebersprungen 1 \"$1\"; fi\n"
    "}\n"
    "uebersprungen_weil() {\n"
    "    zeile_frei\n"
    "    printf '%s%s): %s\\n' '\x81" "bersprungen (' \"$1\" \"$2\"\n"
    "    behalten=$((behalten + 1))\n"
    "}\n"
    "verlinkt=0\n";

const char trailerStart[] =
    "\n"
    "exec 3<&-\n"
    "zeile_frei\n"
    "echo\n";
const char deletedCount[] = "echo \"Gel\x94schte Dateien     : $geloescht\"\n";
const char linkedCount[] = "echo \"Verlinkte Dateien     : $verlinkt\"\n";
const char trailerEnd[] =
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
void appendQuoted(std::string& out, std::string_view path) {
    out += '\'';
    for (std::size_t from = 0;;) {
        const std::size_t quote = path.find('\'', from);
        out.append(path.substr(from, quote == std::string_view::npos ? quote : quote - from));
        if (quote == std::string_view::npos) break;
        out += "'\\''";
        from = quote + 1;
    }
    out += '\'';
}

}  // namespace

std::string scriptHeader(const char* warning, const char* action, const char* note) {
    std::string header = "#!/bin/sh\n";
    header += "# ZWIL: Mit -y als erstem Argument entf\x84llt die R\x81" "ckfrage.\n";
    header += "set -u\n";
    header += "echo\n";
    header += std::string("echo '") + warning + "'\n";
    header += std::string("echo '") + action + "'\n";
    for (std::string_view rest = note ? note : ""; !rest.empty();) {
        const std::size_t cut = std::min(rest.find('|'), rest.size());
        header += "echo '" + std::string(rest.substr(0, cut)) + "'\n";
        rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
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
    if (note != nullptr) header += linkFunctions;
    return utf8(header);
}

// DEL_ALL.SH deletes the original's names after the group (scriptOriginalEnd),
// so its further names get no line in the group; the others keep them. A
// longer member holds bytes the original lacks: only DEL_ALL.SH deletes it.
const char* scriptCommand(ScriptKind kind, ScriptRole role, bool furtherName) {
    switch (role) {
        case ScriptRole::Empty: return "behalte";
        case ScriptRole::Original:
            if (!furtherName) return "original";
            return kind == ScriptKind::DeleteAll ? nullptr : "behalte";
        case ScriptRole::Longer: return kind == ScriptKind::DeleteAll ? "loesche_laengere" : "behalte";
        case ScriptRole::Duplicate: break;
    }
    return kind == ScriptKind::LinkDuplicates ? "verlinke" : "loesche";
}

// What is not known is "-": no inode and no physical path is ever "-", so
// the script keeps such a file.
std::string scriptArguments(const FileEntry& entry) {
    std::string arguments;
    arguments.reserve(2 * entry.path.size() + 32);
    arguments += ' ';
    appendQuoted(arguments, entry.path.view());
    uint64_t inode = 0;
    if (cataloguedInode(entry, inode)) arguments.append(" ").append(std::to_string(inode));
    else arguments += " -";
    std::string directory;
    if (cataloguedDirectory(entry.path, directory)) {
        arguments += ' ';
        appendQuoted(arguments, directory);
    } else {
        arguments += " -";
    }
    arguments += '\n';
    return arguments;
}

std::string scriptLine(const char* command, std::string_view arguments) {
    std::string line;
    line.reserve(std::char_traits<char>::length(command) + arguments.size());
    return line.append(command).append(arguments);
}

std::string scriptLine(const char* command, const FileEntry& entry) {
    return scriptLine(command, scriptArguments(entry));
}

std::string scriptTrailer(ScriptKind kind) {
    std::string trailer = trailerStart;
    trailer += kind == ScriptKind::LinkDuplicates ? linkedCount : deletedCount;
    return utf8(trailer + trailerEnd);
}
