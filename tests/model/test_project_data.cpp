/*
 * Tests the text side of the project data: parsing action lines, storing variables, filling
 * placeholders and raising events. AddActions splits a text into lines; UI lines go to the queue
 * and VAR lines change the variables at once. Locking makes both kinds of line be dropped until
 * ClearActions empties the queue and lifts the lock. Placeholders and events work on the same
 * variables.
 */
#include "designer/model/ProjectData.h"

#include <gtest/gtest.h>

namespace {

// One expected queue entry; an empty string marks a part the line did not have.
struct Queued {
    const char *object;
    const char *property;
    const char *sub;
    const char *value;
};

void expectQueue(const TProjectDataObject &data, std::initializer_list<Queued> expected, const char *line)
{
    // A failed ASSERT returns from this helper, so the loop does not run past the end of a short
    // queue. The calling test carries on with its next row.
    ASSERT_EQ(data.ActionsCount(), int(expected.size())) << line;
    int i = 0;
    for (const Queued &q : expected) {
        const TObjAction *a = data.ActionsItems(i++);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ObjectName, QString::fromUtf8(q.object)) << line;
        EXPECT_EQ(a->Property, QString::fromUtf8(q.property)) << line;
        EXPECT_EQ(a->SubProperty, QString::fromUtf8(q.sub)) << line;
        EXPECT_EQ(a->Value, QString::fromUtf8(q.value)) << line;
    }
}

} // namespace

// The UI prefix must be in capitals. The first dot ends the object name and the second ends the
// property, so "a.b.c.d=v" leaves "c.d" as the sub-property. A space before the equals sign stays
// in the property ("TEXT "), whereas a variable's value is trimmed. A line can count twice: "UI
// lbl1.TEXT=VAR x=5" queues an action and also sets x.
TEST(ProjectData, ActionLineGrammar)
{
    struct Case {
        const char *line;
        std::initializer_list<Queued> queued;
        const char *variables; // lines after the call, joined by ';'
    };
    const Case cases[] = {
        {"UI lbl1.TEXT=Hello World", {{"lbl1", "TEXT", "", "Hello World"}}, ""},
        {"UI shape1.FILL.COLOR=#FFFF0000", {{"shape1", "FILL", "COLOR", "#FFFF0000"}}, ""},
        {"UI lbl1.TEXT = x", {{"lbl1", "TEXT ", "", "x"}}, ""},
        {"  UI lbl1.VISIBLE=false", {{"lbl1", "VISIBLE", "", "false"}}, ""},
        {"ui lbl1.TEXT=x", {}, ""},
        {"UI lbl1.TEXT=VAR x=5", {{"lbl1", "TEXT", "", "VAR x=5"}}, "x=5"},
        {"UI noDotNoEquals", {{"", "", "", "noDotNoEquals"}}, ""},
        {"UI a.b.c.d=v", {{"a", "b", "c.d", "v"}}, ""},
        {"VAR temp=21", {}, "temp=21"},
        {"say VAR temp= 22 ", {}, "temp=22"},
        {"VAR =5", {}, ""},
        {"VAR", {}, ""},
        {"nothing here", {}, ""},
    };
    for (const Case &c : cases) {
        TProjectDataObject data;
        data.AddActions(QString::fromUtf8(c.line));
        expectQueue(data, c.queued, c.line);
        EXPECT_EQ(data.VariablesItems().lines().join(u';'), QString::fromUtf8(c.variables)) << c.line;
    }
}

// CR LF, a lone CR and a lone LF each end one line. The VAR line in the middle takes no place in
// the queue, so three entries remain and index 3 is already out of range.
TEST(ProjectData, MultiLineTextsWithEveryLineBreak)
{
    TProjectDataObject data;
    data.AddActions(QStringLiteral("UI a.X=1\r\nUI b.Y=2\rVAR v=3\nUI c.Z=4"));
    expectQueue(data, {{"a", "X", "", "1"}, {"b", "Y", "", "2"}, {"c", "Z", "", "4"}}, "multi");
    EXPECT_EQ(data.VariablesItems().value(QStringLiteral("v")), QStringLiteral("3"));
    EXPECT_EQ(data.ActionsItems(-1), nullptr);
    EXPECT_EQ(data.ActionsItems(3), nullptr);
}

// Storing ignores letter case, so "temp" replaces "Temp" and brings its own spelling. Placeholders
// do respect case, which is why {Temp} is left as it stands. An empty value deletes the variable.
TEST(ProjectData, VariablesDeleteAndLatestSpelling)
{
    TProjectDataObject data;
    data.AddActions(QStringLiteral("VAR Temp=1\nVAR temp=2"));
    EXPECT_EQ(data.VariablesItems().lines(), QStringList{QStringLiteral("temp=2")});
    EXPECT_EQ(data.ReplaceVariables(QStringLiteral("{Temp}/{temp}")), QStringLiteral("{Temp}/2"));
    data.AddActions(QStringLiteral("VAR temp="));
    EXPECT_TRUE(data.VariablesItems().isEmpty());
}

TEST(ProjectData, LockAndClear)
{
    TProjectDataObject data;
    data.AddActions(QStringLiteral("UI a.X=1"));
    data.LockActions();
    EXPECT_TRUE(data.Locked());
    // Both lines are lost, not postponed: neither turns up after the lock is lifted.
    data.AddActions(QStringLiteral("UI b.Y=2\nVAR v=1"));
    EXPECT_EQ(data.ActionsCount(), 1);
    EXPECT_TRUE(data.VariablesItems().isEmpty());
    data.ClearActions();
    EXPECT_FALSE(data.Locked());
    EXPECT_EQ(data.ActionsCount(), 0);
    EXPECT_EQ(data.ActionsItems(0), nullptr);
}

// A placeholder without a matching variable stays in the text unchanged, braces included.
TEST(ProjectData, ReplaceVariables)
{
    TProjectDataObject data;
    EXPECT_EQ(data.ReplaceVariables(QStringLiteral("T={t}\u00B0C")), QStringLiteral("T={t}\u00B0C"));
    data.VariablesItems().setValue(QStringLiteral("t"), QStringLiteral("21"));
    EXPECT_EQ(data.ReplaceVariables(QStringLiteral("T={t}\u00B0C {t}")), QStringLiteral("T=21\u00B0C 21"));
    EXPECT_EQ(data.ReplaceVariables(QStringLiteral("{T}")), QStringLiteral("{T}"));
    EXPECT_EQ(data.ReplaceVariables(QString()), QString());

    // Applied one after another: a value holding a later placeholder is replaced too.
    data.VariablesItems().setValue(QStringLiteral("a"), QStringLiteral("<{b}>"));
    data.VariablesItems().setValue(QStringLiteral("b"), QStringLiteral("B"));
    // "{a}" first becomes "<{b}>", and the pass for b then turns that into "<B>".
    EXPECT_EQ(data.ReplaceVariables(QStringLiteral("{a}")), QStringLiteral("<B>"));
}

TEST(ProjectData, Events)
{
    TProjectDataObject data;
    // No handlers: nothing happens.
    data.FireButtonEvent(QStringLiteral("b"), QStringLiteral("k"), QStringLiteral("a"), true);
    // The value is stored even when no handler is set.
    data.SetVariableValue(QStringLiteral("s"), QStringLiteral("v"), QStringLiteral("1"), true);
    EXPECT_EQ(data.VariablesItems().value(QStringLiteral("v")), QStringLiteral("1"));

    QStringList calls;
    // Both events share one signature, so a single recorder serves them and the list shows their
    // order.
    auto record = [&calls](const QString &n, const QString &k, const QString &a, bool s) {
        calls << (n + u'|' + k + u'|' + a + u'|' + (s ? u'1' : u'0'));
    };
    data.OnButtonEvent = record;
    data.OnValueEvent = record;
    data.FireButtonEvent(QStringLiteral("btn"), QStringLiteral("[CTRL] + A"), QStringLiteral("UI x.Y=1"), false);
    // With an empty variable name the event is still raised.
    data.SetVariableValue(QStringLiteral("slider"), QString(), QStringLiteral("5"), true);
    // The empty value removes v, yet the handler is told about it like any other change.
    data.SetVariableValue(QStringLiteral("slider"), QStringLiteral("v"), QString(), true);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("btn|[CTRL] + A|UI x.Y=1|0"), QStringLiteral("slider||5|1"),
                                  QStringLiteral("slider|v||1")}));
    EXPECT_FALSE(data.VariablesItems().contains(QStringLiteral("v")));
}
