// The plans' bytes: the launcher, which the shell runs, and the plan's
// lines, which only `zwil --apply` reads (act/). The launcher starts the
// program by the absolute path this process runs from, so no PATH lookup
// and no program in the tree's directories plays a part; it calls no
// program of its own (printf, [ and exec are the shell's).
//
// The texts below are CP850, like every text of ZWIL, and written as UTF-8;
// the program's path is written as its bytes.
#include "output/shell_scripts.h"

#include "catalog/catalogued_identity.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace {

std::string utf8(std::string_view cp850) {
    std::string out;
    out.reserve(cp850.size() + 16);
    for (char c : cp850) appendUtf8(out, oemToUnicode(static_cast<uint8_t>(c)));
    return out;
}

// A shell word: the bytes inside single quotes, a quote as '\''.
std::string shellQuoted(std::string_view bytes) {
    std::string out = "'";
    for (char c : bytes) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string withoutControls(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return out;
}

std::string comments(PlanKind kind) {
    const PlanTexts texts = planTexts(kind);
    std::string out = std::string("# ZWIL-Plan: ") + texts.warning + "\n# " + texts.action + "\n";
    for (std::string_view rest = texts.note ? texts.note : ""; !rest.empty();) {
        const std::size_t cut = std::min(rest.find('|'), rest.size());
        out += "# " + std::string(rest.substr(0, cut)) + "\n";
        rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
    const std::string name = std::string(planKindWord(kind)) + ".SH";
    out += "#\n"
           "# Start: sh " + name + "   (mit -y ohne R\x81" "ckfrage; mit -n ein Probelauf, der nur\n"
           "# zeigt, was geschehen w\x81rde, und nichts ver\x84ndert)\n"
           "#\n"
           "# Diese Zeilen starten das Programm ZWIL, das den Plan geschrieben hat.\n"
           "# ZWIL pr\x81" "ft den ganzen Plan, fragt und f\x81hrt ihn dann selbst aus. Der\n"
           "# Plan folgt nach \"exit 1\", eine Zeile je Name; die Shell liest ihn nie.\n"
           "# Wer eine Zeile des Plans l\x94scht, beh\x84lt deren Datei.\n";
    return out;
}

}  // namespace

std::string scriptHeader(PlanKind kind) {
    std::string program;
    if (!platform::executablePath(program)) program.clear();
    std::string out = "#!/bin/sh\n" + utf8(comments(kind));
    out += "set -u\n";
    out += "zwil=" + shellQuoted(program) + "\n";
    out += "for a in \"$@\"; do\n"
           "    case $a in\n"
           "        -y|-n) ;;\n";
    out += utf8("        *) printf '%s\\n' 'Fehler! Unbekanntes Argument (erlaubt sind -y und -n).'; exit 1 ;;\n");
    out += "    esac\n"
           "done\n"
           "if [ ! -x \"$zwil\" ]; then\n";
    out += "    printf '%s\\n' " +
           shellQuoted(utf8("Fehler! Das Programm fehlt, das dieses Skript geschrieben hat: ") +
                       withoutControls(program)) +
           "\n";
    out += "    exit 1\n"
           "fi\n"
           "exec \"$zwil\" --apply \"$@\" -- \"$0\"\n";
    out += std::string(planLauncherEnd) + "\n";
    out += std::string(planMagic) + " " + planVersion + " " + planKindWord(kind) + "\n";
    return out;
}

const char* scriptCommand(MemberLine line) {
    switch (line) {
        case MemberLine::ScriptOriginal: return planCommandWord(PlanCommand::Original);
        case MemberLine::ScriptDelete: return planCommandWord(PlanCommand::Delete);
        case MemberLine::ScriptDeleteLonger: return planCommandWord(PlanCommand::DeleteLonger);
        case MemberLine::ScriptKeep: return planCommandWord(PlanCommand::Keep);
        case MemberLine::ScriptProtected: return planCommandWord(PlanCommand::Protected);
        case MemberLine::ScriptDeleteOriginal: return planCommandWord(PlanCommand::DeleteOriginal);
        case MemberLine::ScriptLink: return planCommandWord(PlanCommand::Link);
        case MemberLine::ScriptShare: return planCommandWord(PlanCommand::Share);
        default: return nullptr;
    }
}

namespace {

PlanIdentity planIdentity(bool known, const platform::FileIdentity& identity) {
    return PlanIdentity{known, known ? identity.volume : 0, known ? identity.index : 0};
}

}  // namespace

// What is not known is "-": the act keeps such a file.
std::string scriptArguments(const FileEntry& entry) {
    std::string arguments;
    arguments.reserve(2 * entry.path.size() + 64);
    arguments += ' ';
    appendPlanQuoted(arguments, entry.path.view());
    arguments += ' ';
    platform::FileIdentity identity;
    appendPlanIdentity(arguments, planIdentity(cataloguedIdentity(entry, identity), identity));
    std::string directory;
    if (cataloguedDirectory(entry.path, directory)) {
        arguments += ' ';
        appendPlanQuoted(arguments, directory);
    } else {
        arguments += " -";
    }
    arguments += ' ';
    appendPlanIdentity(arguments, planIdentity(cataloguedDirectoryIdentity(entry.path, identity), identity));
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
