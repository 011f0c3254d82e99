/*
 * Supplies the system text for a Win32 code or an HRESULT from two fixed tables that hold each
 * text in English and German. FormatSystemMessage first looks the full value up among the
 * HRESULTs, then strips the Win32 facility wrapper and tries the Win32 table. The thread's UI
 * language picks the text, a German one is passed through Utf8ToAnsi, and "\r\n" is appended.
 * Codes found in neither table give an empty string. The tables are built on first use and never
 * change afterwards.
 */
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <string_view>
#include <unordered_map>

// The system texts live above the registry: a German text comes in the system code page, which is
// a registry value.

namespace
{
// The upper half of a failure HRESULT with the Win32 facility, that is the severity bit plus
// facility 7; for example 0x80070005 matches it and carries Win32 code 5.
constexpr DWORD kWin32Facility = 0x80070000u;

// A system text in English and in German, as Windows gives them (inserts left as they are).
struct SystemText
{
    // Both views point at string literals of static storage, so they stay valid as long as the
    // tables do and need no owner.
    std::string_view english;
    std::string_view german;
};

// Keyed by plain Win32 codes, where 0 has ERROR_SUCCESS's value and gives the success text. The
// map is built on the first call, which C++ makes thread-safe, and is only read after that.
const std::unordered_map<DWORD, SystemText>& Win32Texts()
{
    // Should two entries share a key, the initializer-list constructor keeps the first and
    // silently drops the later one, so a new code must be checked against the ones already listed.
    static const std::unordered_map<DWORD, SystemText> texts = {
        {0, {"The operation completed successfully.", "Der Vorgang wurde erfolgreich beendet."}},
        {ERROR_INVALID_FUNCTION, {"Incorrect function.", "Unzulässige Funktion."}},
        {ERROR_GEN_FAILURE,
         {"A device attached to the system is not functioning.",
          "Ein an das System angeschlossenes Gerät funktioniert nicht."}},
        {ERROR_FILE_TOO_LARGE,
         {"The file size exceeds the limit allowed and cannot be saved.",
          "Die Dateigröße überschreitet die zulässige Grenze und kann nicht gespeichert werden."}},
        {ERROR_IO_DEVICE,
         {"The request could not be performed because of an I/O device error.",
          "Die Anforderung konnte wegen eines E/A-Gerätefehlers nicht ausgeführt werden."}},
        {ERROR_FILE_NOT_FOUND,
         {"The system cannot find the file specified.",
          "Das System kann die angegebene Datei nicht finden."}},
        {ERROR_PATH_NOT_FOUND,
         {"The system cannot find the path specified.",
          "Das System kann den angegebenen Pfad nicht finden."}},
        {ERROR_ACCESS_DENIED, {"Access is denied.", "Zugriff verweigert"}},
        {ERROR_INVALID_HANDLE, {"The handle is invalid.", "Das Handle ist ungültig."}},
        {ERROR_NOT_ENOUGH_MEMORY,
         {"Not enough memory resources are available to process this command.",
          "Nicht genügend Speicher verfügbar, um diesen Befehl zu verarbeiten."}},
        {ERROR_BAD_FORMAT,
         {"An attempt was made to load a program with an incorrect format.",
          "Es wurde versucht, ein Programm mit einem falschen Format zu laden."}},
        {ERROR_OUTOFMEMORY,
         {"Not enough memory resources are available to complete this operation.",
          "Nicht genügend Speicher verfügbar, um diesen Vorgang abzuschließen."}},
        {ERROR_WRITE_FAULT,
         {"The system cannot write to the specified device.",
          "Das System kann nicht auf das angegebene Gerät schreiben."}},
        {ERROR_READ_FAULT,
         {"The system cannot read from the specified device.",
          "Das System kann nicht von dem angegebenen Gerät lesen."}},
        {ERROR_SHARING_VIOLATION,
         {"The process cannot access the file because it is being used by another process.",
          "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet "
          "wird."}},
        {ERROR_HANDLE_EOF, {"Reached the end of the file.", "Das Dateiende wurde erreicht."}},
        {ERROR_FILE_EXISTS, {"The file exists.", "Die Datei ist vorhanden."}},
        {ERROR_INVALID_PARAMETER, {"The parameter is incorrect.", "Falscher Parameter."}},
        {ERROR_DISK_FULL,
         {"There is not enough space on the disk.", "Nicht genügend Speicherplatz auf dem Datenträger."}},
        {ERROR_INSUFFICIENT_BUFFER,
         {"The data area passed to a system call is too small.",
          "Der an einen Systemaufruf übergebene Datenbereich ist zu klein."}},
        {ERROR_MOD_NOT_FOUND,
         {"The specified module could not be found.", "Das angegebene Modul wurde nicht gefunden."}},
        {ERROR_PROC_NOT_FOUND,
         {"The specified procedure could not be found.", "Die angegebene Prozedur wurde nicht gefunden."}},
        {ERROR_ALREADY_EXISTS,
         {"Cannot create a file when that file already exists.",
          "Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist."}},
        {ERROR_BAD_EXE_FORMAT,
         {"%1 is not a valid Win32 application.", "%1 ist keine zulässige Win32-Anwendung."}},
        {ERROR_MORE_DATA, {"More data is available.", "Weitere Daten sind verfügbar."}},
        {ERROR_NO_MORE_ITEMS, {"No more data is available.", "Es sind keine weiteren Daten verfügbar."}},
        {ERROR_SERVICE_DOES_NOT_EXIST,
         {"The specified service does not exist as an installed service.",
          "Der angegebene Dienst ist kein installierter Dienst."}},
        {ERROR_NO_ASSOCIATION,
         {"No application is associated with the specified file for this operation.",
          "Für die angegebene Datei ist diesem Vorgang keine Anwendung zugeordnet."}},
        // Registry and version-record codes, defined beside the pieces that raise them.
        {1009,
         {"The configuration registry database is corrupt.",
          "Die Konfigurationsregistrierungsdatenbank ist beschädigt."}},
        {1013,
         {"The configuration registry key could not be written.",
          "Der Konfigurationsregistrierungsschlüssel konnte nicht geschrieben werden."}},
        {1018,
         {"Illegal operation attempted on a registry key that has been marked for deletion.",
          "Unzulässiger Vorgang an einem Registrierungsschlüssel, der zum Löschen markiert wurde."}},
        {1813,
         {"The specified resource type cannot be found in the image file.",
          "Der angegebene Ressourcentyp wurde in der Abbilddatei nicht gefunden."}},
        // Directory codes.
        {1326, {"The user name or password is incorrect.", "Der Benutzername oder das Kennwort ist falsch."}},
        {1460,
         {"This operation returned because the timeout period expired.",
          "Dieser Vorgang wurde wegen Ablauf des Zeitlimits zurückgegeben."}},
        {8240,
         {"There is no such object on the server.", "Auf dem Server ist kein solches Objekt vorhanden."}},
        {8250, {"The server is not operational.", "Der Server ist nicht funktionsfähig."}},
        {8254, {"The search filter cannot be recognized.", "Der Suchfilter wurde nicht erkannt."}},
        {8341, {"A directory service error has occurred.", "Ein Verzeichnisdienstfehler ist aufgetreten."}},
    };
    // A reference to the one static map is returned, so no lookup copies the table.
    return texts;
}

// HRESULTs of other facilities than Win32 that the system raises or receives.
const std::unordered_map<DWORD, SystemText>& HresultTexts()
{
    // Keyed by the full 32-bit HRESULT. This table is searched before the Win32 one, so an entry
    // of the form 0x8007xxxx added here would take precedence over the unwrapped Win32 text.
    static const std::unordered_map<DWORD, SystemText> texts = {
        {0x80004001u, {"Not implemented", "Nicht implementiert"}},
        {0x80004002u, {"No such interface supported", "Schnittstelle nicht unterstützt"}},
        {0x80004003u, {"Invalid pointer", "Ungültiger Zeiger"}},
        {0x80004005u, {"Unspecified error", "Unbekannter Fehler"}},
        {0x8000FFFFu, {"Catastrophic failure", "Schwerwiegender Fehler"}},
        {0x80040110u,
         {"Class does not support aggregation (or class object is remote)",
          "Die Klasse unterstützt keine Aggregation (oder das Klassenobjekt ist remote)"}},
        {0x80040111u,
         {"ClassFactory cannot supply requested class",
          "Die ClassFactory kann die angeforderte Klasse nicht liefern"}},
        {0x80040154u, {"Class not registered", "Klasse nicht registriert"}},
        {0x800401F3u, {"Invalid class string", "Ungültige Klassenzeichenfolge"}},
        {0x80005000u,
         {"An invalid directory pathname was passed", "Ein ungültiger Verzeichnispfadname wurde übergeben"}},
        {0x80005008u,
         {"The directory datatype cannot be converted to/from a native DS datatype",
          "Der Verzeichnisdatentyp kann nicht in einen oder aus einem systemeigenen DS-Datentyp konvertiert "
          "werden"}},
        {0x8000500Du,
         {"The directory property cannot be found in the cache.",
          "Die Verzeichniseigenschaft wurde im Cache nicht gefunden."}},
        {0x80005014u, {"The search filter is invalid", "Der Suchfilter ist ungültig"}},
        {0x80005015u,
         {"The directory column has not been set", "Die Verzeichnisspalte wurde nicht festgelegt"}},
        {0x80030009u, {"Invalid pointer error.", "Ungültiger Zeiger."}},
        {0x8003001Du,
         {"A disk error occurred during a write operation.",
          "Beim Schreiben ist ein Datenträgerfehler aufgetreten."}},
    };
    return texts;
}

// The text in the thread's language, in the system code page.
std::string InThreadLanguage(const SystemText& text)
{
    // Only the primary language decides: MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT) is 0x0407, and
    // masking with 0x3FF leaves 0x07, so every German sublanguage gets German and every other
    // language gets English.
    if (PRIMARYLANGID(GetThreadUILanguage()) == LANG_GERMAN)
        return Utf8ToAnsi(text.german);
    // English text is copied byte for byte, with no code page conversion.
    return std::string(text.english);
}

std::string WithLineBreak(const SystemText& text)
{
    // The line break is added after the language choice and conversion, so both languages end in
    // the same two bytes.
    return InThreadLanguage(text) + "\r\n";
}
} // namespace

// The result depends only on the code and on the calling thread's UI language, so the same code
// can give different text on different threads.
std::string FormatSystemMessage(DWORD code)
{
    const auto& win32 = Win32Texts();
    const auto& hresults = HresultTexts();
    // An exact match wins first: 0x80004005 gives "Unspecified error" plus "\r\n" without reaching
    // the Win32 table.
    if (auto found = hresults.find(code); found != hresults.end())
        return WithLineBreak(found->second);
    // A Win32 code wrapped as an HRESULT has the text of the code itself.
    const DWORD win32Code = (code & 0xFFFF0000u) == kWin32Facility ? (code & 0xFFFFu) : code;
    // Traced: 0x80070002 masked with 0xFFFF0000 is 0x80070000, equal to kWin32Facility, so its low
    // half 2 is looked up and gives the file-not-found text; a plain 2 is used unchanged and gives
    // the same text.
    if (auto found = win32.find(win32Code); found != win32.end())
        return WithLineBreak(found->second);
    // An unknown code yields an empty string with no line break, so callers can tell it apart from
    // any found text, which always ends in "\r\n".
    return {};
}
