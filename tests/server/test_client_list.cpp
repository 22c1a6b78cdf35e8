/*
 * Exercises the list of client entries, which hands out a pointer for each entry added, and the
 * variable store, which gathers names and values until they are taken. Setting a variable adds,
 * replaces or removes it, and taking the contents, as text or as an encoded frame, empties the
 * store. The last test fills two stores alike and compares the frame of one, read back through the
 * frame reader, with the text of the other.
 */
#include "server/core/PnListenerTCPServer.h"
#include "server/core/PnFrameCodec.h"
#include "server/core/ServerVariables.h"

#include <gtest/gtest.h>

TEST(SmartIdList, DeleteRemovesOnlyThatEntryAndOnlyOnce)
{
    TSmartIdList list;
    TSmartIdListData *a = list.Add();
    TSmartIdListData *b = list.Add();
    TSmartIdListData *c = list.Add();
    c->Name = QStringLiteral("third");
    EXPECT_FALSE(a->LoggedIn.load());
    list.Delete(a);
    list.Delete(b);
    list.Delete(b); // already gone: nothing happens
    // An entry the list never handed out must leave it unchanged.
    TSmartIdListData stranger;
    list.Delete(&stranger);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), c);
    EXPECT_EQ(list.Items(0)->Name, QStringLiteral("third"));
    // An index past either end gives null.
    EXPECT_EQ(list.Items(1), nullptr);
    EXPECT_EQ(list.Items(-1), nullptr);
}

TEST(VariablesList, MergesByNameWithoutCaseAndKeepsFirstSetOrder)
{
    TServerVariables vars;
    vars.Set(QStringLiteral("cpu"), QStringLiteral("10"));
    vars.Set(QStringLiteral("Temp"), QStringLiteral("1"));
    vars.Set(QStringLiteral("TEMP"), QStringLiteral("2"));   // replaces in place, new spelling
    vars.Set(QStringLiteral("gone"), QStringLiteral("x"));
    vars.Set(QStringLiteral("GONE"), QString());              // removes
    vars.Set(QStringLiteral("never"), QString());             // nothing to remove
    vars.Set(QString(), QStringLiteral("ignored"));
    vars.Set(QStringLiteral("multi"), QStringLiteral("a\r\nb\nc\rd")); // must stay one line
    // Each carriage return and line feed in a value becomes a space, so "\r\n" leaves two. A break
    // left in would start a new line and read as another variable.
    EXPECT_EQ(vars.TakeText(), QStringLiteral("cpu=10\r\nTEMP=2\r\nmulti=a  b c d\r\n"));
    EXPECT_EQ(vars.Count(), 0);
    EXPECT_EQ(vars.TakeText(), QString());
}

// A large value is compressed when it is set; the frame the tick sends
// holds the same lines as the text.
TEST(VariablesList, TheFrameHoldsLargeValuesWhole)
{
    // Just long enough to be compressed on setting. The letter takes two bytes in UTF-8, so a
    // mix-up of characters and bytes would show in the result.
    const QString big(TServerVariables::kSetterCompressesFrom, u'\u00e9');
    const QString other(TServerVariables::kSetterCompressesFrom / 2 + 7, u'q');
    const auto fill = [&](TServerVariables &vars) {
        vars.Set(QStringLiteral("a"), QStringLiteral("1"));
        vars.Set(QStringLiteral("big"), other);
        vars.Set(QStringLiteral("b"), QStringLiteral("2"));
        vars.Set(QStringLiteral("BIG"), big); // in place, as now spelt
        vars.Set(QStringLiteral("gone"), big);
        vars.Set(QStringLiteral("Gone"), QString());
        vars.Set(QStringLiteral("c"), QStringLiteral("3"));
    };
    TServerVariables text, frame;
    fill(text);
    fill(frame);
    const QString expected = QStringLiteral("a=1\r\nBIG=") + big + QStringLiteral("\r\nb=2\r\nc=3\r\n");
    EXPECT_EQ(text.TakeText(), expected);
    pn::TPnFrameReader reader;
    // The second limit is for the inflated text and is set high enough for the large value.
    reader.setLimits({pn::kMaxFramePayloadBytes, 16 * 1024 * 1024});
    reader.append(frame.TakeFrame(7));
    pn::TPnFrame f;
    ASSERT_EQ(reader.next(f), pn::TPnFrameReader::Status::Frame);
    EXPECT_FALSE(f.damaged);
    EXPECT_EQ(QString::fromUtf8(f.payload), expected);
    EXPECT_EQ(frame.Count(), 0);
    // Empty: the 8-byte stream of nothing, as before.
    EXPECT_EQ(frame.TakeFrame(7), pn::encodeFrame(7, QByteArray()));
}
