// Where a display name and an authority file lead, and an X connection set
// up with a bound: against private X servers, one that asks for a cookie,
// and a socket that takes connections and never answers.
#include "platform/keyout/XDisplayConnect.h"
#include "support/ProgramProcess.h"
#include "support/ServiceRequirement.h"
#include "support/SilentDisplaySocket.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

using namespace pn::keyout::xdisplay;

namespace {

// Passed to placeOf in place of the machine's own name, so the expected authority addresses are
// the same wherever the tests run.
const QByteArray kHost = QByteArrayLiteral("panel-pc");

// Draws numbers until one has neither a socket file nor a lock file. Nothing is reserved, so the
// number is free only at the moment of the check.
QString unusedDisplay()
{
    for (;;) {
        const QString n = QString::number(QRandomGenerator::global()->bounded(200, 30000));
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + n) && !QFileInfo::exists(QStringLiteral("/tmp/.X") + n + QStringLiteral("-lock")))
            return u':' + n;
    }
}

// One authority file entry, as display managers write them.
QByteArray authEntry(unsigned short family, const QByteArray &address, const QByteArray &number, const QByteArray &kind,
                     const QByteArray &data)
{
    QByteArray entry;
    // Authority files store their 16-bit numbers high byte first on every machine, so the bytes
    // are split by hand instead of being copied from memory.
    const auto card16 = [&entry](int v) { entry.append(char(v >> 8)).append(char(v & 0xFF)); };
    card16(family);
    // The four fields follow in this fixed order, each with its length in front. An empty field is
    // just the length 0.
    for (const QByteArray *field : {&address, &number, &kind, &data}) {
        card16(int(field->size()));
        entry.append(*field);
    }
    return entry;
}

// The four address bytes in network order, the form in which an authority entry holds them.
QByteArray v4(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return QByteArray(reinterpret_cast<const char *>(&a), sizeof a);
}

// Waits on a socket for at most the time left until the deadline.
WaitFor until(Clock::time_point deadline)
{
    // The deadline is captured, not a duration: several waits made through one function share the
    // same time and can't add up to more.
    return [deadline](int fd, short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        // The check for time left must come first, since poll takes a negative timeout as no limit
        // at all. A failed poll returns -1 and counts as not ready.
        return left > 0 && ::poll(&p, 1, int(left)) > 0;
    };
}

} // namespace

TEST(XDisplayPlace, DisplayNamesLeadToTheirSocketsAndAuthorityNames)
{
    struct Case {
        const char *name;
        int family;      // of the first socket; 0: the name is refused
        QByteArray path; // AF_UNIX: the socket file, tried after the abstract name
        const char *ip;  // AF_INET/AF_INET6: the address
        int port;
        unsigned short authFamily;
        QByteArray authAddress;
        const char *number;
    };
    // The number after the last colon is the display, so "::1:4" is address ::1 and display 4. A
    // screen such as the .1 in "unix:12.1" is dropped. TCP ports start at 6000, which makes
    // display 2 port 6002. Loopback addresses are looked up under the host's name like a local
    // socket; only the outside address goes by its four bytes.
    const Case cases[] = {
        {":0", AF_UNIX, "/tmp/.X11-unix/X0", nullptr, 0, kFamilyLocal, kHost, "0"},
        {"unix:12.1", AF_UNIX, "/tmp/.X11-unix/X12", nullptr, 0, kFamilyLocal, kHost, "12"},
        {"localhost:3", AF_INET, {}, "127.0.0.1", 6003, kFamilyLocal, kHost, "3"},
        {"127.0.0.5:1", AF_INET, {}, "127.0.0.5", 6001, kFamilyLocal, kHost, "1"},
        {"192.168.1.20:2", AF_INET, {}, "192.168.1.20", 6002, kFamilyInternet, v4("192.168.1.20"), "2"},
        {"::1:4", AF_INET6, {}, "::1", 6004, kFamilyLocal, kHost, "4"},
        {"", 0, {}, nullptr, 0, 0, {}, nullptr},
        {"no-colon", 0, {}, nullptr, 0, 0, {}, nullptr},
        {"desk.example.org:0", 0, {}, nullptr, 0, 0, {}, nullptr},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        QString error;
        const auto place = placeOf(QByteArray(tc.name), &error, kHost);
        // A refused name must also say why, and there is no place to look at further.
        if (tc.family == 0) {
            EXPECT_FALSE(place);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(place) << error.toStdString();
        EXPECT_EQ(place->family, tc.authFamily);
        EXPECT_EQ(place->address, tc.authAddress);
        EXPECT_EQ(place->number, QByteArray(tc.number));
        // Stops here when the list is empty, because front() below needs an element.
        ASSERT_FALSE(place->sockets.empty());
        const sockaddr_storage &first = place->sockets.front().first;
        ASSERT_EQ(first.ss_family, tc.family);
        // INET6_ADDRSTRLEN is the longer of the two limits, so the buffer fits both kinds of
        // address.
        char text[INET6_ADDRSTRLEN] = {};
        if (tc.family == AF_UNIX) {
            // The abstract name, then the file.
            ASSERT_EQ(place->sockets.size(), 2u);
            const auto *abstract = reinterpret_cast<const sockaddr_un *>(&first);
            const auto *file = reinterpret_cast<const sockaddr_un *>(&place->sockets[1].first);
            // A leading zero byte is what makes a Unix socket name abstract on Linux. The name
            // itself starts one byte later and is the same path as the file's.
            EXPECT_EQ(abstract->sun_path[0], '\0');
            EXPECT_EQ(QByteArray(abstract->sun_path + 1), tc.path);
            EXPECT_EQ(QByteArray(file->sun_path), tc.path);
        } else if (tc.family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&first);
            EXPECT_STREQ(inet_ntop(AF_INET, &in->sin_addr, text, sizeof text), tc.ip);
            // Ports are kept in network byte order and have to be turned round before comparing.
            EXPECT_EQ(ntohs(in->sin_port), tc.port);
        } else {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&first);
            EXPECT_STREQ(inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text), tc.ip);
            EXPECT_EQ(ntohs(in6->sin6_port), tc.port);
        }
    }
}

TEST(XAuthority, TheFirstCookieForTheDisplayIsTaken)
{
    pntest::TempDir dir;
    const QByteArray mit = "MIT-MAGIC-COOKIE-1";
    // In file order: another host's, another kind, the display's own, one
    // for every display of this host, and a wildcard.
    dir.write(QStringLiteral("Xauthority"),
              authEntry(kFamilyLocal, "other-pc", "0", mit, "other")
                  + authEntry(kFamilyLocal, kHost, "0", "XDM-AUTHORIZATION-1", "xdm")
                  + authEntry(kFamilyLocal, kHost, "0", mit, "zero")
                  + authEntry(kFamilyLocal, kHost, "", mit, "any")
                  + authEntry(kFamilyInternet, v4("10.0.0.7"), "1", mit, "remote")
                  + authEntry(kFamilyWild, "", "9", mit, "wild"));
    dir.write(QStringLiteral("empty"), QByteArray());
    // Twenty bytes end inside the kind: 2 for the family, 2+8 for "panel-pc", 2+1 for "0" and 2
    // for the next length make 17, so only "MIT" is left of its 18 characters.
    dir.write(QStringLiteral("cut"), authEntry(kFamilyLocal, kHost, "0", mit, "zero").left(20));
    const QByteArray file = QFile::encodeName(dir.file(QStringLiteral("Xauthority")));

    struct Case {
        const char *display;
        const char *cookie; // nullptr: none
    };
    const Case cases[] = {
        {":0", "zero"},
        {":5", "any"},
        {"10.0.0.7:1", "remote"},
        {"10.0.0.8:1", nullptr},
        {"10.0.0.8:9", "wild"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.display);
        QString error;
        const auto place = placeOf(QByteArray(tc.display), &error, kHost);
        ASSERT_TRUE(place);
        const auto cookie = cookieFor(file, *place);
        if (!tc.cookie) {
            EXPECT_FALSE(cookie);
            continue;
        }
        ASSERT_TRUE(cookie);
        EXPECT_EQ(cookie->name, mit);
        EXPECT_EQ(cookie->data, QByteArray(tc.cookie));
    }

    QString error;
    const auto local = placeOf(":0", &error, kHost);
    // Display :0 has a cookie in the full file, so finding none here is down to the file: one is
    // empty, one is cut off and one was never written.
    for (const char *name : {"empty", "cut", "missing"})
        EXPECT_FALSE(cookieFor(QFile::encodeName(dir.file(QString::fromLatin1(name))), *local)) << name;
    EXPECT_FALSE(cookieFor(QByteArray(), *local));
}

// Connects and sets up in two steps and keeps the socket's descriptor, so that a test which stops
// early still has it closed in TearDown.
class XSetUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            PN_SKIP_WITHOUT_SERVICE() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    }

    // A connection to the display's socket file, set up with the cookie
    // and a deadline `waitMs` away; *why says what went wrong.
    xcb_connection_t *setUp(const QString &display, const std::optional<Cookie> &cookie, int waitMs, QString *why,
                            qint64 *tookMs = nullptr)
    {
        const auto start = Clock::now();
        // One deadline for both steps: time spent connecting is taken from what the setup may use.
        const Clock::time_point deadline = start + std::chrono::milliseconds(waitMs);
        const auto place = placeOf(display.toLocal8Bit(), why);
        EXPECT_TRUE(place);
        if (!place)
            return nullptr;
        // The last socket in the list, which for a local display is the file and not the abstract
        // name.
        const auto &file = place->sockets.back();
        const int fd = connectSocket(file.first, file.second, until(deadline));
        xcb_connection_t *conn = fd >= 0 ? setUpXcb(fd, cookie, deadline, why) : nullptr;
        if (fd < 0)
            *why = QStringLiteral("no connection");
        if (tookMs)
            *tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // After a failed setup the descriptor is still this function's to close.
        if (fd >= 0 && !conn)
            ::close(fd);
        // Set back to -1 after a failure, so TearDown does not close a descriptor that was closed
        // just above.
        m_fd = conn ? fd : -1;
        return conn;
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int m_fd = -1;
};

TEST_F(XSetUp, AConnectionIsSetUpOrGivenUpWithinItsDeadline)
{
    pntest::TempDir dir;
    const QByteArray cookie(16, '\x5A');
    const QString display = unusedDisplay();
    // A display that asks for this cookie, as display managers start them.
    char host[256] = {};
    // One byte less than the buffer, so the zero at the end stays even if a long name is cut
    // without one.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // mid(1) takes the colon off: the entry holds the bare display number.
    dir.write(QStringLiteral("Xauthority"), authEntry(kFamilyLocal, QByteArray(host), display.mid(1).toLatin1(),
                                                      "MIT-MAGIC-COOKIE-1", cookie));
    pntest::PrivateXvfb xvfb;
    ASSERT_TRUE(xvfb.start(display, {QStringLiteral("-auth"), dir.file(QStringLiteral("Xauthority"))})) << xvfb.error().toStdString();

    QString why;
    qint64 took = 0;
    xcb_connection_t *conn = setUp(display, Cookie{"MIT-MAGIC-COOKIE-1", cookie}, 10000, &why);
    ASSERT_NE(conn, nullptr) << why.toStdString();
    // xcb reports a failed connection through an object with an error set, so a non-null pointer
    // alone proves little.
    EXPECT_EQ(xcb_connection_has_error(conn), 0);
    EXPECT_NE(xcb_get_setup(conn), nullptr);
    xcb_disconnect(conn);
    ::close(std::exchange(m_fd, -1));

    // The wrong cookie, or none: refused at once, long before the deadline.
    for (const std::optional<Cookie> &wrong : {std::optional<Cookie>(Cookie{"MIT-MAGIC-COOKIE-1", QByteArray(16, '\x01')}),
                                               std::optional<Cookie>()}) {
        EXPECT_EQ(setUp(display, wrong, 10000, &why, &took), nullptr);
        EXPECT_TRUE(why.contains(QStringLiteral("refused"))) << why.toStdString();
        // Half of the 10 seconds allowed: a refusal that was only noticed at the deadline would
        // fail here.
        EXPECT_LT(took, 5000);
    }

    // Nothing listens: no connection at all. A socket that takes it and
    // never answers: given up at the deadline.
    const QString silentDisplay = unusedDisplay();
    // The number was only picked, nothing listens on it yet. The same display gets its silent
    // socket afterwards, so the two results differ by that socket alone.
    EXPECT_EQ(setUp(silentDisplay, std::nullopt, 10000, &why, &took), nullptr);
    EXPECT_EQ(why, QStringLiteral("no connection"));
    pntest::SilentDisplaySocket silent(silentDisplay);
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(setUp(silentDisplay, std::nullopt, 500, &why, &took), nullptr);
    EXPECT_EQ(why, QStringLiteral("the X display does not answer"));
    // The lower bound shows that the wait really lasted until the 500 ms deadline, with 50 ms
    // allowed for rounding. The upper one is wide, to leave room for a slow machine.
    EXPECT_GE(took, 450);
    EXPECT_LT(took, 5000);
}
