/*
 * Drives the settings forms of several listener kinds as a user would: fills boxes found by their
 * object names, presses Save, and checks what reached the listener. A form blocks in Execute, so
 * each step is queued with whenShown first and runs from the form's own event loop. The tests
 * cover the values written, the refusal of a whole save when one number is bad, and the handling
 * of stored secrets. The configuration folder is redirected to a temporary one, because sealing a
 * secret needs a key file there.
 */
#include "server/windows/ListenerEditForms.h"
#include "server/listeners/ListenerKinds.h"
#include "server/listeners/PnListenerDatabaseObj.h"
#include "server/listeners/PnListenerGalleryObj.h"
#include "server/listeners/PnListenerOpenHwObj.h"
#include "server/listeners/PnListenerRssObj.h"
#include "server/listeners/PnListenerTCPServerObj.h"
#include "server/listeners/PnListenerWeatherApiObj.h"
#include "common/LogFile.h"
#include "support/TempDir.h"
#include "server/windows/PnHoverLabel.h"
#include "ModalHelper.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using pntest::click;
using pntest::whenShown;

namespace {

// Gives each test its own temporary folder, used both as configuration home and for the log. The
// listeners made in the tests hold a pointer to messenger, which outlives them because they are
// locals of the test body.
class KindFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toUtf8());
        PnLog().setFileName(cfg.file(QStringLiteral("log.txt")));
    }
    // The log lets go of its file here, before the fixture's destructor takes the temporary folder
    // away.
    void TearDown() override { PnLog().setFileName(QString()); }

    // Fills the named boxes, presses Save; true when the form closed with OK.
    bool saveWith(TPnListenerBase &l, const std::vector<std::pair<const char *, const char *>> &texts,
                  QString *caption = nullptr)
    {
        // The form is chosen by the listener's class name, the same key its settings are stored
        // under.
        auto form = createListenerEditForm(l.ClassName(), nullptr);
        EXPECT_TRUE(form);
        if (!form)
            return false;
        if (caption)
            *caption = form->windowTitle();
        // Refusals go to the errors list. It belongs to the fixture, so it keeps growing over
        // several saves in one test unless it's cleared.
        form->OnSaveError = [this](const QString &m) { errors << m; };
        // Queued before Execute, which doesn't return until the form closes. The step may capture
        // locals by reference because it runs inside that call.
        whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *f) {
            for (const auto &[name, text] : texts) {
                const QString n = QString::fromLatin1(name), t = QString::fromUtf8(text);
                // Single-line and multi-line boxes are both looked up by name. An unknown name is
                // recorded as a failure but doesn't end the step, so the form is still closed and
                // Execute returns.
                if (auto *e = f->findChild<QLineEdit *>(n))
                    e->setText(t);
                else if (auto *m = f->findChild<QPlainTextEdit *>(n))
                    m->setPlainText(t);
                else
                    ADD_FAILURE() << "no control " << name;
            }
            click(f->btn_save);
            // A refused save leaves the form open, and Execute would then wait for good. Pressing
            // Close ends it with false, which is how callers see the refusal.
            if (f->isVisible())
                click(f->lab_close);
        });
        return form->Execute(l);
    }

    pntest::TempDir cfg;
    TPnListenerMessenger messenger;
    QStringList errors;
};

TEST_F(KindFormsTest, EachFormWritesItsFields)
{
    QString caption;
    TPnListenerOpenHW ohw(&messenger);
    ASSERT_TRUE(saveWith(ohw, {{"e_name", "Sensors"}}, &caption));
    EXPECT_EQ(caption, QStringLiteral("OHW Settings"));
    EXPECT_EQ(ohw.Name(), QStringLiteral("Sensors"));

    TPnListenerGallery gallery(&messenger);
    ASSERT_TRUE(saveWith(gallery, {{"e_folder", "/pics"}, {"e_refresh", "5"}, {"e_prefix", "g"}}, &caption));
    EXPECT_EQ(caption, QStringLiteral("Gallery"));
    EXPECT_EQ(gallery.Settings().Folder, QStringLiteral("/pics"));
    EXPECT_EQ(gallery.Settings().Refresh, 5);
    EXPECT_EQ(gallery.Settings().Prefix, QStringLiteral("g"));

    TPnListenerRSS rss(&messenger);
    ASSERT_TRUE(saveWith(rss, {{"mem_servers", "http://a/feed\nhttp://b/feed"}, {"e_update", "7"}, {"e_showtime", "0"}},
                         &caption));
    EXPECT_EQ(caption, QStringLiteral("PnListenerRssEditForm"));
    // The feed list ends each line with CR LF, the last one too. The SQL text further down gets CR
    // LF between its lines but none at the end.
    EXPECT_EQ(rss.Settings().Servers, QStringLiteral("http://a/feed\r\nhttp://b/feed\r\n"));
    EXPECT_EQ(rss.Settings().UpdateMinutes, 7);
    EXPECT_EQ(rss.Settings().ShowSeconds, 0);

    TPnListenerWeatherApi weather(&messenger);
    ASSERT_TRUE(saveWith(weather, {{"e_lat", "52.5"}, {"e_lon", "13.4"}, {"e_language", "de"}, {"e_api_key", "k"},
                                   {"e_refresh", "30"}, {"e_mon", "Mo"}, {"e_sun", "So"}},
                         &caption));
    EXPECT_EQ(caption, QStringLiteral("OpenWeatherMap Api Settings"));
    const TPnWeatherSettings w = weather.Settings();
    // Four fields joined into one string: 52.5, 13.4, de and k.
    EXPECT_EQ(w.Lat + w.Lon + w.Language + w.Key, QStringLiteral("52.513.4dek"));
    EXPECT_EQ(w.Refresh, 30);
    EXPECT_EQ(w.DayNames[0], QStringLiteral("Mo"));
    // Day 0 is Monday and day 6 Sunday. A day whose box wasn't touched keeps its default name.
    EXPECT_EQ(w.DayNames[1], QStringLiteral("Tuesday"));
    EXPECT_EQ(w.DayNames[6], QStringLiteral("So"));

    TPnListenerDatabase db(&messenger);
    ASSERT_TRUE(saveWith(db, {{"e_host", "127.0.0.1"}, {"e_port", "3307"}, {"e_username", "u"}, {"e_password", "p;w"},
                              {"e_database", "d"}, {"e_prefix", "x"}, {"mem_sql", "SELECT 1\nFROM t"},
                              {"e_graph_name", "g1"}, {"e_graph_variable", "v"}, {"e_refresh", "0"}},
                         &caption));
    EXPECT_EQ(caption, QStringLiteral("DB Settings"));
    const TPnDatabaseSettings d = db.Settings();
    // The semicolon in the password has to come through unchanged. DbType has no entry among the
    // filled boxes and still reads MySql.
    EXPECT_EQ(QStringList({d.Host, d.User, d.Password, d.Database, d.Prefix, d.GraphName, d.GraphVariable, d.DbType}),
              QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("p;w"), QStringLiteral("d"),
                           QStringLiteral("x"), QStringLiteral("g1"), QStringLiteral("v"), QStringLiteral("MySql")}));
    EXPECT_EQ(d.SqlQuery, QStringLiteral("SELECT 1\r\nFROM t"));
    EXPECT_EQ(d.Port, 3307);
    EXPECT_EQ(d.RefreshTimer, 0);
    // No save in this test was refused; the list has been filling since its start.
    EXPECT_TRUE(errors.isEmpty());
}

// The name is changed along with the bad number, so a form that wrote its fields one after another
// would leave the new name behind. One unreadable number must keep the old name too.
TEST_F(KindFormsTest, BadNumbersRefuseTheWholeSave)
{
    // A factory instead of a listener, so that each case starts from a fresh one of its own kind.
    struct Case {
        std::function<std::unique_ptr<TPnListenerBase>()> make;
        const char *box;
    };
    const Case cases[] = {
        {[this] { return std::make_unique<TPnListenerDatabase>(&messenger); }, "e_refresh"},
        {[this] { return std::make_unique<TPnListenerDatabase>(&messenger); }, "e_port"},
        {[this] { return std::make_unique<TPnListenerWeatherApi>(&messenger); }, "e_refresh"},
        {[this] { return std::make_unique<TPnListenerRSS>(&messenger); }, "e_showtime"},
        {[this] { return std::make_unique<TPnListenerGallery>(&messenger); }, "e_refresh"},
    };
    for (const Case &c : cases) {
        auto l = c.make();
        SCOPED_TRACE(l->ClassName().toStdString() + " " + c.box);
        const QString before = l->Name();
        errors.clear();
        EXPECT_FALSE(saveWith(*l, {{"e_name", "Changed"}, {c.box, ""}}));
        // Exactly one error, with the empty text between the quotes.
        EXPECT_EQ(errors, QStringList{QStringLiteral("'' is not a valid integer value")});
        EXPECT_EQ(l->Name(), before);
    }
}

TEST_F(KindFormsTest, SecretBoxesAreMaskedAndAnUntouchedOneKeepsTheStoredValue)
{
    TPnListenerDatabase db(&messenger);
    // SaveToJSON wraps the settings in an object keyed by class name, while LoadFromJSON takes the
    // inner object, so the wrapper is taken off first.
    pn::Json settings = db.SaveToJSON()[TPnListenerDatabase::kClassName];
    settings["password"] = "pnsec1:AAAAnotopeningAAAA";
    db.LoadFromJSON(settings);
    TPnListenerWeatherApi weather(&messenger);
    weather.LoadFromJSON(pn::Json{{"key", "pnsec1:BBBBnotopeningBBBB"}});
    // The type is spelled out because the two addresses have different pointer types, from which a
    // plain braced list can't be deduced.
    for (TPnListenerBase *l : std::initializer_list<TPnListenerBase *>{&db, &weather}) {
        auto form = createListenerEditForm(l->ClassName(), nullptr);
        whenShown<TPnListenerEditFormBase>([](TPnListenerEditFormBase *f) {
            for (const char *name : {"e_password", "e_api_key"})
                if (auto *e = f->findChild<QLineEdit *>(QString::fromLatin1(name))) {
                    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
                    // The stored value shows up as an empty box. Saving the form with that box
                    // untouched must not replace the stored value with the empty text.
                    EXPECT_TRUE(e->text().isEmpty());
                }
            f->e_name->setText(QStringLiteral("Renamed"));
            click(f->btn_save);
        });
        ASSERT_TRUE(form->Execute(*l));
    }
    EXPECT_EQ(db.SaveToJSON()[TPnListenerDatabase::kClassName]["password"], "pnsec1:AAAAnotopeningAAAA");
    EXPECT_EQ(weather.SaveToJSON()[TPnListenerWeatherApi::kClassName]["key"], "pnsec1:BBBBnotopeningBBBB");
}

// A secret typed while it can't be sealed stays out of listeners.cfg: the
// user is told in the form at every such Save, not once per run.
TEST_F(KindFormsTest, ANewSecretThatCannotBeSealedIsToldAtEverySave)
{
    // The held function reads the secret back from the running listener, since the two kinds keep
    // it in different places.
    struct Case {
        std::function<std::unique_ptr<TPnListenerBase>()> make;
        const char *box;
        std::function<QString(TPnListenerBase &)> held;
    };
    const Case cases[] = {
        {[this] { return std::make_unique<TPnListenerDatabase>(&messenger); }, "e_password",
         [](TPnListenerBase &l) { return dynamic_cast<TPnListenerDatabase &>(l).Settings().Password; }},
        {[this] { return std::make_unique<TPnListenerTCPServer>(&messenger); }, "e_key",
         [](TPnListenerBase &l) { return dynamic_cast<TPnListenerTCPServer &>(l).Key(); }},
    };
    // Types a secret into the box and presses Save; returns what the form told.
    auto typeAndSave = [](TPnListenerBase &l, const char *box, const QString &typed, bool recordOnly) {
        QStringList told;
        auto form = createListenerEditForm(l.ClassName(), nullptr);
        // A whenShown whose box doesn't come keeps its timer running, so where no warning is
        // expected the hook records it instead.
        if (recordOnly)
            form->OnSaveWarning = [&](const QString &m) { told << m; };
        whenShown<TPnListenerEditFormBase>([&](TPnListenerEditFormBase *f) {
            auto *edit = f->findChild<QLineEdit *>(QString::fromLatin1(box));
            ASSERT_NE(edit, nullptr);
            QTest::mouseClick(edit, Qt::LeftButton);
            // Select all first, so the typed text replaces whatever the box holds.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, typed);
            // The warning box blocks inside the click on Save, so its step has to be queued before
            // that click.
            if (!recordOnly)
                whenShown<QMessageBox>([&](QMessageBox *message) {
                    told << message->text();
                    click(message->button(QMessageBox::Ok));
                });
            click(f->btn_save);
        });
        EXPECT_TRUE(form->Execute(l));
        return told;
    };

    // The per-user key file can't be made: its folder would lie below a file.
    cfg.write(QStringLiteral("not-a-folder"), "x");
    qputenv("XDG_CONFIG_HOME", cfg.file(QStringLiteral("not-a-folder")).toUtf8());
    for (const Case &c : cases) {
        auto l = c.make();
        SCOPED_TRACE(l->ClassName().toStdString());
        // The same listener is saved twice: the second secret must bring the warning again.
        for (const QString &typed : {QStringLiteral("first secret"), QStringLiteral("second secret")}) {
            const QStringList told = typeAndSave(*l, c.box, typed, false);
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("The new secret can't be stored sealed."))) << told[0].toStdString();
            EXPECT_FALSE(told[0].contains(typed)) << "the message shows the secret";
            // The running listener uses it all the same.
            EXPECT_EQ(c.held(*l), typed);
        }
    }

    // Where sealing works, Save says nothing.
    qputenv("XDG_CONFIG_HOME", cfg.path().toUtf8());
    for (const Case &c : cases) {
        auto l = c.make();
        EXPECT_EQ(typeAndSave(*l, c.box, QStringLiteral("sealed secret"), true), QStringList());
        EXPECT_EQ(c.held(*l), QStringLiteral("sealed secret"));
    }
}

} // namespace
