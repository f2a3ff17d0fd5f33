// The help screen: the command line, the five result files, the batch files'
// safety pause and the program's limits, with one pause in the middle and the
// credit line at the end; and the version line. Umlauts are CP850 bytes (\x81 ü, \x84 ä, \x94 ö,
// \xE1 ß).
#include "app/help.h"

#include <string>

#include "catalog/file_table.h"
#include "catalog/run_options.h"
#include "console/console.h"
#include "platform/platform.h"

// Visible to other files only through the extern declaration in help.h, since a const at namespace
// scope is otherwise private to its file.
const char creditLine[] =
    "ZWIL: Dateien mit gleichem Inhalt finden  - (c) die ZWIL-Entwickler - Freeware";
static_assert(sizeof(creditLine) - 1 == 78, "the credit line fills 78 columns");

namespace {

// 26 stands for each started block of entries, and 26 + 10 = 36 is the least a run with one block
// needs. The 10 is also spelled out in writeSecondHalf, and the Linux help has both numbers as
// plain text, so a change must reach all these places.
constexpr unsigned megabytesPerBlock = 26;
constexpr unsigned megabytesMinimum = megabytesPerBlock + 10;

std::string number(unsigned long value) { return std::to_string(value); }

// The text stops at the sentence that announces the result files, because the pause comes next and
// writeSecondHalf opens with their list. The upper limit is taken from maxPrefixLength, the
// constant the driver checks /l:<x> against, so help and check agree.
void writeFirstHalf() {
    const std::string prefix = number(maxPrefixLength);
    writeLine("1. Parameter : 1. Verzeichnis");
    writeLine("2. Parameter : 2. Verzeichnis (optional)");
    writeLine("...            u.s.w.");
    writeLine("x. Parameter : /l[:<x>]       (optional, Default ist " + prefix + ")");
    writeLine("               Wird dieser Parameter angegeben, werden auch Dateien mit");
    writeLine("               unterschiedlicher L\x84nge, aber gleichem Inhalt im gemeinsamen");
    writeLine("               Bereich gefunden. Der optionale Wert <x> gibt die Mindestl\x84nge");
    writeLine("               einer Datei an, ab der Dateien mit unterschiedlicher L\x84nge");
    writeLine("               gefunden werden. Der Wert muss im Bereich 1 bis " + prefix +
              " liegen.");
    writeLine("               Ein Wert nahe der Obergrenze hat eine schnellere Programm-");
    writeLine("               ausf\x81hrung zur Folge.");
    writeLineEnd();
    writeLine("Bsp. : zwil c:\\dir");
    writeLine("       zwil c:\\dir1 d:\\dir2 /l");
    writeLine("       zwil c:\\dir1 d:\\dir2 c:\\dir3 /l:2048");
    writeLineEnd();
    writeLine("Die angegebenen Verzeichnisse werden nach Dateien mit gleichem Inhalt");
    writeLine("durchsucht. Das Ergebnis wird in folgenden Dateien protokolliert:");
}

// A hex escape takes in every hex digit that follows it, so an umlaut before a digit or a letter
// from a to f needs the literal split after it; here the next letters, such as r and s, end the
// escape by themselves.
void writeSecondHalf() {
    writeLine("  REPORT.TXT   : Das eigentliche Protokoll mit allen relevanten Angaben.");
    writeLine("  ATT_DUP.BAT  : Bei Dubletten, jedoch nicht den Originalen, wird das");
    writeLine("                 Hidden-Attribut gesetzt.");
    writeLine("  ATT_ALL.BAT  : Bei Dubletten und dazugeh\x94rigen Originalen wird das");
    writeLine("                 Hidden-Attribut gesetzt.");
    writeLine("  DEL_DUP.BAT  : Alle Dubletten, jedoch nicht dazugh\x94rige Originale,");
    writeLine("                 werden gel\x94scht.");
    writeLine("  DEL_ALL.BAT  : Alle Dubletten und dazugeh\x94rige Originale werden gel\x94scht.");
    writeLineEnd();
    writeLine("Alle Batch-Dateien geben erst einen Warnhinweis aus und warten mit");
    writeLine("einem Pause-Statement, bevor die eigentliche Aktion gestartet wird.");
    writeLine("Dieses Pause-Statement kann mit CTRL-C abgebrochen werden.");
    writeLineEnd();
    writeLine("ZWIL ist ein 32-Bit Programm und l\x84uft daher nur in einer DOS-Box ab");
    writeLine("Windows 95 aufw\x84rts. Lange Datei- und Pfad-Namen werden unterst\x81tzt.");
    writeLine("Das Programm kann maximal " + number(maxEntries) +
              " Dateien vergleichen. Pro angefangene");
    writeLine(number(entriesPerBlock) + " Dateien werden ca. " + number(megabytesPerBlock) +
              " MB virtueller Speicher ben\x94tigt.");
    writeLine("Zus\x84tzlich werden einmalig ca. 10 MB f\x81r interne Buffer ben\x94tigt. Stehen");
    writeLine("weniger als " + number(megabytesMinimum) +
              " MB zur Verf\x81gung, ist eine Ausf\x81hrung nicht m\x94glich.");
    writeLineEnd();
    writeLine("Ein Abbruch ist jederzeit mit <ESC> m\x94glich.");
}

}  // namespace

// Runs before the driver deletes old results, so asking for help leaves them in place.
// showFinalMessage does not return, which the noreturn declaration depends on.
void showHelpScreen() {
    writeFirstHalf();
    showMessage(MessageKind::Pause, true, 0, 1, Text());
    writeSecondHalf();
    showFinalMessage(true, 0, 1, creditLine);
}

// A Linux flag: the line ends in LF alone, as `v=$(zwil --version)` wants.
void showVersion() {
    // ZWIL_VERSION must be a string literal, as it is joined to its neighbours at compile time.
    writeText("ZWIL " ZWIL_VERSION "\n");  // the project version, given by the build
    platform::exitProcess(0);
}
