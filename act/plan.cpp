// The plan's form: its words and texts, the quoting of a path, and the
// parser, which reads every line before anything is done, so that a plan
// a person edited wrongly does nothing at all. The texts are CP850.
#include "act/plan.h"

#include <cstring>
#include <iterator>

namespace {

// Turns the text of a plan into checked lines, and supplies the words, quoted paths and identities
// such lines are made of. parsePlan skips the launcher, lets readMagic take the kind from the
// head, and hands each later line that is neither blank nor a comment to parseLine, which consumes
// it field by field through a Fields cursor. The reading helpers answer with nullptr or a reason,
// to which parsePlan adds the line number. Writing and reading are two sides of one notation:
// appendPlanQuoted and Fields::quoted, or appendPlanIdentity and readIdentity, have to change
// together. Nothing is kept between calls.
constexpr const char* kindWords[] = {"DEL_ALL", "DEL_DUP", "LINK_DUP", "CLONE_DUP"};
// Both tables are indexed by the enumerator's value, and commandOf and readMagic cast the index
// back. A word added or moved here needs the same change in the order of its enum, or plans would
// be read as other commands.
constexpr const char* commandWords[] = {"original", "loesche", "loesche_laengere",
                                        "behalte", "loesche_original", "verlinke", "teile",
                                        "geschuetzt"};

// The parameter is unsigned because a plain char may be signed: a byte from 0x80 up would then be
// negative and pass for a control character.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Which commands a plan of the kind may hold.
bool allowed(PlanKind kind, PlanCommand command) {
    switch (command) {
        case PlanCommand::Original:
        case PlanCommand::Keep:
        case PlanCommand::Protected: return true;
        case PlanCommand::Delete: return kind == PlanKind::DeleteAll || kind == PlanKind::DeleteDuplicates;
        case PlanCommand::DeleteLonger:
        case PlanCommand::DeleteOriginal: return kind == PlanKind::DeleteAll;
        case PlanCommand::Link: return kind == PlanKind::LinkDuplicates;
        case PlanCommand::Share: return kind == PlanKind::CloneDuplicates;
    }
    return false;
}

// A cursor over one line.
struct Fields {
    // What is still unread of the line. Each method takes its part off the front, so the order of
    // the calls is the order of the fields.
    std::string_view rest;

    bool atEnd() const { return rest.empty(); }
    // Blanks (spaces, tabs) between fields; true when there was one.
    bool blanks() {
        std::size_t n = 0;
        while (n < rest.size() && (rest[n] == ' ' || rest[n] == '\t')) ++n;
        rest.remove_prefix(n);
        return n > 0;
    }
    // Empty at the end of the line or in front of a blank; no table holds an empty word, so a
    // command line that begins with a blank is refused.
    std::string_view word() {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t') ++n;
        std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w;
    }
    // The quoted form (see plan.h); "-" gives known false.
    const char* quoted(std::string& out, bool& known) {
        out.clear();
        known = true;
        // Only a "-" standing alone means unknown; a path of that name is written in quotes and so
        // stays distinct.
        if (!rest.empty() && rest[0] == '-' && (rest.size() == 1 || rest[1] == ' ' || rest[1] == '\t')) {
            rest.remove_prefix(1);
            known = false;
            return nullptr;
        }
        if (rest.empty() || (rest[0] != '\'' && rest[0] != '\\'))
            return "Pfad nicht in Anf\x81hrungszeichen";
        // A path is a run of quoted pieces and escapes with nothing between them: 'a'\''b' is read
        // as a, then ', then b. The loop stops at the first other character without complaint; the
        // caller's demand for a blank there is what refuses 'a'b.
        while (!rest.empty() && (rest[0] == '\'' || rest[0] == '\\')) {
            if (rest[0] == '\\') {
                if (const char* why = escaped(out)) return why;
                continue;
            }
            const std::size_t close = rest.find('\'', 1);
            if (close == std::string_view::npos) return "Anf\x81hrungszeichen nicht geschlossen";
            // A control character is accepted only as an escape, the form appendPlanQuoted gives
            // it.
            for (char c : rest.substr(1, close - 1))
                if (isControl(static_cast<unsigned char>(c))) return "Steuerzeichen im Pfad";
            out.append(rest.substr(1, close - 1));
            rest.remove_prefix(close + 1);
        }
        return nullptr;
    }
    // \' or \ooo.
    const char* escaped(std::string& out) {
        // Called with the backslash at the front of rest, so rest[1] is the character after it.
        if (rest.size() >= 2 && rest[1] == '\'') {
            out += '\'';
            rest.remove_prefix(2);
            return nullptr;
        }
        unsigned value = 0;
        for (std::size_t i = 1; i <= 3; ++i) {
            if (i >= rest.size() || rest[i] < '0' || rest[i] > '7') return "Ung\x81ltiges \\ im Pfad";
            value = value * 8 + static_cast<unsigned>(rest[i] - '0');
        }
        // Three octal digits reach 511, more than a byte holds, so \400 and above are refused, and
        // \000 because a path cannot hold a NUL. \012 gives 0, 1, then 10, a line feed.
        if (value == 0 || value > 0xFF) return "Ung\x81ltiges \\ im Pfad";
        out += static_cast<char>(value);
        rest.remove_prefix(4);
        return nullptr;
    }
};

// A decimal number of 64 bits.
bool readNumber(std::string_view word, uint64_t& value) {
    if (word.empty() || word.size() > 20) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap. After 1844674407370955161 a last
        // digit 5 still fits and gives UINT64_MAX; for a 6 the limit drops to 1844674407370955160
        // and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// "-", or a device and an inode with a colon between.
bool readIdentity(std::string_view word, PlanIdentity& identity) {
    identity = PlanIdentity{};
    if (word == "-") return true;
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos) return false;
    // The split is at the first colon; a second one lands in the inode's word, where readNumber
    // refuses it. known is set only after both numbers were read, so a failure leaves the identity
    // unknown.
    if (!readNumber(word.substr(0, colon), identity.device) || !readNumber(word.substr(colon + 1), identity.inode))
        return false;
    identity.known = true;
    return true;
}

bool commandOf(std::string_view word, PlanCommand& command) {
    for (std::size_t i = 0; i < std::size(commandWords); ++i)
        if (word == commandWords[i]) {
            command = static_cast<PlanCommand>(i);
            return true;
        }
    return false;
}

// A path must name something in a directory: its last part a plain name.
bool plainName(std::string_view path) {
    // "/a/b" passes; "b" has no directory part, and "/a/", "/a/." and "/a/.." end in no plain
    // name. The path may be relative, whereas parseLine wants the directory absolute.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view name = path.substr(slash + 1);
    return !name.empty() && name != "." && name != ".." && path.find('\0') == std::string_view::npos;
}

const char* parseLine(std::string_view text, PlanKind kind, PlanLine& line) {
    Fields f{text};
    if (!commandOf(f.word(), line.command)) return "Unbekannter Befehl";
    if (!allowed(kind, line.command)) return "Befehl geh\x94rt nicht in diesen Plan";
    if (!f.blanks()) return "Pfad fehlt";
    bool known = false;
    if (const char* why = f.quoted(line.path, known)) return why;
    if (!known || !plainName(line.path)) return "Pfad ung\x81ltig";
    if (!f.blanks() || !readIdentity(f.word(), line.file)) return "Kennung der Datei ung\x81ltig";
    if (!f.blanks()) return "Verzeichnis fehlt";
    if (const char* why = f.quoted(line.directory, known)) return why;
    if (known && (line.directory.empty() || line.directory[0] != '/' ||
                  line.directory.find('\0') != std::string::npos))
        return "Verzeichnis ung\x81ltig";
    if (!f.blanks() || !readIdentity(f.word(), line.directoryIdentity))
        return "Kennung des Verzeichnisses ung\x81ltig";
    f.blanks();
    if (!f.atEnd()) return "Zeichen nach der Kennung des Verzeichnisses";
    return nullptr;
}

// The line without its end (LF, and a CR before it from an editor).
std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF uses up the whole text, which ends the loops in parsePlan.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool blankOrComment(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n == line.size() || line[n] == '#';
}

// Returns false so that a caller can record the error and leave in one statement. Line number 0
// means the plan as a whole, and readPlan then names no line.
bool fail(PlanError& error, uint32_t lineNumber, const char* reason) {
    error = PlanError{lineNumber, reason};
    return false;
}

// The plan's first line. A plan of another version (one written by
// another ZWIL) is refused as such: its lines may lack what the act checks.
const char* readMagic(std::string_view line, PlanKind& kind) {
    static constexpr char noHead[] = "Kein Plankopf \"zwil-plan 2 ...\"";
    Fields f{line};
    if (f.word() != planMagic || !f.blanks()) return noHead;
    // Tested before the rest of the head, so a plan of another version gets this message whatever
    // follows the version.
    if (f.word() != planVersion)
        return "Plan in einer anderen Form, von einem anderen ZWIL: ZWIL neu laufen lassen";
    if (!f.blanks()) return noHead;
    const std::string_view word = f.word();
    f.blanks();
    if (!f.atEnd()) return noHead;
    for (std::size_t i = 0; i < std::size(kindWords); ++i)
        if (word == kindWords[i]) {
            kind = static_cast<PlanKind>(i);
            return nullptr;
        }
    return noHead;
}

}  // namespace

const char planDeleteAllAction[] = "Alle Dubletten und dazugeh\x94rige Originale werden gel\x94scht.";
const char planDeleteDuplicatesAction[] =
    "Alle Dubletten, jedoch nicht dazugeh\x94rige Originale, werden gel\x94scht.";

const char* planKindWord(PlanKind kind) { return kindWords[static_cast<std::size_t>(kind)]; }
const char* planCommandWord(PlanCommand command) { return commandWords[static_cast<std::size_t>(command)]; }

PlanTexts planTexts(PlanKind kind) {
    // Static, so that a pointer to it stays valid after the return.
    static constexpr char deleteWarning[] = "Achtung! Dieses Skript l\x94scht Dateien!";
    switch (kind) {
        case PlanKind::DeleteAll: return {deleteWarning, planDeleteAllAction, nullptr};
        case PlanKind::DeleteDuplicates: return {deleteWarning, planDeleteDuplicatesAction, nullptr};
        case PlanKind::CloneDuplicates:
            // A "|" in a note marks a line break, at which showWarning splits it. The literal is
            // broken after \x94 because a hex escape takes in every hex digit that follows, and
            // the c of "cke" is one.
            return {"Achtung! Dieses Skript l\x84sst Dubletten die Bl\x94" "cke ihres Originals teilen!",
                    "Alle Dubletten teilen die Bl\x94" "cke ihres Originals; jede bleibt eine eigene Datei.",
                    "Namen, Besitzer, Rechte und Zeiten bleiben; nur die Daten liegen danach in den|"
                    "Bl\x94" "cken des Originals (btrfs, XFS mit reflink). Der Kern vergleicht die Bytes|"
                    "selbst und teilt nur Gleiches; was sich seit dem Lauf ge\x84ndert hat, bleibt.|"
                    "Wer danach in eine der Dateien schreibt, trennt sie wieder."};
        case PlanKind::LinkDuplicates: break;
    }
    return {"Achtung! Dieses Skript ersetzt Dateien durch feste Links!",
            "Alle Dubletten werden durch einen festen Link auf ihr Original ersetzt; jeder Name bleibt.",
            "Danach sind die Namen einer Gruppe eine Datei: eine \x8enderung unter einem Namen zeigt sich|"
            "unter allen, und Besitzer, Rechte und Zeiten einer Dublette weichen denen des Originals."};
}

void appendPlanQuoted(std::string& out, std::string_view path) {
    out += '\'';
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'') {
            out += "'\\''";
        } else if (isControl(byte)) {
            // Closes the quote, writes three octal digits and opens it again: a line feed (0x0A)
            // becomes '\012', 0x7F becomes '\177'. Left raw, a line feed would cut the plan's line
            // in two.
            const char octal[] = {'\'', '\\', static_cast<char>('0' + (byte >> 6)),
                                  static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7)),
                                  '\''};
            out.append(octal, sizeof octal);
        } else {
            out += c;
        }
    }
    out += '\'';
}

void appendPlanIdentity(std::string& out, const PlanIdentity& identity) {
    if (!identity.known) {
        out += '-';
        return;
    }
    out += std::to_string(identity.device);
    out += ':';
    out += std::to_string(identity.inode);
}

std::string_view PlanLine::name() const {
    const std::string_view p = path;
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. The view points into
    // path and lasts no longer than it.
    return p.substr(p.rfind('/') + 1);
}

// Groups: an empty line begins the next. A duplicate's line needs its
// group's original before it, and a group has one original.
bool parsePlan(std::string_view text, Plan& plan, PlanError& error) {
    // On failure the lines read so far stay in the plan, so a caller must not use it after false.
    plan.lines.clear();
    uint32_t number = 0;
    for (;;) {
        if (text.empty()) return fail(error, 0, "Kein Plan: die Zeile \"exit 1\" fehlt");
        // The launcher's lines are counted too, so a reported number is the line's number in the
        // plan file.
        ++number;
        if (nextLine(text) == planLauncherEnd) break;
    }
    bool haveMagic = false;
    bool haveOriginal = false;
    uint32_t group = 0;
    while (!text.empty()) {
        const std::string_view line = nextLine(text);
        ++number;
        if (blankOrComment(line)) {
            // Only a wholly empty line ends a group; one of blanks or a comment does not. Several
            // empty lines in a row skip numbers, which does no harm, as the act only compares a
            // line's group with the one before.
            if (line.empty() && haveMagic) {
                ++group;
                haveOriginal = false;
            }
            continue;
        }
        if (!haveMagic) {
            if (const char* why = readMagic(line, plan.kind)) return fail(error, number, why);
            haveMagic = true;
            continue;
        }
        PlanLine parsed;
        if (const char* why = parseLine(line, plan.kind, parsed)) return fail(error, number, why);
        parsed.group = group;
        parsed.lineNumber = number;
        // Kept and protected lines may stand before the original or without one; every other
        // command needs it first, since the act opens the original at its own line and compares
        // later names with it.
        if (parsed.command == PlanCommand::Original) {
            if (haveOriginal) return fail(error, number, "Zweites Original in der Gruppe");
            haveOriginal = true;
        } else if (parsed.command != PlanCommand::Keep && parsed.command != PlanCommand::Protected &&
                   !haveOriginal) {
            return fail(error, number, "Kein Original vor dieser Zeile in der Gruppe");
        }
        plan.lines.push_back(std::move(parsed));
    }
    if (!haveMagic) return fail(error, 0, "Kein Plankopf \"zwil-plan 2 ...\"");
    return true;
}
