#include "engine/RegExp.h"
#include "engine/RegExpReplacer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct MatchCase
{
    const char16_t* pattern;
    bool caseSensitive;
    std::u16string text;
    const char16_t* expected; // nullptr: no match
};

std::ostream& operator<<(std::ostream& out, const MatchCase& c)
{
    std::string ascii;
    for (char16_t ch : std::u16string_view(c.pattern))
        ascii.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    return out << ascii;
}

class RegExpMatchTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(RegExpMatchTest, FindsTheLeftmostMatchByTheDialectsRules)
{
    const MatchCase& c = GetParam();
    CRegExpW regExp;
    ASSERT_EQ(regExp.Compile(c.pattern, c.caseSensitive), 0);
    CRegExpMatch match;
    bool found = regExp.Search(c.text, 0, match);
    if (c.expected == nullptr)
    {
        EXPECT_FALSE(found) << "matched at " << match.start;
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(c.text.substr(match.start, match.end - match.start), std::u16string(c.expected));
}

const std::u16string kLongRunOfA(60, u'a');
const std::u16string kLongRunOfAThenC = kLongRunOfA + u"c";

INSTANTIATE_TEST_SUITE_P(
    Dialect, RegExpMatchTest,
    ::testing::Values(
        // "\b" is a blank or a TAB, never a line break.
        MatchCase{u"\\b", true, u"x\ty", u"\t"}, MatchCase{u"\\b", true, u"a\r\nb", nullptr},
        MatchCase{u"x\\b+y", true, u"x \t y", u"x \t y"},
        // "\n" is CR, CR LF or LF; the lone CR is tried first.
        MatchCase{u"\\n", true, u"a\r\nb", u"\r"}, MatchCase{u"\\ny", true, u"a\r\ny", u"\r\ny"},
        MatchCase{u"a\\nb", true, u"a\nb", u"a\nb"},
        MatchCase{u"(\\b|\\n)*x", true, u" \t\r\n \nx", u" \t\r\n \nx"},
        MatchCase{u"(\\b|\\n)*", true, u"abc", u""},
        // A blank followed by a line break, repeated: nothing between "src" and "=" in 'src ='.
        MatchCase{u"src(\\b\\n)*=", true, u"src =", nullptr},
        MatchCase{u"src(\\b\\n)*=", true, u"src \r\n\t\n=", u"src \r\n\t\n="},
        MatchCase{u"<\\b*img[^>]*src(\\b\\n)*=", false, u"<IMG alt=x SRC=\"a\">", u"<IMG alt=x SRC="},
        // No abbreviation inside brackets: "[^\n]" excludes the letter n.
        MatchCase{u"[^\\n]+", true, u"nnab\ncd", u"ab\ncd"}, MatchCase{u"[\\t]", true, u"t\t", u"\t"},
        MatchCase{u"[\\]x]+", true, u"a]x]b", u"]x]"}, MatchCase{u"[a-]+", true, u"b-a-c", u"-a-"},
        MatchCase{u"[^a-c]+", true, u"abxyc", u"xy"},
        // Outside brackets a backslash before any other character is that character.
        MatchCase{u"\\t", true, u"\tt", u"t"}, MatchCase{u"a\\.b", true, u"axb a.b", u"a.b"},
        // Case folding covers the ASCII letters only.
        MatchCase{u"from:", false, u"x FROM: y", u"FROM:"}, MatchCase{u"FROM:", false, u"From:", u"From:"},
        MatchCase{u"from:", true, u"FROM:", nullptr}, MatchCase{u"\u00e4", false, u"\u00c4", nullptr},
        MatchCase{u"[A-C]+", false, u"xbAcx", u"bAc"},
        MatchCase{u"\u0416", false, u"\u0436\u0416", u"\u0416"},
        // Anchors only at the pattern's ends.
        MatchCase{u"^ab", true, u"xab", nullptr}, MatchCase{u"^ab", true, u"abx", u"ab"},
        MatchCase{u"a^b", true, u"xa^b", u"a^b"}, MatchCase{u"ab$", true, u"abab", u"ab"},
        MatchCase{u"ab$", true, u"abx", nullptr}, MatchCase{u"a$b", true, u"a$b", u"a$b"},
        MatchCase{u"a\\$", true, u"a$x", u"a$"},
        // The bar binds weaker than a final "$": it anchors the last alternative only.
        MatchCase{u"xa|b$", true, u"xab", u"xa"}, MatchCase{u"xa|b$", true, u"bxb", u"b"},
        MatchCase{u"x|y|b$", true, u"byb", u"y"}, MatchCase{u"(xa|b)$", true, u"xab", u"b"},
        MatchCase{u"a|$", true, u"", u""},
        // The end of the text is a start position only when the search starts there.
        MatchCase{u"x*$", true, u"ab", nullptr}, MatchCase{u"b*$", true, u"ab", u"b"},
        MatchCase{u"x*", true, u"", u""},
        // Greedy, lazy and alternation order: the first complete match, not the longest.
        MatchCase{u"a.*b", true, u"aXbYb", u"aXbYb"}, MatchCase{u"a.*?b", true, u"aXbYb", u"aXb"},
        MatchCase{u"a+?", true, u"aaa", u"a"}, MatchCase{u"a??", true, u"a", u""},
        MatchCase{u"a?", true, u"a", u"a"}, MatchCase{u"a|ab", true, u"ab", u"a"},
        MatchCase{u"(a|ab)c", true, u"abc", u"abc"}, MatchCase{u"x(a|b|c)+y", true, u"xcabay", u"xcabay"},
        // Abbreviations.
        MatchCase{u"\\d+", true, u"ab123c", u"123"}, MatchCase{u"\\h+", true, u"xyzBEEF1g", u"BEEF1"},
        MatchCase{u"\\w", true, u"12ab3", u"ab"}, MatchCase{u"\\z", true, u"ab12c", u"12"},
        MatchCase{u"\\a+", true, u"--a1B--", u"a1B"}, MatchCase{u"\\c+", true, u"1aZ2", u"aZ"},
        MatchCase{u"\\q", true, u"say \"hi\" now", u"\"hi\""}, MatchCase{u"\\q", true, u"x 'ab' y", u"'ab'"},
        // Match groups and references to them.
        MatchCase{u"{a+}b\\0", true, u"aabaa", u"aabaa"}, MatchCase{u"{a}\\0", false, u"xaA", u"aA"},
        MatchCase{u"{a}{b}\\1\\0", true, u"abba", u"abba"},
        // Negation consumes nothing.
        MatchCase{u"a!b", true, u"abac", u"a"}, MatchCase{u"a!b.", true, u"abac", u"ac"},
        MatchCase{u"!x.", true, u"xy", u"y"},
        // Starred elements that can match nothing end, and nested closures do not explode.
        MatchCase{u"(a*)*b", true, kLongRunOfA + u"c", nullptr}, MatchCase{u"(a|)*b", true, u"aab", u"aab"},
        MatchCase{u"(x*)*", true, u"abc", u""}, MatchCase{u"(a|aa)*c", true, kLongRunOfA, nullptr},
        // After the work of plain backtracking ran out, later start positions still find the
        // same match as plain backtracking would.
        MatchCase{u"(a*)*b", true, kLongRunOfA + u"caab", u"aab"},
        MatchCase{u"(a|aa)*!b{a*}c", true, kLongRunOfA + u"xaac", u"aac"},
        MatchCase{u"(a*)+$", true, kLongRunOfA + u"b", nullptr},
        MatchCase{u"(\\b|\\n)*(\\b|\\n)*x", true, std::u16string(3000, u' '), nullptr},
        MatchCase{u"((a+)+)+b", true, kLongRunOfA + u"c", nullptr},
        // The same holds inside a look-ahead, whether its body fails or matches.
        MatchCase{u"!((a*)*b)c", true, kLongRunOfAThenC, u"c"},
        MatchCase{u"(!((a|aa)*b).)+", true, kLongRunOfAThenC + kLongRunOfA + u"b",
                  kLongRunOfAThenC.c_str()}));

TEST(RegExpTest, CompileRejectsMalformedPatterns)
{
    const char16_t* malformed[] = {u"[abc", u"{a", u"(a",  u"[]",  u"[^]",  u"[z-a]", u"\\0{a}", u"*a",
                                   u"a)",   u"a}", u"x\\", u"a|+", u"a!|b", u"(a!)",  u"{a!}",   u"a!"};
    CRegExpW regExp;
    for (const char16_t* pattern : malformed)
    {
        EXPECT_NE(regExp.Compile(pattern, true), 0) << "pattern index " << (&pattern - malformed);
        CRegExpMatch match;
        EXPECT_FALSE(regExp.Search(u"abc", 0, match));
    }
    EXPECT_EQ(regExp.Compile(u"{a}\\0[a-z]", true), 0);
}

TEST(RegExpTest, PatternsNestedDeeperThanTheStackAllowsFailToCompile)
{
    const std::size_t deep = 200000;
    const std::u16string tooDeep[] = {
        std::u16string(deep, u'(') + u"a" + std::u16string(deep, u')'),
        std::u16string(deep, u'{') + u"a" + std::u16string(deep, u'}'),
        std::u16string(deep, u'!') + u"a",
        u"a" + std::u16string(deep, u'*'),
        std::u16string(deep, u'(') + u"a" + std::u16string(deep, u')') + u"$",
    };
    CRegExpW regExp;
    for (const std::u16string& pattern : tooDeep)
    {
        EXPECT_EQ(regExp.Compile(pattern, true), REGEXP_E_TOO_DEEP) << pattern.substr(0, 3).size();
        CRegExpMatch match;
        EXPECT_FALSE(regExp.Search(u"aaa", 0, match));
    }

    // Many alternatives side by side are no nesting; a nesting as deep as any real pattern's stays.
    std::u16string wide = u"x";
    for (int index = 0; index < 100000; ++index)
        wide += u"|x";
    const std::u16string nested = std::u16string(50, u'(') + u"a" + std::u16string(50, u')') + u"b$";
    for (const std::u16string& pattern : {wide + u"|ab", nested})
    {
        ASSERT_EQ(regExp.Compile(pattern, true), 0);
        CRegExpMatch match;
        ASSERT_TRUE(regExp.Search(u"zzab", 0, match));
        EXPECT_EQ(match.start, 2u);
    }
}

TEST(RegExpTest, ReportsGroupPositionsAndSearchesFromAGivenPosition)
{
    CRegExpA regExp;
    ASSERT_EQ(regExp.Compile("{\\w}=({\\z})?", true), 0);
    CRegExpMatch match;
    ASSERT_TRUE(regExp.Search("x; key=42; k=", 2, match));
    EXPECT_EQ(match.start, 3u);
    ASSERT_EQ(match.groups.size(), 2u);
    EXPECT_EQ(match.groups[0], std::make_pair(std::ptrdiff_t(3), std::ptrdiff_t(6)));
    EXPECT_EQ(match.groups[1], std::make_pair(std::ptrdiff_t(7), std::ptrdiff_t(9)));
    ASSERT_TRUE(regExp.Search("x; key=42; k=", 9, match));
    EXPECT_EQ(match.start, 11u);
    EXPECT_EQ(match.groups[1].first, CRegExpMatch::npos);
    // "^" ties the match to the position where the search starts.
    ASSERT_EQ(regExp.Compile("^k", true), 0);
    EXPECT_TRUE(regExp.Search("x; key", 3, match));
    EXPECT_FALSE(regExp.Search("x; key", 2, match));
}

TEST(RegExpTest, EightBitFromLinePatternTakesTheRestOfALineWithAnAddress)
{
    CRegExpA regExp;
    ASSERT_EQ(regExp.Compile("\nfrom:[^\n]*@[^\n]*", false), 0);
    std::string text = "Subject: hi\r\nFrom: nobody\r\nFROM: Ann <ann@example.com>\r\nX: y\r\n";
    CRegExpMatch match;
    ASSERT_TRUE(regExp.Search(text, 0, match));
    EXPECT_EQ(text.substr(match.start, match.end - match.start), "\nFROM: Ann <ann@example.com>\r");
    // Bytes above 127 are characters like any other and are never folded.
    ASSERT_EQ(regExp.Compile("\xC4+", false), 0);
    EXPECT_FALSE(regExp.Search("\xE4\xE4", 0, match));
    EXPECT_TRUE(regExp.Search("\xE4\xC4\xC4", 0, match));
    EXPECT_EQ(match.start, 1u);
}

TEST(RegExpTest, BodyTagPatternFindsTheTagInAnyCase)
{
    CRegExpA regExp;
    ASSERT_EQ(regExp.Compile("<\\b*body[^>]*>", false), 0);
    std::string html = "<html><head></head>< \tBODY lang=de>text</body>";
    CRegExpMatch match;
    ASSERT_TRUE(regExp.Search(html, 0, match));
    EXPECT_EQ(html.substr(match.start, match.end - match.start), "< \tBODY lang=de>");
}

constexpr const char16_t* kSpellEPattern =
    u"%%(\\b|\\n)*<(\\b|\\n)*span(\\b|\\n)*class(\\b|\\n)*=(\\b|\\n)*SpellE(\\b|\\n)*>";
constexpr const char16_t* kSpellEReplacement = u"<span  class=SpellE>%%";

TEST(RegExpReplacerTest, RepairsSpellETagsBeforePlaceholders)
{
    CRegExpReplacer replacer(kSpellEPattern, 0);
    EXPECT_EQ(replacer.GetStatus(), 0);
    EXPECT_EQ(replacer.Replace(u"%%<span class=SpellE>NAME%%</span>", kSpellEReplacement, 1),
              u"<span  class=SpellE>%%NAME%%</span>");
    EXPECT_EQ(replacer.Replace(u"%% <SPAN\nclass = spelle >", kSpellEReplacement, 1), kSpellEReplacement);
    EXPECT_EQ(replacer.Replace(u"a %%<span class=SpellE>X%%</span> b %%<span\r\n class=SpellE>Y%%</span>",
                               kSpellEReplacement, 1),
              u"a <span  class=SpellE>%%X%%</span> b <span  class=SpellE>%%Y%%</span>");
    // A quoted class value or another attribute is not repaired.
    const char16_t* quoted = u"%%<span class=\"SpellE\">X%%</span>";
    EXPECT_EQ(replacer.Replace(quoted, kSpellEReplacement, 1), quoted);
}

TEST(RegExpReplacerTest, ReplacesFirstOrEveryMatchAndKeepsTheRest)
{
    CRegExpReplacer replacer(u"o+", 1);
    EXPECT_EQ(replacer.Replace(u"foo boo", u"0", 0), u"f0 boo");
    int offset = -1;
    EXPECT_EQ(replacer.GetMatch(&offset), u"oo");
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(replacer.Replace(u"foo boo", u"0", 1), u"f0 b0");
    EXPECT_EQ(replacer.GetMatch(&offset), u"oo");
    EXPECT_EQ(offset, 2); // relative to the start of the search that found it, after "f0"
    EXPECT_EQ(replacer.Replace(u"xyz", u"0", 1), u"xyz");
    EXPECT_EQ(replacer.Replace(u"", u"0", 1), u"");
    EXPECT_EQ(replacer.Replace(nullptr, u"0", 1), u"");
    // A replacement is never searched again.
    EXPECT_EQ(replacer.Replace(u"oo", u"oo", 1), u"oo");
}

TEST(RegExpReplacerTest, EmptyMatchesAndUncompiledPatternsDoNotStall)
{
    CRegExpReplacer empty(u"x*", 1);
    EXPECT_EQ(empty.Replace(u"ab", u"-", 1), u"-a-b");
    CRegExpReplacer broken(u"[abc", 1);
    EXPECT_NE(broken.GetStatus(), 0);
    EXPECT_EQ(broken.Replace(u"abc", u"-", 1), u"abc");
    EXPECT_EQ(broken.SetPattern(u"b", 1), 0);
    EXPECT_EQ(broken.Replace(u"abc", u"-", 1), u"a-c");
}
} // namespace
