// Linux layer, error causes: the German words for the errno values an
// unhandled failure can carry (a full disk, a vanished file, a closed pipe),
// so that its report says what happened and not only a number. CP850 bytes
// (\x84 ä, \x94 ö, \x81 ü, \xE1 ß).
#include <cerrno>

#include "platform/platform.h"

namespace {

struct Cause {
    int32_t number;
    const char* text;
};

constexpr int32_t outOfMemoryError = 203;

const Cause causes[] = {
    {EPERM, "Vorgang nicht erlaubt"},
    {ENOENT, "Datei oder Verzeichnis nicht vorhanden"},
    {EINTR, "Systemaufruf unterbrochen"},
    {EIO, "Ein-/Ausgabefehler"},
    {ENXIO, "Ger\x84t nicht vorhanden"},
    {EBADF, "Ung\x81ltige Dateinummer"},
    {ENOMEM, "Nicht genug Speicher"},
    {EACCES, "Zugriff verweigert"},
    {EBUSY, "Ger\x84t oder Datei belegt"},
    {ENODEV, "Ger\x84t nicht vorhanden"},
    {ENOTDIR, "Kein Verzeichnis"},
    {EISDIR, "Ist ein Verzeichnis"},
    {EINVAL, "Ung\x81ltiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Datei wird gerade ausgef\x81hrt"},
    {EFBIG, "Datei zu gro\xE1"},
    {ENOSPC, "Kein Platz auf dem Datentr\x84ger"},
    {ESPIPE, "Ung\x81ltige Positionierung"},
    {EROFS, "Dateisystem nur lesbar"},
    {EPIPE, "Der Empf\x84nger der Ausgabe hat die Pipe geschlossen"},
    {EAGAIN, "Vor\x81" "bergehend nicht verf\x81gbar"},
    {ENAMETOOLONG, "Dateiname zu lang"},
    {ENOLCK, "Keine Sperre verf\x81gbar"},
    {ELOOP, "Zu viele symbolische Verkn\x81pfungen"},
    {EOVERFLOW, "Wert zu gro\xE1 f\x81r den Datentyp"},
    {ENOTCONN, "Keine Verbindung"},
    {ECONNRESET, "Verbindung zur\x81" "ckgesetzt"},
    {ETIMEDOUT, "Zeit\x81" "berschreitung"},
    {EHOSTDOWN, "Rechner nicht erreichbar"},
    {ESTALE, "Veralteter Dateizugriff (Netzwerk-Dateisystem)"},
    {EDQUOT, "Speicherkontingent \x81" "berschritten"},
    {outOfMemoryError, "Kein Speicher mehr frei"},
};

}  // namespace

namespace platform {

const char* errorCause(int32_t errorNumber) {
    for (const Cause& cause : causes)
        if (cause.number == errorNumber) return cause.text;
    return "";
}

}  // namespace platform
