// The help of -h and --help on Linux: what a user of a Linux shell needs to
// start ZWIL and to act on its results, without the pause of the help
// screen and without its Windows examples. The result files are listed from
// their table, so the list is that of the files a run writes. Umlauts are
// CP850 bytes (\x81 ü, \x84 ä, \x94 ö, \xE1 ß).
#include "app/help.h"

#include <string>

#include "catalog/file_table.h"
#include "catalog/run_options.h"
#include "console/console.h"
#include "output/output_files.h"
#include "platform/platform.h"

namespace {

// A name field is 15 columns wide, two of them the leading blanks, so a name may have at most 13
// characters: resize pads a shorter one, but would cut a longer one without notice.
constexpr std::size_t nameColumn = 15;
// Counted in bytes, which works because a CP850 character is one byte and one column. In UTF-8 an
// umlaut would count twice and lines would break too early.
constexpr std::size_t lineWidth = 78;

// The words of text, indented to the description column and broken before
// lineWidth; the first line continues the name written in front of it.
void writeDescription(const std::string& name, const std::string& text) {
    std::string line = "  " + name;
    line.resize(nameColumn, ' ');
    line += ": ";
    // Measured after the ": ", so that further lines start right under the first word. For
    // DEL_DUP.SH, 2 blanks, 10 characters, 3 blanks of padding and the ": " make 17, which leaves
    // 61 columns for the words.
    const std::size_t indent = line.size();
    std::size_t at = 0;
    bool first = true;
    // One word per pass. An empty text skips the loop and leaves just the name and its colon; two
    // blanks in a row yield an empty word, which keeps the extra blank.
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank before the word, and a line of exactly 78 is still allowed: 70 + 1 +
        // 7 stays, 70 + 1 + 8 breaks. The first word of a line is not tested, so one wider than
        // the column stands overlong on its line instead of leaving an empty line before it.
        if (!first && line.size() + 1 + word.size() > lineWidth) {
            writeLine(line);
            line.assign(indent, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
        // Steps over the blank. After the last word this gives size() + 1, which ends the loop
        // too.
        at = end + 1;
    }
    // The loop writes a line only when the next word does not fit, so the last line is still
    // pending here.
    writeLine(line);
}

void writeCall() {
    // Used below as both the upper end of x and its default; should the two ever differ, the text
    // needs two numbers.
    const std::string prefix = std::to_string(maxPrefixLength);
    writeLine("Aufruf: zwil VERZEICHNIS [VERZEICHNIS ...] [/l | /l:<x>]");
    // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. The same split is needed wherever one of the letters a
    // to f follows a CP850 byte.
    writeLine("             [/m:<Gr\x94\xE1" "e>] [/x:<Muster> ...] [/o:<Verzeichnis> ...]");
    writeLine("        zwil --apply [-y] [-n] PLAN    (f\x81hrt ein Skript aus, siehe unten)");
    writeLine("        zwil -h | --help | --version");
    writeLineEnd();
    writeLine("Die Verzeichnisse werden mit allen Unterverzeichnissen nach Dateien mit");
    writeLine("gleichem Inhalt durchsucht; ZWIL selbst l\x94scht und ver\x84ndert keine Datei.");
    writeLineEnd();
    writeLine("  /l      findet auch Dateien unterschiedlicher L\x84nge, wenn der ganze Inhalt");
    writeLine("          der k\x81rzeren der Anfang der l\x84ngeren ist (eine leere Datei nie).");
    writeLine("  /l:<x>  ebenso; die Pr\x81" "fsumme umfasst die ersten x Bytes (1 bis " + prefix + ",");
    // The single quotes are part of the advice: a shell would otherwise replace $hex by a
    // variable's value and take & as the end of a background command.
    writeLine("          Default " + prefix + "), auch '/l:$hex', '/l:%bin\x84r', '/l:&oktal'.");
    writeLine("  /m:<Gr\x94\xE1" "e>  l\x84sst jede Datei unter Gr\x94\xE1" "e Bytes aus (k, M, G: mal 1024,");
    // \xFD and \xFC are the raised 2 and 3 of CP850. The factors must agree with those in
    // readSizeValue.
    writeLine("              1024\xFD, 1024\xFC), z.B. /m:1M.");
    writeLine("  /x:<Muster> l\x84sst jede Datei und jedes Verzeichnis aus, wenn der eigene");
    writeLine("              Name dem Muster gleicht (* und ?; Gro\xE1- und Kleinschreibung");
    writeLine("              z\x84hlt), ohne Zeile; ein solches Verzeichnis wird nicht");
    writeLine("              durchsucht. Mehrmals m\x94glich; Ausgelassenes z\x84hlt in keiner");
    writeLine("              Statistik.");
    writeLine("  /o:<Verzeichnis>  (auch --keep=<Verzeichnis>) durchsucht das Verzeichnis und");
    writeLine("              sch\x81tzt jede Datei darin: sie ist das Original ihrer Gruppe, und");
    writeLine("              keine Ergebnisdatei l\x94scht, verlinkt oder versteckt sie. Eine");
    writeLine("              Datei mit mehreren Namen ist gesch\x81tzt, wenn einer darin liegt.");
    writeLine("              Mehrmals m\x94glich; fehlt das Verzeichnis, endet der Lauf vorher.");
    writeLine("Nur /l, /l:..., /m:..., /o:... und /x:... sind Optionen: /lib ist ein");
    writeLine("Verzeichnis.");
    // With dashFlags, commandLineFlag takes a leading "-" for a flag, so such a directory needs
    // the "./" to be accepted as one.
    writeLine("Ein Verzeichnis, dessen Name mit \"-\" beginnt, wird als ./-name angegeben.");
    writeLineEnd();
    writeLine("Bsp. : zwil ~/Bilder");
    writeLine("       zwil ~/Bilder /media/sicherung/Bilder /l");
    writeLine("       zwil /srv/daten /home/anna /home/ben /l:2048");
    writeLine("       zwil ~/Projekte /x:.git /x:node_modules /m:1M");
    writeLine("       zwil ~/Downloads '/x:*.part' /m:4k");
    writeLine("       zwil /o:~/Archiv ~/Downloads");
    writeLine("              Jede Datei in ~/Archiv bleibt, wie sie ist, und ist das Original;");
    writeLine("              gel\x94scht wird nur, was in ~/Downloads eine Kopie davon ist.");
    writeLineEnd();
    writeLine("Die Leertaste h\x84lt den Lauf an und setzt ihn fort; ESC bricht ihn ab, und ein");
    writeLine("abgebrochener Lauf hinterl\x84sst keine Ergebnisdatei.");
}

void writeResultFiles() {
    writeLineEnd();
    writeLine("Das Ergebnis steht im aktuellen Verzeichnis:");
    // Keeps the order of the table. A null action must be replaced before the call, since a
    // std::string cannot be built from a null pointer; such an entry is described as the log
    // itself.
    for (const ResultFileAction& file : resultFileActions())
        writeDescription(file.name, file.action != nullptr
                                        ? file.action
                                        : "Das eigentliche Protokoll mit allen relevanten Angaben.");
    writeLineEnd();
    writeLine("Die Batch-Dateien sind f\x81r Windows. Die Skripte sind Pl\x84ne, die ZWIL selbst");
    writeLine("ausf\x81hrt: sh DEL_DUP.SH startet das Programm, das sie schrieb, als");
    writeLine("zwil --apply. Es pr\x81" "ft den ganzen Plan, zeigt die Warnung, beginnt erst nach");
    writeLine("der Eingabetaste (-y: ohne Frage; -n: ein Probelauf, der nur zeigt, was");
    writeLine("geschehen w\x81rde) und startet kein anderes Programm. Gel\x94scht, verlinkt oder");
    writeLine("geteilt wird nur, was noch die erfasste Datei mit dem Inhalt und dem Besitzer");
    writeLine("des Originals ist; alles andere bleibt (\"\x81" "bersprungen\"). Nach \"exit 1\" steht");
    writeLine("eine Zeile je Name: wer eine Zeile l\x94scht, beh\x84lt deren Datei. Leere Dateien");
    writeLine("bleiben immer. Weitere Namen einer Datei (harte Links) stehen mit \"=\" im");
    writeLine("Protokoll; sie werden gel\x94scht, verlinkt, geteilt oder behalten wie ihre Datei.");
    writeLineEnd();
    writeLine("Welches Skript? DEL_DUP.SH gibt den Platz der Dubletten frei, ihre Namen gehen");
    writeLine("verloren. LINK_DUP.SH beh\x84lt jeden Namen, macht die Namen einer Gruppe aber");
    // \x8e is the capital Ä of CP850; the "n" after it is no hex digit, so no split is needed.
    writeLine("zu einer Datei: eine \x8enderung zeigt sich unter allen, und Besitzer, Rechte");
    writeLine("und Zeiten sind die des Originals. CLONE_DUP.SH beh\x84lt jede Datei als eigene");
    writeLine("und gibt doch ihren Platz frei; es geht nur auf Dateisystemen, die Bl\x94" "cke");
    writeLine("teilen (btrfs, XFS mit reflink), und sagt es, wo es nicht geht. Es ist die Wahl");
    writeLine("f\x81r Kopien, die sich sp\x84ter einzeln \x84ndern d\x81rfen (Vorlagen, Projekte).");
}

void writeLimits() {
    writeLineEnd();
    writeLine("Das Programm kann maximal " + std::to_string(maxEntries) +
              " Dateien vergleichen. Pro angefangene");
    // The number of files follows the constant, but the 26 MB beside it is plain text and has to
    // be worked out anew when the block size changes.
    writeLine(std::to_string(entriesPerBlock) +
              " Dateien werden ca. 26 MB Speicher ben\x94tigt, dazu einmalig ca. 10 MB");
    writeLine("f\x81r interne Buffer.");
    writeLineEnd();
    writeLine("R\x81" "ckgabewert: 0 nach \"OK!\", \"Abbruch!\" und der Hilfe; 1 nach jedem");
    writeLine("\"Fehler! ...\"; sonst die Nummer eines Laufzeitfehlers (z.B. 28: Kein Platz");
    writeLine("auf dem Datentr\x84ger). Ein Skript: 0, wenn alles getan ist, sonst 1; was /o:");
    writeLine("sch\x81tzt, z\x84hlt es eigens (\"Gesch\x81tzte Dateien\"), nicht als \x81" "bersprungen.");
}

}  // namespace

// The parts after the first begin with their own blank line, so none is written between them here.
// The call has to come before the result files, because its line on --apply points to the
// explanation below.
void showLinuxHelp() {
    writeCall();
    writeResultFiles();
    writeLimits();
    platform::exitProcess(0);
}
