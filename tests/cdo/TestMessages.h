/*
 * Holds raw messages as string views in the shapes mailers produce. They cover a plain single part
 * with a folded Received header, and an HTML body in quoted-printable Latin-1 with encoded words
 * in its headers. There is also a multipart/alternative pair, a nested mixed, alternative and
 * related tree with two attachments, and a forward that carries an attached message.
 */
#pragma once
// Messages as mailers write them, "\n" standing for CR LF (see Crlf).

#include <string_view>

namespace messages
{
// The raw literal keeps the tab-indented continuation lines, so the Received header is folded over
// three lines. The literal starts right after the parenthesis, so the first header opens the
// message with no blank line before it.
inline constexpr std::string_view kPlain = R"(Return-Path: <anna@example.com>
Received: from mail.example.com (mail.example.com [192.0.2.1])
	by mx.example.org with ESMTP id 12345
	for <bert@example.org>; Mon, 14 Dec 2026 10:00:00 +0100
From: Anna Example <anna@example.com>
To: Bert <bert@example.org>, carl@example.org
Cc: "Dora D." <dora@example.org>
Subject: Quarterly figures
Date: Mon, 14 Dec 2026 10:00:00 +0100
Message-ID: <plain-1@example.com>
MIME-Version: 1.0
Content-Type: text/plain; charset=us-ascii
Content-Transfer-Encoding: 7bit

Hello Bert,

the figures are attached.
Anna
)";

// Built from ordinary literals, so each line ends in an explicit "\n". Headers and body stay
// 7-bit: the Latin-1 characters appear only as quoted-printable escapes and as encoded words.
inline constexpr std::string_view kHtmlLatin1 = "From: =?iso-8859-1?q?J=F6rg_M=FCller?= <joerg@example.com>\n"
                                                "To: bert@example.org\n"
                                                "Subject: =?iso-8859-1?q?Gr=FC=DFe_aus_K=F6ln?=\n"
                                                "Date: Tue, 15 Dec 2026 08:30:00 +0000\n"
                                                "MIME-Version: 1.0\n"
                                                "Content-Type: text/html; charset=\"iso-8859-1\"\n"
                                                "Content-Transfer-Encoding: quoted-printable\n"
                                                "\n"
                                                "<html><body><p>Gr=FC=DFe aus K=F6ln</p></body></html>\n";

// A parser skips the line before the first boundary as preamble. The plain part is base64 and the
// HTML part is quoted-printable, and both are declared utf-8.
inline constexpr std::string_view kAlternative = R"(From: anna@example.com
To: bert@example.org
Subject: Alternative
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="alt-1"

This is a multi-part message in MIME format.

--alt-1
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: base64

SGVsbG8gd8O2cmxkIQ0KU2Vjb25kIGxpbmU=
--alt-1
Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: quoted-printable

<html><body>Hello w=C3=B6rld!<br>Second line</body></html>
--alt-1--
)";

// Text and HTML, the HTML with an inline image, and a PDF attachment named with RFC 2231.
inline constexpr std::string_view kMixedRelated = R"(From: anna@example.com
To: bert@example.org
Subject: With everything
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="mix"

--mix
Content-Type: multipart/alternative; boundary="alt"

--alt
Content-Type: text/plain; charset=windows-1252
Content-Transfer-Encoding: quoted-printable

Price: 5 =80
--alt
Content-Type: multipart/related; boundary="rel"; type="text/html"

--rel
Content-Type: text/html; charset=utf-8

<html><body><img src="cid:logo@x">Price: 5 &euro;</body></html>
--rel
Content-Type: image/gif; name="logo.gif"
Content-ID: <logo@x>
Content-Transfer-Encoding: base64

R0lGODlhAQABAAAAACw=
--rel--
--alt--

--mix
Content-Type: application/pdf
Content-Disposition: attachment; filename*=utf-8''Preis%C3%BCbersicht.pdf
Content-Transfer-Encoding: base64

JVBERi0xLjQK
--mix
Content-Type: text/plain; name="=?utf-8?q?Notiz_=C3=BC.txt?="
Content-Disposition: attachment

note
--mix--
)";

// The HTML part sits inside the message/rfc822 part, so FirstPartOfType, which walks only
// multiparts, finds the outer text/plain but not the inner HTML. The outer text part declares no
// charset.
inline constexpr std::string_view kAttachedMessage = R"(From: anna@example.com
Subject: Forward
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="fwd"

--fwd
Content-Type: text/plain

See below.
--fwd
Content-Type: message/rfc822

From: zoe@example.net
Subject: Inner
Content-Type: text/html

<p>inner html</p>
--fwd--
)";
} // namespace messages
