/*
 * Reads an adapter profile from JSON and checks it before handing it over. load() takes the bytes
 * from a file through readFile(), simulated() from a built-in resource, and both pass them to
 * fromJson(). That refuses unknown keys, then draws the values through a Reader, which keeps the
 * first error and lets reading go on. The values gather in a local profile that is copied out only
 * when nothing failed, so a failed load leaves the caller's profile as it was.
 */
#include "adapterprofile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The requests a plug-in makes, with the values it may ask for.
struct Request
{
    const char *name;
    const char *values[2];
};
// The names and values match the strings Adapter's set-up calls look up. A name added here must be
// added to Keys too, or knownKeys() refuses a profile that uses it.
const Request Requests[] = {
    {"format", {"0", "1"}}, {"mode", {"1", "4"}}, {"supply", {"on", "off"}}, {"pullup", {"on", "off"}}};

// Every key fromJson() reads must stand here. The list is also shown to the user, in this order,
// when a key is unknown.
const char *const Keys[] = {"description", "lineEnding", "greeting", "echo",      "format",  "mode",
                            "supply",      "pullup",     "prompt",   "banner",    "sync",    "quietMs",
                            "settleMs",    "timeoutMs",  "limitMs",  "limitBytes"};

bool isKey(const QString &key)
{
    for (const char *known : Keys) {
        if (key == QLatin1String(known))
            return true;
    }
    return false;
}

// Reads a profile's values one by one; the first that is wrong says why.
class Reader
{
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    // Empty as long as nothing has failed; fromJson() takes that as success.
    QString error;

    QString text(const char *key, const QString &absent)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return absent;
        // Only an absent key takes the default. A JSON null is a value of the wrong type and
        // fails; the empty string then returned is not used, as the error stops the profile from
        // being handed over.
        if (!value.isString())
            fail(QStringLiteral("\"%1\" wants a string").arg(key));
        return value.toString();
    }

    bool flag(const char *key, bool absent)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return absent;
        if (!value.isBool())
            fail(QStringLiteral("\"%1\" wants true or false").arg(key));
        return value.toBool();
    }

    int milliseconds(const char *key, int absent, int least)
    {
        // The bound of an hour, 3600000, keeps the result well within an int.
        return int(whole(key, absent, least, 3600000, "milliseconds"));
    }

    qint64 whole(const char *key, qint64 absent, qint64 least, qint64 most, const char *unit)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return absent;
        const double number = value.toDouble(-1);
        // 1.5 differs from its floor and is refused, while 2000.0 passes as 2000. The range is
        // checked on the double, before the conversion, so a huge number cannot overflow the
        // integer.
        if (!value.isDouble() || number != std::floor(number) || number < least || number > most) {
            fail(QStringLiteral("\"%1\" wants a whole number of %2, %3 to %4").arg(key, unit).arg(least).arg(most));
            return absent;
        }
        return qint64(number);
    }

    QRegularExpression pattern(const char *key)
    {
        // An absent key gives an empty pattern, which is valid and which fromJson() counts as no
        // prompt.
        const QRegularExpression read(text(key, QString()));
        if (!read.isValid())
            fail(QStringLiteral("\"%1\" is not a regular expression: %2").arg(key, read.errorString()));
        return read;
    }

    // A request, or one of its two values, may be absent without an error here. If only "4" is
    // given for "mode", asking for mode 1 later finds an empty command, and Adapter::setUp()
    // reports it.
    QMap<QString, QString> commands(const Request &request)
    {
        QMap<QString, QString> read;
        const QJsonValue value = m_object.value(QLatin1String(request.name));
        if (value.isUndefined())
            return read;
        const QString values = QStringLiteral("%1 or %2").arg(request.values[0], request.values[1]);
        if (!value.isObject()) {
            fail(QStringLiteral("\"%1\" wants an object with a command for %2").arg(request.name, values));
            return read;
        }
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() != QLatin1String(request.values[0]) && it.key() != QLatin1String(request.values[1]))
                fail(QStringLiteral("\"%1\" has no value \"%2\": a plug-in asks for %3")
                         .arg(request.name, it.key(), values));
            // Anything but a string becomes empty here, so the check below refuses a number or
            // null as well.
            const QString command = it.value().toString();
            if (command.isEmpty() || !AdapterProfile::isOneLine(command))
                fail(QStringLiteral("\"%1\" \"%2\" wants one line of console text").arg(request.name, it.key()));
            read[it.key()] = command;
        }
        return read;
    }

    void fail(const QString &why)
    {
        // Only the first failure is kept, since later ones may merely follow from it.
        if (error.isEmpty())
            error = why;
    }

private:
    // A reference, not a copy: the object must outlive the reader.
    const QJsonObject &m_object;
};

// False, with *error naming it and the keys there are, for a key no
// profile has.
bool knownKeys(const QJsonObject &object, QString *error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isKey(it.key())) {
            QStringList keys;
            for (const char *key : Keys)
                keys << QLatin1String(key);
            *error = QStringLiteral("no such key \"%1\" (a profile has %2)").arg(it.key(), keys.join(QStringLiteral(", ")));
            return false;
        }
    }
    return true;
}

bool fromJson(const QByteArray &json, AdapterProfile *profile, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Covers text that does not parse and JSON of another kind: "[1]" parses without an error, so
    // it needs a message of its own.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject object = document.object();
    if (!knownKeys(object, error))
        return false;

    Reader reader(object);
    AdapterProfile read;
    // Read only to check that it is a string; the text is not kept.
    reader.text("description", QString());
    read.lineEnding = reader.text("lineEnding", QString());
    // Asks the object, because an absent key and an empty string both read as empty text. A value
    // of the wrong type also ends in the empty branch, but its earlier error is the one kept.
    if (!object.contains(QLatin1String("lineEnding")))
        reader.fail(QStringLiteral("\"lineEnding\" is missing"));
    else if (read.lineEnding.isEmpty())
        reader.fail(QStringLiteral("\"lineEnding\" is empty: it wants \"\\r\", \"\\n\" or \"\\r\\n\""));
    else if (read.lineEnding != QLatin1String("\r") && read.lineEnding != QLatin1String("\n")
             && read.lineEnding != QLatin1String("\r\n"))
        reader.fail(QStringLiteral("\"lineEnding\" wants \"\\r\", \"\\n\" or \"\\r\\n\""));
    // An empty line, which a console answers with its prompt, unless the
    // profile says otherwise.
    read.greeting = reader.text("greeting", read.lineEnding);
    // Checked without its line ending: "\r\n" leaves an empty line and passes, while "a\rb\r"
    // leaves "a\rb" and is refused.
    if (!AdapterProfile::isOneLine(AdapterProfile::greetingLine(read.greeting)))
        reader.fail(QStringLiteral("\"greeting\" wants one line of console text, and its line ending"));
    // Falls back on the default the structure itself sets, so that it is written in one place.
    read.sync = reader.text("sync", read.sync);
    if (read.sync.isEmpty() || !AdapterProfile::isOneLine(read.sync))
        reader.fail(QStringLiteral("\"sync\" wants one line of console text"));
    else if (read.sync.size() > AdapterProfile::MaxSync)
        reader.fail(QStringLiteral("\"sync\" wants at most %1 characters, not %2: its echo, after the prompt and "
                                   "with its counter, must fit in the part of a line minihost keeps")
                        .arg(AdapterProfile::MaxSync)
                        .arg(read.sync.size()));
    read.ending.echo = reader.flag("echo", false);
    // Each request gets an entry, an empty one when the profile leaves it out.
    for (const Request &request : Requests)
        read.commands[QLatin1String(request.name)] = reader.commands(request);
    read.ending.prompt = reader.pattern("prompt");
    const QString prompt = read.ending.prompt.pattern();
    read.ending.banner = reader.pattern("banner");
    // Zero is allowed and stands for no quiet ending, as the check below shows. The time-out and
    // the limit must be at least 1.
    read.ending.quietMs = reader.milliseconds("quietMs", 0, 0);
    read.ending.settleMs = reader.milliseconds("settleMs", 30, 0);
    read.ending.timeoutMs = reader.milliseconds("timeoutMs", 2000, 1);
    read.ending.limitMs = reader.milliseconds("limitMs", 10000, 1);
    // The upper bound, 64 << 20, is 67108864 bytes, which still fits in an int.
    read.ending.limitBytes = reader.whole("limitBytes", 65536, 256, 64 << 20, "bytes");
    if (reader.error.isEmpty() && prompt.isEmpty() && read.ending.quietMs == 0)
        reader.fail(QStringLiteral("a reply must end somehow: give a \"prompt\" or a \"quietMs\""));
    if (!reader.error.isEmpty()) {
        *error = reader.error;
        return false;
    }
    *profile = read;
    return true;
}

// A profile is small, and read from a regular file only: opened without
// blocking (a FIFO with no writer would wait for ever), looked at before
// anything is read (a device may never end).
bool readFile(const QString &fileName, QByteArray *json, QString *error)
{
    constexpr qint64 MaxBytes = 1 << 20;
    // Without O_NOCTTY, opening a terminal by mistake could make it the controlling one; O_CLOEXEC
    // keeps the descriptor from programs started meanwhile.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const QString tooLarge = QStringLiteral("larger than a profile can be, 1 MiB");
    struct stat status;
    QString why;
    // The status is looked at only if the open succeeded, and errno is turned into text at once,
    // before another call can change it.
    if (fd < 0 || ::fstat(fd, &status) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(status.st_mode))
        why = QStringLiteral("not a regular file");
    else if (status.st_size > MaxBytes)
        why = tooLarge;
    // Read to its end, but never past the bound, should the file grow.
    while (why.isEmpty() && json->size() <= MaxBytes) {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, which is no failure: it is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (n <= 0)
            break;
        json->append(buffer, int(n));
    }
    if (why.isEmpty() && json->size() > MaxBytes)
        why = tooLarge;
    // Reached on success and failure alike, so the descriptor is not leaked. On failure *json may
    // hold part of the file, which load() does not use.
    if (fd >= 0)
        ::close(fd);
    if (!why.isEmpty())
        *error = QStringLiteral("%1: %2").arg(fileName, why);
    return why.isEmpty();
}

} // namespace

bool AdapterProfile::isOneLine(const QString &text)
{
    for (const QChar c : text) {
        // A tab is refused too, being below 0x20. An empty text passes, so callers that need some
        // text test for that themselves.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

QString AdapterProfile::greetingLine(const QString &greeting)
{
    QString line = greeting;
    // Takes off every trailing break, not just one: "x\r\n" becomes "x", and "\r\n" becomes empty.
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    return line;
}

QString AdapterProfile::command(const QString &request, const QString &value) const
{
    // value() gives an empty default for a missing key at either level and, unlike operator[],
    // adds no entry.
    return commands.value(request).value(value);
}

AdapterProfile AdapterProfile::simulated()
{
    // The resource is in a static library: nothing pulls it in by itself.
    Q_INIT_RESOURCE(profiles);
    QFile file(QStringLiteral(":/profiles/simadapter.json"));
    AdapterProfile profile;
    QString error;
    // qFatal() ends the program, so an unfinished profile is never returned. The error text is
    // empty when the resource could not even be opened.
    if (!file.open(QIODevice::ReadOnly) || !fromJson(file.readAll(), &profile, &error))
        qFatal("the built-in adapter profile cannot be read: %s", qPrintable(error));
    return profile;
}

bool AdapterProfile::load(const QString &fileName, AdapterProfile *profile, QString *error)
{
    QByteArray json;
    if (!readFile(fileName, &json, error))
        return false;
    QString why;
    // The file name is added here because fromJson() does not know it; messages from readFile()
    // already carry it.
    if (!fromJson(json, profile, &why)) {
        *error = QStringLiteral("%1: not an adapter profile: %2").arg(fileName, why);
        return false;
    }
    return true;
}
