// uimanager.cfg: its exact bytes, the reader's verdicts and the flat
// header scan of panel files.
#include "common/UiLibrary.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace pn;

namespace {

// Has to stay above kThreeEntries, which is built from it: constants in one file are initialised
// in the order they are defined.
const QByteArray kBom("\xEF\xBB\xBF", 3);

// A library as the server writes it, with non-ASCII text in one entry.
const QByteArray kThreeEntries = kBom
    + R"({"a.pnu":{"version":"1","name":"A","width":"10","height":"20","hidden":"false","filename":"a.pnu",)"
      R"("author":"","url":"","description":"Gr)" "\xC3\xBC\xC3\x9F" R"(e","icon":""},)"
      R"("b.pnu":{"version":"1","name":"B","width":"","height":"","hidden":"false","filename":"b.pnu",)"
      R"("author":"","url":"","description":"","icon":""},)"
      R"("c.pnu":{"name":"C","width":800,"height":480.5,"hidden":"true"}})";

} // namespace

// A missing library reads as an empty one and can be written straight back, which is how the file
// first comes into being.
TEST(UiLibrary, EmptyLibraryIsFiveBytes)
{
    pntest::TempDir dir;
    const QString path = uiLibraryPath(dir.path());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/uimanager.cfg")));
    const UiLibraryRead read = readUiLibrary(path);
    EXPECT_EQ(read.state, UiLibraryRead::State::Missing);
    // Missing has a state of its own but still counts as ok(), unlike a file that is there and
    // can't be read.
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(writeUiLibrary(path, read.library).ok());
    // The byte-order mark EF BB BF, then "{}" as 7B 7D, with no line break at the end.
    EXPECT_EQ(dir.read(QStringLiteral("uimanager.cfg")), QByteArray("\xEF\xBB\xBF\x7B\x7D"));
}

// The order of the entries is part of the file: a, b, c becomes a, c, b once b is registered
// again.
TEST(UiLibrary, ReplacedEntryMovesLastAndOthersKeepTheirBytes)
{
    pntest::TempDir dir;
    dir.write(QStringLiteral("uimanager.cfg"), kThreeEntries);
    const QString path = uiLibraryPath(dir.path());
    UiLibraryRead read = readUiLibrary(path);
    ASSERT_EQ(read.state, UiLibraryRead::State::Loaded);

    // Only the name and the width are set. The old entry's version "1" must not survive, so the
    // expected bytes below have it empty: an entry is replaced whole, not merged.
    TPnPanelHeader h;
    h.Name = QStringLiteral("B2");
    h.Width = QStringLiteral("1024");
    for (int i = 0; i < 2; ++i) // registering the same panel twice leaves one entry
        ASSERT_TRUE(putUiLibraryEntry(read.library, QStringLiteral("b.pnu"), uiLibraryEntry(h, QStringLiteral("b.pnu"))).ok());
    ASSERT_TRUE(writeUiLibrary(path, read.library).ok());

    const QByteArray a = kThreeEntries.mid(kThreeEntries.indexOf("\"a.pnu\""), kThreeEntries.indexOf("\"b.pnu\":") - kThreeEntries.indexOf("\"a.pnu\""));
    // From c's key to the end of the text. Its last byte is the brace that closes the library,
    // which chopped(1) takes off below so that b can follow. The entry's plain numbers 800 and
    // 480.5 and its missing fields stay as they are.
    const QByteArray c = kThreeEntries.mid(kThreeEntries.indexOf("\"c.pnu\""));
    EXPECT_EQ(dir.read(QStringLiteral("uimanager.cfg")),
              kBom + "{" + a + c.chopped(1) + ","
                  + R"("b.pnu":{"version":"","name":"B2","width":"1024","height":"","hidden":"false","filename":"b.pnu",)"
                    R"("author":"","url":"","description":"","icon":""}})");

    EXPECT_TRUE(removeUiLibraryEntry(read.library, QStringLiteral("a.pnu")));
    // The result tells whether there was anything to remove, so the second call gives false.
    EXPECT_FALSE(removeUiLibraryEntry(read.library, QStringLiteral("a.pnu")));
    // Registering b again left three entries; removing a leaves two.
    EXPECT_EQ(read.library.size(), 2u);
}

TEST(UiLibrary, ReaderVerdicts)
{
    // An empty file is Unreadable, not Missing: it exists but holds no JSON. Valid JSON of another
    // kind, such as [] or a string, is told apart from broken JSON as NotObject.
    struct Case {
        QByteArray bytes;
        UiLibraryRead::State state;
    } cases[] = {
        {kBom + "{}", UiLibraryRead::State::Loaded},
        {"{\"x.pnu\":{}}", UiLibraryRead::State::Loaded}, // no byte-order mark
        {kBom + "[]", UiLibraryRead::State::NotObject},
        {"\"text\"", UiLibraryRead::State::NotObject},
        {"{\"a\":", UiLibraryRead::State::Unreadable},
        {"", UiLibraryRead::State::Unreadable},
    };
    for (const Case &c : cases) {
        // A new directory for each row, so no row can read the file of the one before.
        pntest::TempDir dir;
        dir.write(QStringLiteral("uimanager.cfg"), c.bytes);
        const UiLibraryRead read = readUiLibrary(uiLibraryPath(dir.path()));
        EXPECT_EQ(read.state, c.state) << c.bytes.toStdString();
        // No row leaves the file out, so Loaded is the only state here that counts as ok().
        EXPECT_EQ(read.ok(), c.state == UiLibraryRead::State::Loaded);
        EXPECT_EQ(read.error.isEmpty(), read.ok());
        // Even after a failed read the library is an object, so code that goes on to use it never
        // meets another kind of value.
        EXPECT_TRUE(read.library.is_object());
    }
}

TEST(UiLibrary, NonObjectIsNeverWritten)
{
    pntest::TempDir dir;
    dir.write(QStringLiteral("uimanager.cfg"), "[1,2]");
    // An array stands in for a library that went wrong. Both the write and the insertion must
    // refuse it.
    Json notObject = Json::array();
    EXPECT_FALSE(writeUiLibrary(uiLibraryPath(dir.path()), notObject).ok());
    EXPECT_FALSE(putUiLibraryEntry(notObject, QStringLiteral("x.pnu"), Json::object()).ok());
    // The refusal comes before the file is touched: the old bytes are still there, though they are
    // no valid library themselves.
    EXPECT_EQ(dir.read(QStringLiteral("uimanager.cfg")), QByteArray("[1,2]"));
}

TEST(UiLibrary, HeaderOfAProjectFile)
{
    // The inner "name" comes after the outer one and before the first array,
    // so it wins; nothing inside "objects" or after it is read.
    const PanelHeaderRead read = readPanelHeader(pntest::dataFile(QStringLiteral("uilib/header.pnu")));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const TPnPanelHeader &h = read.header;
    EXPECT_EQ(h.Version, QStringLiteral("2.3"));
    EXPECT_EQ(h.Name, QStringLiteral("Inner"));
    EXPECT_EQ(h.Width, QStringLiteral("1024"));
    EXPECT_EQ(h.Height, QStringLiteral("600"));
    EXPECT_EQ(h.Author, QStringLiteral("7"));
    EXPECT_EQ(h.Url, QStringLiteral("http://example.invalid/p"));
    EXPECT_EQ(h.Description, QStringLiteral("Pumps and valves"));
    EXPECT_EQ(h.Icon, QStringLiteral("iVBORw0KGgo="));

    const Json entry = uiLibraryEntry(h, QStringLiteral("header.pnu"));
    // Comparing text and not values also fixes the order of the fields. The file name comes from
    // the argument, not from the header.
    EXPECT_EQ(writeJson(entry),
              QByteArray(R"({"version":"2.3","name":"Inner","width":"1024","height":"600","hidden":"false",)"
                         R"("filename":"header.pnu","author":"7","url":"http://example.invalid/p",)"
                         R"("description":"Pumps and valves","icon":"iVBORw0KGgo="})"));
}

TEST(UiLibrary, HeaderScanStopsAtTheFirstFaultKeepingWhatCameBefore)
{
    // Fields are taken in file order until one does not fit. In the first row "wide" is no width,
    // so the scan ends there and the good height 5 is never reached. 1e3 is a whole number and
    // gives "1000", but 2.5 is refused. 3000000000 is beyond 32 bits and ends the third row before
    // its name.
    struct Case {
        const char *text;
        bool ok;
        const char *name, *width, *height;
    } cases[] = {
        {R"({"name":"N","width":"wide","height":5})", false, "N", "", ""},
        {R"({"name":"N","width":1e3,"height":2.5})", false, "N", "1000", ""},
        {R"({"width":3000000000,"name":"N"})", false, "", "", ""},
        {R"({"name":"N","height":7,"desc)", false, "N", "", "7"},
        {R"({"name":{"x":1}})", false, "", "", ""},
        {R"({"height":7,"name":"N"})", true, "N", "", "7"},           // no array: the whole text
        {R"({"name":"N","objects":[{"name":"X"})", true, "N", "", ""}, // stops before the broken part
        {R"(not json)", false, "", "", ""},
        {"", false, "", "", ""},
    };
    // The header is checked even where the scan failed, since the fields read before the fault
    // have to be kept.
    for (const Case &c : cases) {
        const PanelHeaderRead read = scanPanelHeader(QByteArray(c.text));
        EXPECT_EQ(read.ok(), c.ok) << c.text << " " << read.error.toStdString();
        EXPECT_EQ(read.header.Name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(read.header.Width, QString::fromUtf8(c.width)) << c.text;
        EXPECT_EQ(read.header.Height, QString::fromUtf8(c.height)) << c.text;
    }
    const PanelHeaderRead missing = readPanelHeader(QStringLiteral("/nonexistent/gone.pnu"));
    EXPECT_FALSE(missing.ok());
    // A header that could not be read still makes a complete entry: every field is present, and
    // those from the header are empty.
    EXPECT_EQ(writeJson(uiLibraryEntry(missing.header, QStringLiteral("gone.pnu"))),
              QByteArray(R"({"version":"","name":"","width":"","height":"","hidden":"false","filename":"gone.pnu",)"
                         R"("author":"","url":"","description":"","icon":""})"));
}

// An entry may hold "1024" or 1024, as kThreeEntries does, and both must read as the same text.
TEST(UiLibrary, EntryTextReadsStringsAndNumbersAlike)
{
    const Json entry = Json::parse(R"({"s":"1024","i":1024,"f":480.5,"b":true,"n":null,"o":{}})");
    EXPECT_EQ(uiEntryText(entry, "s"), QStringLiteral("1024"));
    EXPECT_EQ(uiEntryText(entry, "i"), QStringLiteral("1024"));
    EXPECT_EQ(uiEntryText(entry, "f"), QStringLiteral("480.5"));
    EXPECT_EQ(uiEntryText(entry, "b"), QStringLiteral("true"));
    // Null, an object and an absent field give no text at all, which is not the same as an empty
    // string.
    EXPECT_EQ(uiEntryText(entry, "n"), std::nullopt);
    EXPECT_EQ(uiEntryText(entry, "o"), std::nullopt);
    EXPECT_EQ(uiEntryText(entry, "missing"), std::nullopt);
    // The entry itself may be something other than an object; that gives nothing rather than an
    // exception.
    EXPECT_EQ(uiEntryText(Json("x"), "s"), std::nullopt);
}
