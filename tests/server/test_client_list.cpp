#include "server/core/PnListenerTCPServer.h"
#include "server/core/PnVariablesList.h"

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
    TPnVariablesList vars;
    vars.SetVariable(QStringLiteral("cpu"), QStringLiteral("10"));
    vars.SetVariable(QStringLiteral("Temp"), QStringLiteral("1"));
    vars.SetVariable(QStringLiteral("TEMP"), QStringLiteral("2"));   // replaces in place, new spelling
    vars.SetVariable(QStringLiteral("gone"), QStringLiteral("x"));
    vars.SetVariable(QStringLiteral("GONE"), QString());              // removes
    vars.SetVariable(QStringLiteral("never"), QString());             // nothing to remove
    vars.SetVariable(QString(), QStringLiteral("ignored"));
    vars.SetVariable(QStringLiteral("multi"), QStringLiteral("a\r\nb\nc\rd")); // must stay one line
    EXPECT_EQ(vars.TakeText(), QStringLiteral("cpu=10\r\nTEMP=2\r\nmulti=a  b c d\r\n"));
    EXPECT_EQ(vars.Count(), 0);
    EXPECT_EQ(vars.TakeText(), QString());
}
