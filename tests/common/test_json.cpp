/*
 * Checks the JSON writer, the parser and the typed readers. One sample document holds values that
 * are easy to write wrongly; its compact text is compared byte for byte, then parsed and written
 * again. The other tests cover indented layout, broken or too deeply nested input, and values of
 * the wrong type or range, which the readers refuse by throwing std::runtime_error.
 */
#include "common/Json.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pn;

namespace {
Json sample()
{
    Json j = Json::object();
    j["version"] = "1.0";
    j["zeta"] = 1;           // insertion order, not sorted
    j["alpha"] = 2.0;        // whole float written as integer
    j["ratio"] = 0.25;
    j["flag"] = true;
    j["text"] = "q\"b\\s\n\t\x01/\xC3\xA4"; // only quote, backslash and controls escaped
    j["list"] = Json::array({1, Json::object({{"a", Json::array()}}), Json::object()});
    return j;
}
} // namespace

TEST(Json, CompactWriter)
{
    // The raw string is interrupted for the two UTF-8 bytes, since a raw string would keep their
    // escapes as literal backslashes. The writer must pass these bytes through unescaped.
    EXPECT_EQ(writeJson(sample()),
              QByteArray(R"({"version":"1.0","zeta":1,"alpha":2,"ratio":0.25,"flag":true,)"
                         R"("text":"q\"b\\s\n\t\u0001/)" "\xC3\xA4" R"(","list":[1,{"a":[]},{}]})"));
}

TEST(Json, IndentedWriter)
{
    Json j = Json::object();
    j["name"] = "x";
    j["items"] = Json::array({Json::object({{"k", 1.5}}), 3});
    j["empty"] = Json::array();
    const QByteArray expected =
        "{\n"
        "    \"name\": \"x\",\n"
        "    \"items\": [\n"
        "        {\n"
        "            \"k\": 1.5\n"
        "        },\n"
        "        3\n"
        "    ],\n"
        "    \"empty\": []\n"
        "}";
    EXPECT_EQ(writeJson(j, JsonLayout::Indented), expected);
}

TEST(Json, ParseRoundTripKeepsOrderAndSkipsBom)
{
    const QByteArray text = writeJson(sample());
    auto parsed = parseJson(QByteArray("\xEF\xBB\xBF") + text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
    // Comparing the rewritten bytes checks the member order along with the values.
    EXPECT_EQ(writeJson(parsed.value()), text);
}

TEST(Json, ParseErrors)
{
    EXPECT_FALSE(parseJson(QByteArray("{\"a\":")).ok());
    EXPECT_FALSE(parseJson(QByteArray("")).ok());
    EXPECT_FALSE(parseJson(QByteArray(10000, '[')).ok());
    // Every bracket is closed here, unlike in the line before, so only the depth limit can refuse
    // this text. The 50 levels below must stay within that limit.
    const QByteArray deep = QByteArray(kMaxJsonDepth + 10, '[') + QByteArray(kMaxJsonDepth + 10, ']');
    EXPECT_FALSE(parseJson(deep).ok());
    const QByteArray fine = QByteArray(50, '[') + QByteArray(50, ']');
    EXPECT_TRUE(parseJson(fine).ok());
}

TEST(Json, TypedAccess)
{
    auto j = parseJson(QByteArray(R"({"s":"x","i":3,"f":4.0,"g":4.5,"b":false})")).value();
    EXPECT_EQ(jsonString(j["s"]), QStringLiteral("x"));
    EXPECT_EQ(jsonInteger(j["i"]), 3);
    // A float without a fraction counts as an integer, so 4.0 gives 4, while 4.5 must throw and
    // not be cut to 4.
    EXPECT_EQ(jsonInteger(j["f"]), 4);
    EXPECT_THROW(jsonInteger(j["g"]), std::runtime_error);
    EXPECT_THROW(jsonString(j["i"]), std::runtime_error);
    EXPECT_THROW(jsonBool(j["s"]), std::runtime_error);
    EXPECT_FALSE(jsonBool(j["b"]));
    EXPECT_DOUBLE_EQ(jsonNumber(j["g"]), 4.5);
}

TEST(Json, IntegersPastTheSignedRangeAreRefusedNotWrapped)
{
    struct Case {
        const char *text;
        bool ok;
        qint64 value;
    } cases[] = {
        {"9223372036854775807", true, std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", true, std::numeric_limits<qint64>::min()},
        {"9223372036854775808", false, 0},  // 2^63
        {"18446744073709551615", false, 0}, // 2^64 - 1, once read as -1
        {"18446744073709551616", false, 0}, // past 64 bits: a float
        {"1e300", false, 0},
    };
    for (const Case &c : cases) {
        // Parsing must succeed for each case, even 1e300; the range is enforced later, when
        // jsonInteger converts the value.
        const Json j = parseJson(QByteArray(c.text)).value();
        if (c.ok)
            EXPECT_EQ(jsonInteger(j), c.value) << c.text;
        else
            EXPECT_THROW(jsonInteger(j), std::runtime_error) << c.text;
    }
}
