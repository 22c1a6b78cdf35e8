/*
 * Feeds a TControllerMap with controller ids, input names and pressed states, and checks the keys
 * typed, the commands raised, the entries kept and the mapping file. The fixture's recording key
 * output and command handler put both results into lists of short texts, in the order they
 * happened. Typing starts switched off, so a test that expects keys sets ControllerToKeyEnabled
 * first; commands need no switch. Mapping file and log share a temporary folder, where some tests
 * look for the messages.
 */
#include "RecordingKeys.h"
#include "common/LogFile.h"
#include "server/core/ControllerMap.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Log = std::vector<std::string>;

class ControllerMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PnLog().setFileName(dir.file(QStringLiteral("log.txt")));
        map = std::make_unique<TControllerMap>(std::make_unique<RecordingKeys>(typed));
        map->OnCommandEvent = [this](const QString &command, bool state) {
            commands.push_back(command.toStdString() + (state ? " on" : " off"));
        };
    }
    // Runs before dir is destroyed, so the log lets go of its file name while the folder still
    // exists.
    void TearDown() override { PnLog().setFileName(QString()); }

    // Appends an entry that the map goes on owning; the returned pointer is for setting NAME,
    // which stays as Add() left it.
    TMapItem *entry(const char *cid, const char *input, const char *key, const char *command)
    {
        TMapItem *item = map->Add();
        item->CID = QString::fromUtf8(cid);
        item->INPUT = QString::fromUtf8(input);
        item->KEY = QString::fromUtf8(key);
        item->COMMAND = QString::fromUtf8(command);
        return item;
    }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("log.txt"))); }
    QString cfg() const { return dir.file(QStringLiteral("mapping.cfg")); }

    pntest::TempDir dir;
    // Declared before map and so destroyed after it: the key output inside map writes here for as
    // long as map lives.
    Log typed;
    Log commands;
    std::unique_ptr<TControllerMap> map;
};

// A button gives one whole stroke at the press. The press made while typing is off is lost, not
// kept for later, so one "press A" remains.
TEST_F(ControllerMapTest, ButtonTypesOnPressOnlyAndOnlyWhenEnabled)
{
    entry("d", "3", "A", "");
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("3"), true, INPUT_BUTTON);
    EXPECT_EQ(typed, Log{}) << "typing is off at creation";
    map->ControllerToKeyEnabled = true;
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("3"), true, INPUT_BUTTON);
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("3"), false, INPUT_BUTTON);
    EXPECT_EQ(typed, Log{"press A"});
}

// An axis splits the key into a down and an up, so it stays held while the stick is over.
TEST_F(ControllerMapTest, AxisHoldsItsKey)
{
    map->ControllerToKeyEnabled = true;
    entry("d", "X+", "A", "");
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("X+"), true, INPUT_AXIS);
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("X+"), false, INPUT_AXIS);
    EXPECT_EQ(typed, (Log{"down A", "up A"}));
}

// The map has to remember which key it put down for an input, since the switch and the entries can
// both change before the release. The parts share one map: entry B from the second is held in the
// third.
TEST_F(ControllerMapTest, AHeldStickKeyGoesUpWhateverChangedSinceItsPress)
{
    const auto hold = [this] { map->ControllerInput(QStringLiteral("d"), QStringLiteral("X+"), true, INPUT_AXIS); };
    const auto letGo = [this] { map->ControllerInput(QStringLiteral("d"), QStringLiteral("X+"), false, INPUT_AXIS); };
    map->ControllerToKeyEnabled = true;
    entry("d", "X+", "A", "");

    // Typing switched off while held: the release still goes out.
    hold();
    map->ControllerToKeyEnabled = false;
    letGo();
    EXPECT_EQ(typed, (Log{"down A", "up A"}));

    // The entries replaced while held: the held key goes up, not the new one.
    typed.clear();
    map->ControllerToKeyEnabled = true;
    hold();
    map->Delete(0);
    // Same controller and input as the deleted entry, so a release that looked its key up again
    // would send "up B" and leave A held.
    entry("d", "X+", "B", "");
    letGo();
    letGo();
    EXPECT_EQ(typed, (Log{"down A", "up A"}));

    // Switched off: every held key goes up at once, and only once.
    typed.clear();
    hold();
    // No entry has Y+, so this holds nothing and ReleaseKeys() has just B to lift.
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("Y+"), true, INPUT_AXIS);
    map->ReleaseKeys();
    letGo();
    EXPECT_EQ(typed, (Log{"down B", "up B"}));
}

TEST_F(ControllerMapTest, CommandsFollowPressAndReleaseEvenWithoutTyping)
{
    entry("d", "1", "", "lamp");
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("1"), true, INPUT_BUTTON);
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("1"), false, INPUT_BUTTON);
    EXPECT_EQ(commands, (Log{"lamp on", "lamp off"}));
    EXPECT_EQ(typed, Log{});
}

// The search stops at the first entry whose CID and INPUT both match, case included. For d and 2
// that is the one with key A, so the second entry's command is not raised; for d and 4 the entry
// with a capital D is passed over.
TEST_F(ControllerMapTest, FirstExactMatchActsAlone)
{
    map->ControllerToKeyEnabled = true;
    entry("d", "2", "A", "");
    entry("d", "2", "", "never");
    entry("D", "4", "", "wrong case");
    entry("d", "4", "B", "both");
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("2"), true, INPUT_BUTTON);
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("4"), true, INPUT_BUTTON);
    map->ControllerInput(QStringLiteral("e"), QStringLiteral("2"), true, INPUT_BUTTON);
    EXPECT_EQ(typed, (Log{"press A", "press B"}));
    EXPECT_EQ(commands, Log{"both on"});
}

// With no key output the key A has nowhere to go, which must not keep the command from being
// raised.
TEST_F(ControllerMapTest, MapWithoutKeyOutputStillRaisesCommands)
{
    TControllerMap quiet;
    quiet.ControllerToKeyEnabled = true;
    TMapItem *item = quiet.Add();
    item->CID = QStringLiteral("d");
    item->INPUT = QStringLiteral("1");
    item->KEY = QStringLiteral("A");
    item->COMMAND = QStringLiteral("c");
    int raised = 0;
    quiet.OnCommandEvent = [&](const QString &, bool) { ++raised; };
    quiet.ControllerInput(QStringLiteral("d"), QStringLiteral("1"), true, INPUT_BUTTON);
    EXPECT_EQ(raised, 1);
}

// The handler drops the very entry that raised it while ControllerInput() is still running, so
// code after the OnCommandEvent call must not use the matched item.
TEST_F(ControllerMapTest, CommandHandlerMayReloadTheMap)
{
    entry("d", "1", "", "reload");
    map->OnCommandEvent = [this](const QString &, bool) { map->LoadFromFile(cfg()); };
    dir.write(QStringLiteral("mapping.cfg"), "{}");
    map->ControllerInput(QStringLiteral("d"), QStringLiteral("1"), true, INPUT_BUTTON);
    EXPECT_EQ(map->Count(), 0);
}

// With b gone, c moves from index 2 to 1 and its ListIndex follows. Delete() ignores indexes out
// of range.
TEST_F(ControllerMapTest, DeleteRenumbersAndItemsOutsideGiveNone)
{
    entry("a", "1", "", "");
    entry("b", "2", "", "");
    entry("c", "3", "", "");
    map->Delete(1);
    map->Delete(5);
    map->Delete(-1);
    ASSERT_EQ(map->Count(), 2);
    EXPECT_EQ(map->Items(1)->CID, QStringLiteral("c"));
    EXPECT_EQ(map->Items(1)->ListIndex, 1);
    EXPECT_EQ(map->Items(2), nullptr);
    EXPECT_EQ(map->Items(-1), nullptr);
}

// Members are named by position at the time of saving: after b is deleted, c is written as 1 and
// d, added later, as 2.
TEST_F(ControllerMapTest, SaveWritesCompactTextInMapOrder)
{
    TMapItem *first = entry("0003:045E:02FD/usb-1/input0", "X+", "[CTRL] + A", "");
    first->NAME = QStringLiteral("Pad \u00E9");
    entry("b", "2", "", "lamp");
    entry("c", "3", "", "");
    map->Delete(1);
    entry("d", "4", "F5", "");
    ASSERT_TRUE(map->SaveToFile(cfg()).ok());
    EXPECT_EQ(dir.read(QStringLiteral("mapping.cfg")),
              QByteArray("{\"0\":{\"CID\":\"0003:045E:02FD/usb-1/input0\",\"KEY\":\"[CTRL] + A\",\"INPUT\":\"X+\","
                         "\"COMMAND\":\"\",\"NAME\":\"Pad \xC3\xA9\"},"
                         "\"1\":{\"CID\":\"c\",\"KEY\":\"\",\"INPUT\":\"3\",\"COMMAND\":\"\",\"NAME\":\"\"},"
                         "\"2\":{\"CID\":\"d\",\"KEY\":\"F5\",\"INPUT\":\"4\",\"COMMAND\":\"\",\"NAME\":\"\"}}"));

    TControllerMap back;
    back.LoadFromFile(cfg());
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Items(0)->NAME, QStringLiteral("Pad \u00E9"));
    EXPECT_EQ(back.Items(2)->KEY, QStringLiteral("F5"));
}

TEST_F(ControllerMapTest, FailedSaveReportsAndKeepsNothingHalfWritten)
{
    entry("a", "1", "", "");
    const pn::Status saved = map->SaveToFile(dir.file(QStringLiteral("missing/mapping.cfg")));
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(logText().contains(QStringLiteral(": [Controller Save]can't write"))) << logText().toStdString();
}

// Each case starts with one blank entry in the map, which must be gone afterwards even if the file
// is unusable: invalid JSON or a top value that is no object leaves the map empty.
TEST_F(ControllerMapTest, LoadTable)
{
    struct Case {
        const char *what;
        QByteArray file;
        std::vector<std::array<const char *, 5>> entries; // CID, INPUT, KEY, COMMAND, NAME
        const char *logged;                               // a text the log must hold; empty for none
        // Whether the closing [OK] line is expected. A faulty member does not prevent it, nor does
        // an empty file.
        bool okLine;
    };
    // The case without KEY shows the reading order: CID a and INPUT 1 are taken, KEY is not found,
    // and COMMAND c and NAME n are never reached. The entry stays, half filled, and the next
    // member is read as usual. In the first case members 5 and 2 become entries 0 and 1, in file
    // order.
    const Case cases[] = {
        {"members renumbered, order kept",
         R"({"5":{"CID":"a","KEY":"K","INPUT":"1","COMMAND":"","NAME":"n"},"2":{"CID":"b","KEY":"","INPUT":"X-","COMMAND":"c","NAME":""}})",
         {{"a", "1", "K", "", "n"}, {"b", "X-", "", "c", ""}}, "", true},
        {"missing KEY ends the member's reading",
         R"({"0":{"CID":"a","INPUT":"1","COMMAND":"c","NAME":"n"},"1":{"CID":"b","KEY":"","INPUT":"2","COMMAND":"","NAME":""}})",
         {{"a", "1", "", "", ""}, {"b", "2", "", "", ""}}, "[ERROR] [JSON Read Pair] ", true},
        {"member that is no object", R"({"0":7,"1":{"CID":"b","KEY":"","INPUT":"2","COMMAND":"","NAME":""}})",
         {{"", "", "", "", ""}, {"b", "2", "", "", ""}}, "[ERROR] [JSON Read Pair] ", true},
        {"scalars as their text, containers as nothing",
         R"({"0":{"CID":5,"KEY":true,"INPUT":null,"COMMAND":{"x":1},"NAME":[1]}})", {{"5", "null", "true", "", ""}}, "",
         true},
        {"repeated member names are all kept",
         R"({"0":{"CID":"a","KEY":"","INPUT":"1","COMMAND":"","NAME":""},"0":{"CID":"b","KEY":"","INPUT":"2","COMMAND":"","NAME":""}})",
         {{"a", "1", "", "", ""}, {"b", "2", "", "", ""}}, "", true},
        {"Windows-1252 bytes", "{\"0\":{\"CID\":\"a\",\"KEY\":\"\",\"INPUT\":\"1\",\"COMMAND\":\"\",\"NAME\":\"Man\xE9ge\"}}",
         {{"a", "1", "", "", "Man\xC3\xA9ge"}}, "", true},
        {"byte-order mark", "\xEF\xBB\xBF{}", {}, "", true},
        {"empty file", "", {}, "", true},
        {"invalid JSON", R"({"0":{"CID":"a","KEY":"","INPUT":"1","COMMAND":"","NAME":""},)", {}, "", false},
        {"top value not an object", R"([{"CID":"a"}])", {}, "", false},
        {"scalar top value", "42", {}, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dir.write(QStringLiteral("log.txt"), {});
        dir.write(QStringLiteral("mapping.cfg"), c.file);
        TControllerMap loaded;
        loaded.Add(); // anything there before is replaced
        loaded.LoadFromFile(cfg());
        // An ASSERT, because the loop below indexes c.entries by the loaded count; a failure ends
        // the whole test.
        ASSERT_EQ(loaded.Count(), int(c.entries.size()));
        for (int i = 0; i < loaded.Count(); ++i) {
            const TMapItem *item = loaded.Items(i);
            const auto &e = c.entries[size_t(i)];
            EXPECT_EQ(item->ListIndex, i);
            EXPECT_EQ(item->CID, QString::fromUtf8(e[0]));
            EXPECT_EQ(item->INPUT, QString::fromUtf8(e[1]));
            EXPECT_EQ(item->KEY, QString::fromUtf8(e[2]));
            EXPECT_EQ(item->COMMAND, QString::fromUtf8(e[3]));
            EXPECT_EQ(item->NAME, QString::fromUtf8(e[4]));
        }
        const QString log = logText();
        EXPECT_TRUE(log.contains(QStringLiteral(": Loading Controller Mapping.")));
        if (*c.logged)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        else
            EXPECT_FALSE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Loading Controller Mapping [OK]")), c.okLine);
    }
}

// Unlike an unusable file, a missing one leaves the map alone, so the loader must find the file
// before it drops the old entries.
TEST_F(ControllerMapTest, MissingFileKeepsTheEntries)
{
    entry("a", "1", "", "");
    map->LoadFromFile(cfg());
    EXPECT_EQ(map->Count(), 1);
    // A new data folder has none: no error.
    EXPECT_TRUE(logText().contains(QStringLiteral(": Controller CFG file not found: ") + cfg()));
    EXPECT_FALSE(logText().contains(QStringLiteral("[ERROR]")));
}

} // namespace
