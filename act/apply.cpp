// `zwil --apply [-y] [-n] FILE`, which the plans' launcher runs: the plan
// file is read and checked whole before anything is done, the warning
// shown, Enter awaited, and then every line acted on in this one process
// (act_steps.cpp), with a progress line on a terminal, a line for every
// name kept, and counts of files and names at the end (those under a /o:
// directory apart: kept as the user asked, they do not make it end with 1). The output is UTF-8
// with LF on a terminal and in a pipe alike, as the scripts' output was;
// every name shown has its control characters as "_".
#include "act/apply.h"

#include <string>

#include "act/act_steps.h"
#include "act/plan.h"
#include "act/shown_text.h"
#include "platform/platform.h"

namespace {

struct ApplyArguments {
    bool yes = false;
    bool dryRun = false;
    std::string file;
};

[[noreturn]] void endWith(uint8_t code) { platform::exitProcess(code); }

[[noreturn]] void refuse(const std::string& cp850, std::string_view file) {
    sayLine(cp850, file);
    endWith(1);
}

ApplyArguments readArguments(const std::vector<std::string>& arguments) {
    ApplyArguments read;
    bool options = true;
    bool haveFile = false;
    for (const std::string& a : arguments) {
        if (options && a == "-y") read.yes = true;
        else if (options && a == "-n") read.dryRun = true;
        else if (options && a == "--") options = false;
        else if (!haveFile && (!options || a.empty() || a[0] != '-')) {
            read.file = a;
            haveFile = true;
        } else {
            refuse("Fehler! Aufruf: zwil --apply [-y] [-n] DATEI", "");
        }
    }
    if (!haveFile) refuse("Fehler! Aufruf: zwil --apply [-y] [-n] DATEI", "");
    return read;
}

// Whole and checked, or the run ends here with nothing done.
Plan readPlan(const std::string& file) {
    std::string text;
    platform::PlanFileFacts facts;
    if (const int32_t error = platform::readPlanFile(file, text, facts); error != 0) {
        std::string line = "Fehler! Kann den Plan nicht lesen";
        if (const char* cause = platform::errorCause(error); cause != nullptr && *cause != '\0')
            line += std::string(" (") + cause + ")";
        refuse(line + ": ", file);
    }
    if (!facts.regular) refuse("Fehler! Der Plan ist keine gew\x94hnliche Datei: ", file);
    if (!facts.ownedByUser) refuse("Fehler! Der Plan geh\x94rt nicht dem Benutzer, der ihn ausf\x81hrt: ", file);
    if (facts.writableByOthers) refuse("Fehler! Der Plan ist f\x81r Gruppe oder andere beschreibbar: ", file);
    Plan plan;
    PlanError error;
    if (!parsePlan(text, plan, error)) {
        std::string line = error.lineNumber == 0 ? std::string("Fehler! Der Plan ist ung\x81ltig (")
                                                 : "Fehler! Zeile " + std::to_string(error.lineNumber) +
                                                       " des Plans ist ung\x81ltig (";
        refuse(line + error.reason + "): ", file);
    }
    return plan;
}

void showWarning(PlanKind kind, bool dryRun) {
    const PlanTexts texts = planTexts(kind);
    sayLine("");
    sayLine(texts.warning);
    sayLine(texts.action);
    for (std::string_view rest = texts.note ? texts.note : ""; !rest.empty();) {
        const std::size_t cut = std::min(rest.find('|'), rest.size());
        sayLine(std::string(rest.substr(0, cut)));
        rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
    sayLine("");
    sayLine(dryRun ? "Probelauf: nichts wird ver\x84ndert, es wird nur gezeigt, was geschehen w\x81rde."
                   : "Abbruch mit CTRL-C, die Eingabetaste startet den Vorgang!");
    sayLine("");
}

// Only an empty line starts: "n", a blank or the end of input end here.
void askForEnter() {
    std::string answer;
    if (platform::readAnswerLine(answer) && answer.empty()) return;
    sayLine("Abbruch!");
    endWith(1);
}

const char* keptReason(Outcome outcome) {
    switch (outcome) {
        case Outcome::Gone: return "\x81" "bersprungen (nicht vorhanden): ";
        case Outcome::Changed: return "\x81" "bersprungen (ver\x84ndert): ";
        case Outcome::OtherOwner: return "\x81" "bersprungen (anderer Besitzer): ";
        case Outcome::OtherFileSystem: return "\x81" "bersprungen (anderes Dateisystem): ";
        case Outcome::NotLinkable: return "\x81" "bersprungen (nicht verlinkbar): ";
        case Outcome::Empty: return "\x81" "bersprungen (leer): ";
        case Outcome::MaybeOriginal: return "\x81" "bersprungen (vielleicht das Original): ";
        case Outcome::NotShareable: return "\x81" "bersprungen (Dateisystem teilt keine Bl\x94" "cke): ";
        case Outcome::NotShared: return "\x81" "bersprungen (nicht teilbar): ";
        case Outcome::None:
        case Outcome::Protected:
        case Outcome::Done:
        case Outcome::WouldDo:
        case Outcome::AlreadyShared:
        case Outcome::NothingToShare:
        case Outcome::NotShareableToo: break;
    }
    return nullptr;
}

// What came of a line, for the counts: done (or, in the dry run, to be
// done), kept, protected (kept as the user asked: no reason for exit
// status 1), and for CLONE_DUP already shared or nothing to share (no
// blocks of its own), neither of which keeps anything.
enum class Tallied : uint8_t { Done, Kept, Protected, AlreadyShared, NothingToShare };
constexpr std::size_t talliedKinds = 5;

Tallied talliedAs(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
        case Outcome::WouldDo: return Tallied::Done;
        case Outcome::Protected: return Tallied::Protected;
        case Outcome::AlreadyShared: return Tallied::AlreadyShared;
        case Outcome::NothingToShare: return Tallied::NothingToShare;
        default: return Tallied::Kept;
    }
}

// Files and names: the names of one file stand together in a group (the
// member and then its further names), and carry its identity; a name whose
// file is not known counts as a file of its own.
struct Tally {
    uint64_t files[talliedKinds] = {}, names[talliedKinds] = {};
    int64_t bytesShared = 0;
    uint32_t group = UINT32_MAX;
    PlanIdentity file;
    bool original = false;
    bool counted[talliedKinds] = {};

    void add(const PlanLine& line, Tallied kind) {
        const bool original = line.command == PlanCommand::DeleteOriginal;
        if (line.group != group || !line.file.known || !(line.file == file) || original != this->original) {
            group = line.group;
            file = line.file;
            this->original = original;
            for (bool& c : counted) c = false;
        }
        const auto k = static_cast<std::size_t>(kind);
        names[k] += 1;
        if (!counted[k]) files[k] += 1;
        counted[k] = true;
    }
    uint64_t filesOf(Tallied kind) const { return files[static_cast<std::size_t>(kind)]; }
    uint64_t namesOf(Tallied kind) const { return names[static_cast<std::size_t>(kind)]; }
};

const char* wouldDo(PlanKind kind) {
    switch (kind) {
        case PlanKind::LinkDuplicates: return "w\x81rde verlinkt: ";
        case PlanKind::CloneDuplicates: return "w\x81rde geteilt: ";
        case PlanKind::DeleteAll:
        case PlanKind::DeleteDuplicates: break;
    }
    return "w\x81rde gel\x94scht: ";
}

const char* doneLabel(PlanKind kind, bool dryRun) {
    switch (kind) {
        case PlanKind::LinkDuplicates: return dryRun ? "Zu verlinkende Dateien" : "Verlinkte Dateien";
        case PlanKind::CloneDuplicates: return dryRun ? "Zu teilende Dateien" : "Geteilte Dateien";
        case PlanKind::DeleteAll:
        case PlanKind::DeleteDuplicates: break;
    }
    return dryRun ? "Zu l\x94schende Dateien" : "Gel\x94schte Dateien";
}

std::string count(const char* label, uint64_t files, uint64_t names) {
    return std::string(label) + ": " + std::to_string(files) + " (" + std::to_string(names) + " Namen)";
}

// The progress: the names acted on so far of all the plan acts on (not its
// originals and kept names), so that its total is the end's count of names
// where nothing is kept; also while a long comparison runs.
uint64_t namesDone = 0;
std::string namesTotal;

bool actsOn(const PlanLine& line) {
    return line.command != PlanCommand::Original && line.command != PlanCommand::Keep &&
           line.command != PlanCommand::Protected;
}

bool anyProtected(const Plan& plan) {
    for (const PlanLine& line : plan.lines)
        if (line.command == PlanCommand::Protected) return true;
    return false;
}

void showProgress() {
    if (platform::consoleProgressDue())
        platform::consoleProgress(std::to_string(namesDone) + " von " + namesTotal + " Namen");
}

Tally actOnPlan(const Plan& plan, bool dryRun) {
    Tally tally;
    GroupState state;
    uint64_t total = 0;
    for (const PlanLine& line : plan.lines) total += actsOn(line) ? 1 : 0;
    namesTotal = std::to_string(total);
    setComparisonBlockHook(showProgress);
    for (const PlanLine& line : plan.lines) {
        showProgress();
        if (actsOn(line)) ++namesDone;
        const Outcome outcome = actOnLine(line, plan.kind, dryRun, state);
        if (outcome == Outcome::None) continue;
        tally.add(line, talliedAs(outcome));
        tally.bytesShared += state.bytesShared;
        if (const char* reason = keptReason(outcome)) sayLine(reason, line.path);
        else if (outcome == Outcome::WouldDo) sayLine(wouldDo(plan.kind), line.path);
    }
    endGroup(state);
    return tally;
}

// CLONE_DUP: the bytes shared, from the extents before and after each
// file (the dry run: those still apart), and the files there was nothing
// to submit for.
void showSharedCounts(const Tally& tally, bool dryRun) {
    sayLine(std::string(dryRun ? "Zu teilende Bytes: " : "Geteilte Bytes: ") + std::to_string(tally.bytesShared));
    sayLine(count("Bereits geteilt", tally.filesOf(Tallied::AlreadyShared), tally.namesOf(Tallied::AlreadyShared)));
    if (tally.filesOf(Tallied::NothingToShare) > 0)
        sayLine(count("Ohne eigene Bl\x94" "cke (zu klein zum Teilen)", tally.filesOf(Tallied::NothingToShare),
                      tally.namesOf(Tallied::NothingToShare)));
}

}  // namespace

void applyPlan(const std::vector<std::string>& arguments) {
    const ApplyArguments read = readArguments(arguments);
    const Plan plan = readPlan(read.file);
    showWarning(plan.kind, read.dryRun);
    if (!read.yes && !read.dryRun) askForEnter();
    const Tally tally = actOnPlan(plan, read.dryRun);
    sayLine("");
    sayLine(count(doneLabel(plan.kind, read.dryRun), tally.filesOf(Tallied::Done), tally.namesOf(Tallied::Done)));
    if (plan.kind == PlanKind::CloneDuplicates) showSharedCounts(tally, read.dryRun);
    if (anyProtected(plan))
        sayLine(count("Gesch\x81tzte Dateien", tally.filesOf(Tallied::Protected), tally.namesOf(Tallied::Protected)));
    sayLine(count("\x9A" "bersprungene Dateien", tally.filesOf(Tallied::Kept), tally.namesOf(Tallied::Kept)));
    endWith(tally.namesOf(Tallied::Kept) > 0 ? 1 : 0);
}
