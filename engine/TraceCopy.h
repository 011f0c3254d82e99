#pragma once
// What the two trace copies of a message share: their folder from the registry, the safe file
// name made from the message id, the creation of a copy that is the message's own, the CDO
// texts they show, and the summary properties they carry.

#include "common/VYRFileWrite.h"
#include "include/VYRReportFile2T.h"
#include "platform/cdo/Cdo.h"

#include <memory>
#include <string>

// The registry key whose values "Html" and "Eml" name the folders of the copies.
constexpr const char* kTraceKey = "Software\\VYRAgents\\VYRDisclaimer\\Trace";

// The folder that the value names, with a separator at its end; empty (the copy is off) when the
// key or the value is missing, cannot be opened, is empty, too long or of another type.
std::string ReadTraceFolder(const char* valueName);

// Removes "\", "/", ":", "*", "?", double quotes, "<", ">", "|", TAB, CR and LF, then turns every
// other byte below 32 into "_"; bytes from 128 up stay.
void MakeFileNameSafe(std::string& text);

// Creates a new copy in the folder, named after the message id with the extension, readable by
// its owner only. The file is always new: never one that exists (another message's copy, or
// anything planted there) and never reached through a link. An id that gives no name, or too
// long a name, and an id whose copy exists already still give a file of their own ("-1", "-2",
// ... before the extension). `path` gets the file's path (the first one tried when none could be
// created); an invalid file (the last error says why) when none could be created.
std::unique_ptr<CVYRFileWrite> CreateTraceCopy(const std::string& folder, const std::string& messageId,
                                               const char* extension, std::string& path);

// Removes every double quote.
std::string WithoutDoubleQuotes(std::string text);

// A string property of a CDO object, in the system code page; a failure throws the COM error.
std::string ReadCdoText(HRESULT result, BSTR text, IUnknown* source);
std::string ReadCdoText(IMessage* message, HRESULT (IMessage::*property)(BSTR*));

// Sets the summary properties of a copy as both copies set them (category "Sent mail", the
// subject, the sender as author, the recipients as title, the attachment names as comments) and
// writes them. Throws the exception family, or a COM error while reading the message.
void WriteTraceProperties(const std::string& path, IMessage* message, const std::string& sender);

// How a failed summary-property step is logged: the EML copy names a COM error with its
// description and system text, the HTML copy counts it among the unknown errors.
enum class TraceComErrors
{
    Named,
    Unknown,
};

// WriteTraceProperties in a guard of its own: every failure becomes an information line about the
// copy at the path (none without a log), and the copy itself stays.
void WriteTracePropertiesGuarded(const std::string& path, IMessage* message, const std::string& sender,
                                 CVYRReportFile2T<FreeThreadedModel>* log, TraceComErrors comErrors);
