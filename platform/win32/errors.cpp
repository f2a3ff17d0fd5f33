// The Windows layer, error causes: the German words for the GetLastError
// values an unhandled failure can carry (a full disk, a vanished file, a
// closed pipe), so that its report says what happened and not only a
// number. CP850 bytes (\x84 ä, \x94 ö, \x81 ü, \xE1 ß).
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

namespace {

struct Cause {
    int32_t number;
    const char* text;
};

// Exhausted memory: ZWIL's own number, as on Linux.
constexpr int32_t outOfMemoryError = 203;

const Cause causes[] = {
    {ERROR_FILE_NOT_FOUND, "Datei nicht gefunden"},
    {ERROR_PATH_NOT_FOUND, "Pfad nicht gefunden"},
    {ERROR_TOO_MANY_OPEN_FILES, "Zu viele offene Dateien"},
    {ERROR_ACCESS_DENIED, "Zugriff verweigert"},
    {ERROR_INVALID_HANDLE, "Ung\x81ltiges Handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "Nicht genug Speicher"},
    {ERROR_OUTOFMEMORY, "Nicht genug Speicher"},
    {ERROR_WRITE_PROTECT, "Datentr\x84ger schreibgesch\x81tzt"},
    {ERROR_NOT_READY, "Laufwerk nicht bereit"},
    {ERROR_CRC, "Datenfehler (CRC)"},
    {ERROR_SEEK, "Spur auf dem Datentr\x84ger nicht gefunden"},
    {ERROR_WRITE_FAULT, "Schreibfehler"},
    {ERROR_READ_FAULT, "Lesefehler"},
    {ERROR_GEN_FAILURE, "Ger\x84t funktioniert nicht"},
    {ERROR_SHARING_VIOLATION, "Datei wird von einem anderen Prozess verwendet"},
    {ERROR_LOCK_VIOLATION, "Datei ist gesperrt"},
    {ERROR_HANDLE_EOF, "Ende der Datei erreicht"},
    {ERROR_HANDLE_DISK_FULL, "Kein Platz auf dem Datentr\x84ger"},
    {ERROR_BAD_NETPATH, "Netzwerkpfad nicht gefunden"},
    {ERROR_UNEXP_NET_ERR, "Unerwarteter Netzwerkfehler"},
    {ERROR_NETNAME_DELETED, "Netzwerkname nicht mehr verf\x81gbar"},
    {ERROR_INVALID_PARAMETER, "Ung\x81ltiger Parameter"},
    {ERROR_BROKEN_PIPE, "Der Empf\x84nger der Ausgabe hat die Pipe geschlossen"},
    {ERROR_DISK_FULL, "Kein Platz auf dem Datentr\x84ger"},
    {ERROR_NO_DATA, "Der Empf\x84nger der Ausgabe schlie\xE1t die Pipe"},
    {ERROR_FILE_INVALID, "Datei nicht mehr vorhanden"},
    {ERROR_NOT_ENOUGH_QUOTA, "Kontingent reicht nicht aus"},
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
