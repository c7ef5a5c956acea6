#include "plugin/UntrustedXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
std::string bytesOf(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

TEST(UntrustedText, WellFormedUtf8PassesAndEveryMalformedByteBecomesAReplacement)
{
    const std::string fffd = "\xef\xbf\xbd";
    const struct
    {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ASCII", "<PARAMETERS/>", "<PARAMETERS/>"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x80\x93\xf0\x9f\x8c\x8a",
         "\xc3\xa9\xe2\x80\x93\xf0\x9f\x8c\x8a"},
        {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"Latin-1 byte", "caf\xe9!", "caf" + fffd + "!"},
        {"lead byte at the end", "a\xf0", "a" + fffd},
        {"cut three-byte character", "a\xe2\x80", "a" + fffd + fffd},
        {"lone continuation", "\x80x", fffd + "x"},
        {"overlong slash", "\xc0\xaf", fffd + fffd},
        {"overlong three bytes", "\xe0\x80\xaf", fffd + fffd + fffd},
        {"surrogate", "\xed\xa0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"never a lead byte", "\xff\xfe", fffd + fffd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(utf8FromUntrustedBytes(c.in.data(), c.in.size())), c.out) << c.what;
}

TEST(UntrustedText, FilesDropTheirMarkAndReadUtf16)
{
    const auto read = [](const std::string& bytes)
    { return textFromUntrustedFile(juce::MemoryBlock(bytes.data(), bytes.size())); };
    EXPECT_EQ(read("\xef\xbb\xbf<A/>"), "<A/>");
    EXPECT_EQ(read(std::string("\xff\xfe<\0A\0/\0>\0", 10)), "<A/>");
    EXPECT_EQ(read(std::string("\xfe\xff\0<\0A\0/\0>", 10)), "<A/>");
    EXPECT_EQ(read("<A/>\xf0"), juce::String::fromUTF8("<A/>\xef\xbf\xbd"));
}

// Only what the framework's reader cannot take safely is refused; our own documents all pass.
TEST(UntrustedText, SafeXmlTextRefusesOnlyWhatTheReaderCannotTake)
{
    // k empty elements in a root: k + 2 opening brackets.
    const auto markup = [](int elements)
    { return "<R>" + juce::String::repeatedString("<a/>", elements) + "</R>"; };
    const struct
    {
        const char* what;
        juce::String text;
        bool safe;
    } cases[] = {
        {"declaration then root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMETERS/>", true},
        {"blanks before the declaration", "  <?xml version='1.0'?><PARAMETERS/>", true},
        {"comments and CDATA", "<R><!-- c --><![CDATA[x]]></R>", true},
        {"as much markup as allowed", markup(maxUntrustedXmlMarkup - 2), true},
        {"too much markup", markup(maxUntrustedXmlMarkup - 1), false},
        {"second instruction", "<?xml version='1.0'?><?x?><R/>", false},
        {"instruction inside", "<R><?x?>y</R>", false},
        {"predefined and character references",
         "<R a=\"&#x41;&amp;&quot;\">&lt;&gt;&apos;&#10;&#x10FFFF;</R>", true},
        {"hex reference at the end", "<R>&#xb", false},
        {"ampersand at the end", "<R/>&", false},
        {"unknown entity standing for markup", "<R>&<a/>;</R>", false},
        {"unknown entity", "<R>&nbsp;</R>", false},
        {"code point zero", "<R>&#0;</R>", false},
        {"beyond U+10FFFF", "<R>&#x110000;</R>", false},
        {"letters in a decimal reference", "<R>&#1a;</R>", false},
        {"document type", "<!DOCTYPE R><R/>", false},
        {"document type in lower case", "<!doctype R><R/>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSafeXmlText(c.text), c.safe) << c.what;
}
// Numbers read as the framework reads them, with an exponent too long for it cut to one that
// gives the same result.
TEST(UntrustedText, NumbersReadAsTheFrameworkReadsThemWithoutOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {"0.300000011920929", 0.300000011920929},
        {"  -40.5dB", -40.5},
        {"1e39", 1e39},
        {"2.5E-3", 2.5e-3},
        {"1e00000000000000002", 100.0},
        {"1e4444444444", inf},
        {"-1e+4444444444", -inf},
        {"1e-4444444444", 0.0},
        {"abc", 0.0},
        {"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readUntrustedNumber(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(readUntrustedNumber("nan")));
}
} // namespace
