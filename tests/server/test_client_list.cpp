#include "server/core/PnListenerTCPServer.h"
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
    TSmartIdListData stranger;
    list.Delete(&stranger);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), c);
    EXPECT_EQ(list.Items(0)->Name, QStringLiteral("third"));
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
    EXPECT_EQ(vars.TakeText(), QStringLiteral("cpu=10\r\nTEMP=2\r\nmulti=a  b c d\r\n"));
    EXPECT_EQ(vars.Count(), 0);
    EXPECT_EQ(vars.TakeText(), QString());
}
