/*
 * Fetches a weather forecast over HTTP, picks the entries near local noon and publishes them as
 * variables named weather.dayN.*, with a picture for each icon found. A timer tick runs
 * fetchForecast, whose reply goes through ParseForecast into m_values and from there to
 * PublishValues; the fetch made by Start writes the variable names instead. Settings, values and
 * icon folder are shared under the settings lock, which is held for copying and not during parsing
 * or sending. m_generation ties a reply to the run that asked for it.
 */
#include "server/listeners/PnListenerWeatherApiObj.h"
#include "server/listeners/ListenerSupport.h"
#include "server/listeners/PnListenerManagerObj.h"
#include "common/LogFile.h"
#include "common/TextFile.h"
#include "common/TextUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <stdexcept>

namespace {

const QString kPrefix = QStringLiteral("weather");
// Monday comes first, in step with the DayNames index and with the weekday number ParseForecast
// works out.
const char *const kDayKeys[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

struct ParserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds the document while keeping every non-integer number as the text
// the service wrote ("12.53", "-0.4"), since values are published as
// written, not as a double would print them.
class RawNumberSax {
public:
    pn::Json root;

    // place returns the address of the stored value, which is never null, so as a bool it tells
    // the parser to go on.
    bool null() { return place(nullptr); }
    bool boolean(bool v) { return place(v); }
    bool number_integer(pn::Json::number_integer_t v) { return place(v); }
    bool number_unsigned(pn::Json::number_unsigned_t v) { return place(v); }
    // The double is ignored and the number's text stored as a JSON string. A number written with a
    // fraction or exponent therefore no longer counts as a number in the finished document, while
    // integers still do.
    bool number_float(pn::Json::number_float_t, const std::string &text) { return place(text); }
    bool string(std::string &v) { return place(v); }
    bool binary(pn::Json::binary_t &) { return false; }
    bool start_object(std::size_t) { return open(pn::Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(pn::Json::array()); }
    bool end_array() { return close(); }
    bool key(std::string &k)
    {
        m_key = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        // Throwing ends the parse at once, so parseKeepingNumberTexts needn't look at the result
        // of sax_parse.
        throw ParserError(e.what());
    }

private:
    // Stores a value in the innermost open container, or as the root when none is open. The
    // pointers on the stack stay valid because a container gets its next element only after the
    // previous child was closed and popped; an array that reallocates can't move one still open.
    pn::Json *place(pn::Json value)
    {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        pn::Json &parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A key that occurs twice keeps its later value. m_key is used up here, so keys of a
        // nested object may overwrite it.
        pn::Json &slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }
    bool open(pn::Json container)
    {
        // Tested before the push, so exactly kMaxJsonDepth containers may be open at once and one
        // more ends the parse.
        if (m_stack.size() >= size_t(pn::kMaxJsonDepth))
            throw ParserError("the reply is nested too deeply");
        m_stack.push_back(place(std::move(container)));
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }
    std::vector<pn::Json *> m_stack;
    std::string m_key;
};

pn::Json parseKeepingNumberTexts(const QByteArray &bytes)
{
    RawNumberSax sax;
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    pn::Json::sax_parse(text.constData(), text.constData() + text.size(), &sax);
    return std::move(sax.root);
}

// The text of a value as the service wrote it.
QString textOf(const pn::Json &v)
{
    // Numbers with a fraction were stored as strings, so 3.60 comes back as "3.60". An integer 3
    // is printed as "3", and a null becomes the text "null".
    if (v.is_string())
        return pn::jsonString(v);
    if (v.is_object() || v.is_array())
        throw std::runtime_error("a value is not a text or a number");
    return pn::fromStd(v.dump());
}

const pn::Json &member(const pn::Json &object, const char *name)
{
    if (!object.is_object())
        throw std::runtime_error(std::string("not an object where \"") + name + "\" was expected");
    // A missing name throws here, where operator[] on a const object would be undefined. Callers
    // handle it in the same catch as the wrong-type error above.
    return object.at(name);
}

// Icon codes from the reply become file names.
bool isPlainFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // Slashes fail the pattern, so a code can't name another folder. The two dot names would pass
    // it and are refused separately.
    return name != QLatin1String(".") && name != QLatin1String("..") && plain.match(name).hasMatch();
}

// What the service said of a refused request ({"cod":401,"message":"Invalid
// API key…"}), as ": " and its words; empty when its reply says nothing.
QString serviceMessage(const QByteArray &body, const QString &key)
{
    auto parsed = pn::parseJson(body);
    if (!parsed || !parsed->is_object() || !parsed->contains("message") || !(*parsed)["message"].is_string())
        return QString();
    // Line breaks and runs of spaces become single spaces, then the text is cut to 200 characters,
    // so a long reply can't flood the log.
    QString message = pn::jsonString((*parsed)["message"]).simplified().left(200);
    // Replacing an empty text would put the stars between all the characters, hence the check.
    if (!key.isEmpty())
        message.replace(key, QStringLiteral("***"));
    return message.isEmpty() ? QString() : QStringLiteral(": ") + message;
}

} // namespace

TPnListenerWeatherApi::TPnListenerWeatherApi(TPnListenerMessenger *messenger)
    : TPnListenerBase(messenger), m_timer(std::make_unique<QTimer>()), m_http(std::make_unique<TListenerHttp>())
{
    setName(QStringLiteral("Weather"));
    setDescription(QStringLiteral("Weather API"));
    // The connection has no context object; it ends with the timer, which this object owns. The
    // timer stays idle until Start.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { UpdateForecast(); });
}

TPnListenerWeatherApi::~TPnListenerWeatherApi()
{
    // The request callback captures this and uses other members, so the HTTP object goes first,
    // while they still exist.
    m_http.reset();
}

TPnWeatherSettings TPnListenerWeatherApi::Settings() const
{
    std::lock_guard lock(SettingsLock());
    TPnWeatherSettings s = m_settings;
    // m_settings is held without the key, which lives in m_key, so the copy handed out is
    // completed here.
    s.Key = m_key.Plain();
    return s;
}

void TPnListenerWeatherApi::setSettings(const TPnWeatherSettings &settings)
{
    std::lock_guard lock(SettingsLock());
    m_settings = settings;
    // Keeps the plain key out of m_settings; m_key is its one holder.
    m_settings.Key.clear();
    m_key.setPlain(settings.Key);
}

QStringList TPnListenerWeatherApi::Values() const
{
    std::lock_guard lock(SettingsLock());
    return m_values.lines();
}

QString TPnListenerWeatherApi::DayName(int weekday) const
{
    std::lock_guard lock(SettingsLock());
    return weekday >= 0 && weekday < 7 ? m_settings.DayNames[size_t(weekday)] : QString();
}

pn::Json TPnListenerWeatherApi::SaveToJSON() const
{
    pn::Json settings = pn::Json::object();
    SaveBaseKeys(settings);
    QString sealError;
    {
        std::lock_guard lock(SettingsLock());
        const TPnWeatherSettings &s = m_settings;
        settings["lat"] = pn::toJson(s.Lat);
        settings["lon"] = pn::toJson(s.Lon);
        settings["language"] = pn::toJson(s.Language);
        settings["key"] = pn::toJson(m_key.Stored(&sealError));
        settings["refresh"] = s.Refresh;
        for (int d = 0; d < 7; ++d)
            settings[kDayKeys[d]] = pn::toJson(s.DayNames[size_t(d)]);
        settings["url"] = pn::toJson(s.Url);
    }
    // Reported after the block has released the lock, so threads that want the settings don't wait
    // for it.
    if (!sealError.isEmpty())
        TListenerSaveProblems::Report(QStringLiteral("Weather listener \"") + Name()
                                      + QStringLiteral("\": the key can't be sealed, the one read from the file is kept: ")
                                      + sealError);
    return Element(std::move(settings));
}

void TPnListenerWeatherApi::LoadFromJSON(const pn::Json &settings)
{
    if (!settings.is_object())
        throw std::runtime_error("listener settings are not an object");
    QString openError;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const std::string &key = it.key();
        const pn::Json &v = it.value();
        // Base keys are offered first, before the lock is taken. The lock is held for one key at a
        // time, and a setting the object lacks keeps its present value.
        if (LoadBaseKey(key, v))
            continue;
        std::lock_guard lock(SettingsLock());
        TPnWeatherSettings &s = m_settings;
        if (key == "lat")
            s.Lat = pn::jsonString(v);
        else if (key == "lon")
            s.Lon = pn::jsonString(v);
        else if (key == "language")
            s.Language = pn::jsonString(v);
        else if (key == "key")
            openError = m_key.Load(pn::jsonString(v));
        else if (key == "refresh")
            s.Refresh = int(pn::jsonInteger(v));
        else if (key == "url")
            s.Url = pn::jsonString(v);
        else
            for (int d = 0; d < 7; ++d)
                if (key == kDayKeys[d])
                    s.DayNames[size_t(d)] = pn::jsonString(v);
    }
    // A key that can't be opened doesn't fail the load: the other settings are in place by now and
    // only the log tells of it.
    if (!openError.isEmpty())
        PnLog().Info(QStringLiteral("Weather listener: the stored key can't be opened: ") + openError);
}

void TPnListenerWeatherApi::Start()
{
    PnLog().Info(QStringLiteral("Starting Weather listener: ") + Name());
    // Set before any reply has come; the first one then confirms it or turns it off with a reason.
    setRunning(true);
    pn::listeners::restartTimer(*m_timer, pn::listeners::periodMs(Settings().Refresh, 60000));
    QString folder;
    if (Messenger() && !Messenger()->ImagesFolder.isEmpty())
        folder = QDir(Messenger()->ImagesFolder).filePath(QStringLiteral("weather"));
    // A missing icon folder doesn't stop the listener. The cleared path makes PublishValues send
    // the texts without pictures. With no messenger or images folder the path is empty and ends up
    // here too.
    if (!QFileInfo(folder).isDir()) {
        PnLog().Info(QStringLiteral("[ERROR]: Can't find weather icons folder ") + folder);
        folder.clear();
    }
    {
        std::lock_guard lock(SettingsLock());
        m_iconFolder = folder;
    }
    // Has to precede the fetch, which remembers the number. If Start makes it 1 and Stop makes it
    // 2, a reply to the first request still carries 1 and is dropped.
    ++m_generation;
    // This reply only fills m_values and the list of names; its values go out with the next
    // UiReady or timer tick.
    fetchForecast(Then::WriteNames);
}

void TPnListenerWeatherApi::Stop()
{
    PnLog().Info(QStringLiteral("Stopping Weather listener: ") + Name());
    m_timer->stop();
    ++m_generation; // a reply still on its way is dropped
    setRunning(false);
}

void TPnListenerWeatherApi::UiReady(const QString &, const QString &, int, int, int)
{
    // Sends the values already held, without a new request; before the first parsed reply there
    // are none.
    PublishValues();
}

void TPnListenerWeatherApi::UpdateForecast()
{
    PnLog().Info(QStringLiteral("Updating Weather...."));
    fetchForecast(Then::Publish);
}

QUrl TPnListenerWeatherApi::RequestUrl() const
{
    const TPnWeatherSettings s = Settings();
    QString base = s.Url;
    // Trailing slashes go, so the path appended below doesn't begin with a double one.
    while (base.endsWith(u'/'))
        base.chop(1);
    QUrl url(base + QStringLiteral("/data/2.5/forecast"));
    // Each value is escaped, so none of them can add or change a query key.
    const auto enc = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    // The values are percent-encoded already: an ampersand in one arrives as %26. Strict mode
    // takes the text as it stands and doesn't try to repair it.
    url.setQuery(QStringLiteral("lat=") + enc(s.Lat) + QStringLiteral("&lon=") + enc(s.Lon) + QStringLiteral("&appid=")
                     + enc(s.Key) + QStringLiteral("&units=metric&lang=") + enc(s.Language),
                 QUrl::StrictMode);
    return url;
}

void TPnListenerWeatherApi::fetchForecast(Then then)
{
    const int generation = m_generation;
    m_http->get(RequestUrl(), kMaxReplyBytes, {Settings().Key}, [this, generation, then](const TListenerHttpReply &r) {
        if (generation != m_generation)
            return;
        // The state follows this request: a failure shows with its reason,
        // and a request that succeeds after one shows the listener running.
        if (!r.error.isEmpty()) {
            const QString why = r.error + serviceMessage(r.body, Settings().Key);
            PnLog().Info(QStringLiteral("HTTP ") + why);
            setFailure(why);
            setRunning(false);
        } else if (r.body.isEmpty()) {
            setFailure(QStringLiteral("the weather service sent an empty reply"));
            setRunning(false);
        } else {
            // Must come before ParseForecast, which may set a failure of its own: cleared later,
            // that one would be lost, and not cleared at all, an old one would make the Error()
            // test below fail.
            clearFailure();
            ParseForecast(r.body);
            if (!Error())
                setRunning(true);
        }
        if (then == Then::WriteNames) {
            try {
                // Cuts each line from its first equals sign, so "weather.day1.temp=12" leaves
                // "weather.day1.temp". Values() returned a copy, so m_values keeps its texts.
                WriteVariableNames(Values().replaceInStrings(QRegularExpression(QStringLiteral("=.*$")), QString()));
            } catch (const std::exception &e) {
                PnLog().Info(QString::fromUtf8(e.what()));
            }
        } else {
            // Reached after a failed request too, in which case the values held from before are
            // sent again.
            PublishValues();
        }
    });
}

void TPnListenerWeatherApi::ParseForecast(const QByteArray &reply)
{
    pn::Json root;
    try {
        root = parseKeepingNumberTexts(reply);
    } catch (const std::exception &e) {
        const QString why = QStringLiteral("[Load Weather] ") + QString::fromUtf8(e.what());
        PnLog().Info(why);
        setFailure(why);
        setRunning(false);
        // Nothing has touched m_values yet, so an unreadable reply leaves the former forecast
        // whole.
        return;
    }
    pn::NameValueList values;
    {
        std::lock_guard lock(SettingsLock());
        // The work is done on a copy that starts from the held values, so a name this reply
        // doesn't set keeps its former text. The lock is free meanwhile, as DayName takes it for
        // each entry used.
        values = m_values;
    }
    const auto keep = [&] {
        std::lock_guard lock(SettingsLock());
        m_values = values;
    };
    try {
        const pn::Json &list = member(root, "list");
        if (!list.is_array())
            throw std::runtime_error("\"list\" is not an array");
        // Counts the entries used, not calendar days: if the reply begins at 15:00 today, day1 is
        // tomorrow. It rises only once an entry is complete.
        int n = 1;
        for (const pn::Json &e : list) {
            const pn::Json &dt = member(e, "dt");
            // A time written as 1.7e9 was stored as text by the parser and is refused here.
            if (!dt.is_number_integer())
                throw std::runtime_error("\"dt\" is not an integer");
            const QDateTime local = QDateTime::fromSecsSinceEpoch(pn::jsonInteger(dt), Qt::LocalTime);
            const QTime t = local.time();
            // Both ends belong to the window. With entries three hours apart on whole local hours,
            // exactly one per full day falls on 11, 12 or 13: a series 1, 4, 7, 10, 13 gives
            // 13:00, and 2, 5, 8, 11 gives 11:00. A denser series would use up several day numbers
            // for one date.
            if (t < QTime(11, 0) || t > QTime(13, 0))
                continue;
            const QString base = kPrefix + QStringLiteral(".day") + QString::number(n);
            const QString date = QLocale::system().toString(local.date(), QLocale::ShortFormat);
            // Qt counts Monday as 1 and Sunday as 7, so a Wednesday gives 2, the index of "wed".
            const int weekday = local.date().dayOfWeek() - 1;
            values.setValue(base + QStringLiteral(".date"), date);
            PnLog().Info(QStringLiteral("[Load Weather] Day: ") + QString::number(weekday) + QStringLiteral(" -- ") + date);
            values.setValue(base + QStringLiteral(".name"), DayName(weekday));
            const pn::Json &weather = member(e, "weather");
            if (!weather.is_array())
                throw std::runtime_error("\"weather\" is not an array");
            // With several conditions the last one's texts remain; an empty array leaves
            // description and icon as they were.
            for (const pn::Json &c : weather) {
                values.setValue(base + QStringLiteral(".description"), textOf(member(c, "description")));
                values.setValue(base + QStringLiteral(".icon"), textOf(member(c, "icon")));
            }
            if (e.contains("main") && e["main"].is_object()) {
                const pn::Json &main = e["main"];
                QString temp = main.contains("temp") ? textOf(main["temp"]) : QString();
                // The fraction is cut from the text, not rounded: "12.97" gives "12" and "-3.8"
                // gives "-3". An integer has no dot and passes unchanged, and a missing
                // temperature is published as an empty text.
                if (const qsizetype dot = temp.indexOf(u'.'); dot >= 0)
                    temp.truncate(dot);
                values.setValue(base + QStringLiteral(".temp"), temp);
            }
            if (e.contains("wind") && !e["wind"].is_null()) {
                // Bad wind data has its own handler: it is logged and ends the parse with what was
                // gathered so far, but sets no failure, so fetchForecast still marks the listener
                // as running. An entry without wind is simply passed over.
                try {
                    const pn::Json &wind = e["wind"];
                    values.setValue(base + QStringLiteral(".wind"), textOf(member(wind, "speed")));
                    values.setValue(base + QStringLiteral(".direction"), textOf(member(wind, "deg")));
                } catch (const std::exception &ex) {
                    PnLog().Info(QStringLiteral("[Wind Data] ") + QString::fromUtf8(ex.what()));
                    keep();
                    return;
                }
            }
            ++n;
        }
        keep();
    } catch (const std::exception &ex) {
        // Days completed before the bad entry are kept, along with the fields already set for that
        // entry.
        keep();
        const QString why = QStringLiteral("[Weather Data] ") + QString::fromUtf8(ex.what());
        PnLog().Info(why);
        setFailure(why);
        setRunning(false);
    }
}

void TPnListenerWeatherApi::PublishValues() const
{
    pn::NameValueList values;
    QString folder;
    {
        std::lock_guard lock(SettingsLock());
        // Copied out so that the lock isn't held while variables are sent and picture files read.
        values = m_values;
        folder = m_iconFolder;
    }
    const QString name = Name();
    for (int i = 0; i < values.count(); ++i) {
        const QString n = values.nameAt(i), v = values.valueAt(i);
        // The text goes out before any icon check, so a problem with a picture costs only the
        // picture.
        SetVariable(n, v);
        if (!n.contains(QLatin1String("icon")) || folder.isEmpty())
            continue;
        // The code comes from the service's reply and is about to become part of a path.
        if (!isPlainFileName(v)) {
            PnLog().Info(QStringLiteral("Weather Icon: not a plain file name: ") + v);
            continue;
        }
        const QString file = QDir(folder).filePath(v + QStringLiteral(".png"));
        if (!QFileInfo::exists(file)) {
            PnLog().Info(QStringLiteral("[ERROR] Can't find weather icon: ") + file);
            continue;
        }
        // The read is given a size bound, and a failure skips this one icon while the loop goes
        // on.
        auto bytes = pn::readFileBytes(file, pn::listeners::kMaxPictureBytes);
        if (!bytes) {
            PnLog().Info(QStringLiteral("Weather Icon: ") + bytes.error());
            continue;
        }
        // The picture carries the name of its variable, such as weather.day1.icon.
        if (Messenger())
            Messenger()->SendCanvas(QString(), name, n, bytes.value());
    }
}

void registerWeatherListener()
{
    // Ties the class name to a function that makes a new listener at each call and hands its
    // ownership to the caller.
    TPnListenerManager::RegisterKind(QString::fromLatin1(TPnListenerWeatherApi::kClassName),
                                     [](TPnListenerMessenger *m) { return std::make_unique<TPnListenerWeatherApi>(m); });
}
