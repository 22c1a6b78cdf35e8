// The base64 codec that plug-in object data goes through: its two
// alphabets and pads, optional padding, line-broken forms and its one error.
#include "server/core/Base64Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// Turns the outcome of a decode into text, so that a test can compare the message and a decode
// that wrongly succeeds shows up as "no error". Exceptions of another type pass through and fail
// the test.
std::string errorOf(std::string_view text, bool removeLineBreaks = false)
{
    try {
        Base64Decode(text, removeLineBreaks);
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(Base64, EncodesBothAlphabetsWithTheirPads)
{
    struct Case {
        std::string bytes, standard, url;
    };
    // One byte over a multiple of three gives two characters and two pads, two bytes give three
    // and one. The bytes FB FF split into the values 62, 63 and 60, which covers both characters
    // that differ between the alphabets. The last case needs the s suffix, as a plain literal
    // would end at its first zero byte.
    const Case cases[] = {
        {"", "", ""},
        {"a", "YQ==", "YQ.."},
        {"ab", "YWI=", "YWI."},
        {"abc", "YWJj", "YWJj"},
        {"\xfb\xff", "+/8=", "-_8."},
        {"\0\0\0\0"s, "AAAAAA==", "AAAAAA.."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes, false), c.standard) << c.standard;
        EXPECT_EQ(Base64Encode(c.bytes, true), c.url) << c.url;
        EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size(), true), c.url);
        EXPECT_EQ(Base64Encode(QByteArray(c.bytes.data(), qsizetype(c.bytes.size())), false),
                  QByteArray::fromStdString(c.standard));
    }
}

TEST(Base64, DecodesOptionalPadsMixedAlphabetsAndPaddedGroupsInTheMiddle)
{
    struct Case {
        std::string_view text;
        std::string bytes;
    };
    // A pad closes its group early and the next character starts a new one, so "YQ==YQ==" is two
    // groups of one byte each. Pads may be missing, too few or of both kinds.
    const Case cases[] = {
        {"", ""},
        {"YQ", "a"},
        {"YQ=", "a"},
        {"YQ==", "a"},
        {"YQ..", "a"},
        {"YQ=.", "a"},
        {"YWI", "ab"},
        {"YWI.", "ab"},
        {"YQ==YQ==", "aa"},
        {"YQ..YWJj", "aabc"},
        {"+_8=", "\xfb\xff"},
        {"-/8.", "\xfb\xff"},
        {"AAAAAA==", "\0\0\0\0"s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RefusesStrayCharactersLonePadsAndOneCharacterGroups)
{
    // A group of one character holds only 6 bits, less than a byte, so "Y" fails alone and after a
    // full group. Pads fail at the start of a group or after one character, and only another pad
    // may follow a pad within the group.
    for (std::string_view bad : {"Y"sv, "YWJjY"sv, "=YQ="sv, "Y=Q="sv, "YQ=!"sv, "YQ!="sv, "YQ==\n"sv, "YQ ="sv,
                                 "YWJj\r\nYQ=="sv, "\xc3\xa9"sv})
        EXPECT_EQ(errorOf(bad), kBase64Error) << bad;
    for (char c : "=.!\n"s)
        EXPECT_THROW(Base64CharValue(c), std::runtime_error) << int(c);
    // Values run A to Z, a to z, then the digits: 'z' is 26 + 25 = 51 and '9' is 52 + 9 = 61.
    EXPECT_EQ(Base64CharValue('A'), 0);
    EXPECT_EQ(Base64CharValue('z'), 51);
    EXPECT_EQ(Base64CharValue('9'), 61);
    EXPECT_EQ(Base64CharValue('-'), 62);
    EXPECT_EQ(Base64CharValue('_'), 63);
}

TEST(Base64, LineBreaksOnlyWhereAsked)
{
    EXPECT_EQ(Base64Decode("YWJj\nYQ=="sv, true), "abca");
    EXPECT_EQ(errorOf("YWJj\nYQ=="sv, false), kBase64Error);
    // Carriage returns stay and fail even when line feeds are removed.
    EXPECT_EQ(errorOf("YWJj\r\nYQ=="sv, true), kBase64Error);

    struct Case {
        std::size_t bytes;
        bool pem;
        std::size_t firstLine, lines;
    };
    // Each pair sits on the edge of a full line: 48 bytes make exactly 64 characters and 57 make
    // 76, while one byte more starts a second line.
    const Case cases[] = {{48, true, 64, 1}, {49, true, 64, 2}, {57, false, 76, 1}, {58, false, 76, 2}, {0, true, 0, 1}};
    for (const Case &c : cases) {
        const std::string bytes(c.bytes, 'x');
        const std::string text = c.pem ? Base64EncodePem(bytes) : Base64EncodeMime(bytes);
        // Text without a line feed counts as one line of its whole length, which also covers empty
        // text.
        EXPECT_EQ(text.find('\n') == std::string::npos ? text.size() : text.find('\n'), c.firstLine) << c.bytes;
        EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1, c.lines) << c.bytes;
        EXPECT_NE(text.empty() ? 'x' : text.back(), '\n');
    }
    // The first 48 bytes fill the line; the 49th, a single 'x', becomes "eA==" after the line
    // feed.
    EXPECT_EQ(Base64EncodePem(std::string(49, 'x')).substr(64), "\neA==");
}

TEST(Base64, RandomBytesRoundTripInEveryForm)
{
    // The fixed seed makes a failure repeatable. Lengths from 0 to 399 go through each remainder
    // of a division by three many times.
    std::mt19937 random(20240611);
    for (std::size_t n = 0; n < 400; ++n) {
        std::string bytes(n, '\0');
        for (char &b : bytes)
            b = char(random() & 0xFF);
        const std::string standard = Base64Encode(bytes, false);
        const std::string url = Base64Encode(bytes, true);
        // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
        ASSERT_EQ(standard.size(), (n + 2) / 3 * 4);
        ASSERT_EQ(url.size(), standard.size());
        ASSERT_EQ(Base64Decode(standard), bytes) << n;
        ASSERT_EQ(Base64Decode(url), bytes) << n;
        ASSERT_EQ(Base64Decode(Base64EncodePem(bytes), true), bytes) << n;
        ASSERT_EQ(Base64Decode(Base64EncodeMime(bytes), true), bytes) << n;
        // Dropping the pads loses nothing.
        std::string bare = standard;
        while (!bare.empty() && bare.back() == '=')
            bare.pop_back();
        ASSERT_EQ(Base64Decode(bare), bytes) << n;
        const QByteArray q(bytes.data(), qsizetype(n));
        ASSERT_EQ(Base64Decode(Base64Encode(q, true)), q) << n;
        // The standard form is the one everybody else writes.
        ASSERT_EQ(QByteArray::fromStdString(standard), q.toBase64()) << n;
    }
}
