#include "plugin/UntrustedXml.h"

#include <gtest/gtest.h>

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
        {"document type", "<!DOCTYPE R><R/>", false},
        {"document type in lower case", "<!doctype R><R/>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSafeXmlText(c.text), c.safe) << c.what;
}
} // namespace
