#pragma once
// The mail that the body benchmarks send: the kinds of body users write (German text in UTF-8
// and in Latin-1, quoted-printable, HTML with entities and with raw umlauts, plain ASCII), a
// multipart/alternative as Outlook writes it and a short text with a large attachment, each of
// about a given size. Every benchmark of the body path runs all of them and names the kind
// beside each figure.

#include <cstddef>
#include <string>
#include <vector>

class CBenchMail
{
public:
    struct Kind
    {
        const char* name;
        // What the kind is, as the figures name it.
        const char* description;
        std::string (*make)(std::size_t size);
    };

    // Every kind, the body kinds first.
    static const std::vector<Kind>& Kinds();
    // The kind of that name; nullptr when there is none.
    static const Kind* Find(const std::string& name);

    // A message's header fields, ending with the empty line.
    static std::string Headers(const std::string& subject, const std::string& contentType,
                               const std::string& transferEncoding = {});

    // German text of about `size` bytes in UTF-8 with CR LF lines of at most 78 bytes.
    static std::string GermanLines(std::size_t size);
    // UTF-8 text as ISO-8859-1 (every character of the German text fits).
    static std::string ToLatin1(const std::string& utf8);
    // Bytes as quoted-printable, as mail clients write it: lines of at most 76 characters.
    static std::string QuotedPrintable(const std::string& bytes);
};
