/*
 * Builds an HTML trace copy of a message and writes it to the trace folder with summary
 * properties. Dump prefers the HTML body and puts the header table from BuildHeader right after
 * its first body tag; a body without such a tag is written as it is. Without an HTML body,
 * PlainTextToHtml escapes the plain text and it is wrapped in a page of its own with the table
 * first. WriteHtmlFile then creates the file, writes it, records the properties and logs the path.
 */
#include "engine/DumperHtml.h"

#include "engine/RegExp.h"
#include "engine/TraceCopy.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/SystemMessage.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{
// The header table, used as plain text: "100%%" reaches the file with both percent signs.
constexpr const char kHeaderTemplate[] =
    "\r\n<table border=0 cellpadding=0 cellspacing=4 width=100%% style=\"font-family:Arial; font-size:10pt; "
    "background-color:#F3F3F2\"><tr>\t<td width=100 valign=top><b>Von/From:</b></td>\t<td colspan=2>        "
    "$$From$$</td></tr><tr>\t<td valign=top><b>Gesendet/Sent:</b></td>\t<td colspan=2>        "
    "$$Sent$$</td></tr><tr>\t<td valign=top><b>An/To:</b></td>\t<td colspan=2>        "
    "$$Recipients$$</td></tr><tr>\t<td valign=top><b>CC:</b></td>\t<td colspan=2>        "
    "$$CarbonCopy$$</td></tr><tr>\t<td valign=top><b>Betreff/Subject:</b></td>\t<td colspan=2>      "
    "$$Subject$$</td></tr></table><br>\n";

// The search resumes after the inserted value, so a value that contains the token is not scanned
// again: ReplaceAll on "a<b" with "<" and "&lt;" gives "a&lt;b" and stops.
void ReplaceAll(std::string& text, const std::string& token, const std::string& value)
{
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

// An automation date (days since 30 December 1899, the fraction the time of day) as
// "%d.%m.%Y %H:%M:%S".
std::string FormatDate(DATE date)
{
    using namespace std::chrono;
    // The whole part counts days and the fraction's magnitude the time of day, so a negative date
    // still shows its time forward from midnight: a fraction of 0.75 gives 64800 seconds, printed
    // as 18:00:00.
    const double whole = std::trunc(date);
    long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
    long long days = static_cast<long long>(whole);
    // Rounding a fraction just below 1 can reach a full day; it then carries into the next day at
    // 00:00:00.
    if (seconds >= 86400)
    {
        seconds -= 86400;
        ++days;
    }
    // Adding the day count to the epoch as calendar days yields year, month and day without a
    // leap-year table of its own.
    const year_month_day day{sys_days{1899y / December / 30} + std::chrono::days{days}};
    char text[64];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d %02lld:%02lld:%02lld", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()), seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

CDumperHtml::CDumperHtml(std::string messageId, std::string sender, CComPtrT<IMessage> message, CLog* log)
    : m_messageId(std::move(messageId)), m_sender(WithoutDoubleQuotes(std::move(sender))),
      m_folder(ReadTraceFolder("Html")), m_message(std::move(message)), m_log(log)
{
}

void CDumperHtml::Dump()
{
    if (m_folder.empty())
        return;
    try
    {
        // An empty result from the HTML getter is taken as no HTML body, and the plain text is
        // used instead.
        std::string html = ReadCdoText(m_message.Get(), &IMessage::get_HTMLBody);
        std::string text;
        if (!html.empty())
        {
            const int contentStart = FindBodyContentStart(html);
            // Without a body tag the page is copied as it is, with no header table.
            text = contentStart < 0 ? html
                                    : html.substr(0, static_cast<std::size_t>(contentStart)) + BuildHeader() +
                                          html.substr(static_cast<std::size_t>(contentStart));
        }
        else
        {
            const std::string plain = ReadCdoText(m_message.Get(), &IMessage::get_TextBody);
            text = "<html><body style=\"font-family:Arial; font-size:10pt\">" + BuildHeader() +
                   PlainTextToHtml(plain) + "</body></html>";
        }
        WriteHtmlFile(std::move(text));
    }
    catch (const CVYRException& exception)
    {
        if (m_log != nullptr)
            m_log->Error(exception.GetErrorText().c_str());
    }
}

std::string CDumperHtml::BuildHeader()
{
    IMessage* message = m_message.Get();
    const std::string subject = ReadCdoText(message, &IMessage::get_Subject);
    const std::string carbonCopy = ReadCdoText(message, &IMessage::get_CC);
    // A message without a readable Date field still has its copy, with an empty date cell:
    // the date is the sender's to give, and its absence is no failure of the save.
    DATE sentOn = 0;
    const std::string sent = SUCCEEDED(message->get_SentOn(&sentOn)) ? FormatDate(sentOn) : std::string();
    const std::string recipients = ReadCdoText(message, &IMessage::get_To);

    std::string header = kHeaderTemplate;
    // In this order: a token inside an earlier value is replaced as well.
    ReplaceAll(header, "$$Subject$$", EscapeAngleBrackets(subject));
    ReplaceAll(header, "$$From$$", EscapeAngleBrackets(m_sender));
    ReplaceAll(header, "$$CarbonCopy$$", EscapeAngleBrackets(WithoutDoubleQuotes(carbonCopy)));
    ReplaceAll(header, "$$Sent$$", sent);
    ReplaceAll(header, "$$Recipients$$", EscapeAngleBrackets(WithoutDoubleQuotes(recipients)));
    return header;
}

int CDumperHtml::FindBodyContentStart(const std::string& text)
{
    CRegExpA bodyTag;
    bodyTag.Compile("<\\b*body[^>]*>", false);
    CRegExpMatch match;
    if (!bodyTag.Search(text, 0, match))
        return -1;
    return static_cast<int>(match.end);
}

std::string CDumperHtml::EscapeAngleBrackets(std::string text)
{
    ReplaceAll(text, "<", "&lt;");
    ReplaceAll(text, ">", "&gt;");
    return text;
}

std::string CDumperHtml::PlainTextToHtml(std::string text)
{
    // The message's text is shown, never interpreted: a "<script>" in it stays text.
    ReplaceAll(text, "&", "&amp;");
    // Ampersands are escaped before the brackets: the other way round, the "&" of each "&lt;"
    // would become "&amp;lt;".
    text = EscapeAngleBrackets(std::move(text));
    // CRs are dropped, so a CRLF line end gives the same single "<br>" and LF as a bare LF.
    std::erase(text, '\r');
    ReplaceAll(text, "\n", "<br>\n");
    return text;
}

void CDumperHtml::WriteHtmlFile(std::string text)
{
    std::string path;
    std::unique_ptr<CVYRFileWrite> file = CreateTraceCopy(m_folder, m_messageId, ".html", path);
    if (!file->IsValid())
        CommonErrorTraits::ThrowError(
            GetLastError(), FormatString("Failed to create html file '%s'", path.c_str()), "DumperHtml", 184);
    if (!file->Write(text.data(), static_cast<DWORD>(text.size())) || !file->Close())
        CommonErrorTraits::ThrowError(GetLastError(),
                                      FormatString("Failed to write %d bytes to html file '%s'",
                                                   static_cast<int>(text.size()), path.c_str()),
                                      "DumperHtml", 189);

    // Properties are written only once the file is closed; a failure in either throw step skips
    // them and the info line.
    WriteTracePropertiesGuarded(path, m_message.Get(), m_sender, m_log, TraceComErrors::Unknown);
    if (m_log != nullptr)
        m_log->InfoFormat("\tMessage saved  [%s]", path.c_str());
}
