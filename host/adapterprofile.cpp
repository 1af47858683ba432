/*
 * Turns a JSON description of an adapter into an AdapterProfile: the line ending, the console
 * command for each request and value, and the rules that tell when a reply has ended. The built-in
 * resource and a file named by the caller both go through fromJson(), so both meet the same
 * checks. Afterwards command() is a plain lookup in what was read.
 */
#include "adapterprofile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char *const Requests[] = {"format", "mode", "supply", "pullup"};

// Works on a local copy and assigns *profile only at the end, so a failure leaves the caller's
// profile as it was and puts the reason in *error.
bool fromJson(const QByteArray &json, AdapterProfile *profile, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A JSON array parses without error yet is no object, hence the second message.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject object = document.object();
    AdapterProfile read;
    read.lineEnding = object.value(QStringLiteral("lineEnding")).toString();
    if (read.lineEnding.isEmpty()) {
        *error = QStringLiteral("\"lineEnding\" is missing");
        return false;
    }
    for (const char *request : Requests) {
        const QJsonObject values = object.value(QLatin1String(request)).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            // toString() gives an empty string for a number or an object, so {"4": 4} is refused
            // just as {"4": ""} is.
            const QString command = it.value().toString();
            if (command.isEmpty() || !AdapterProfile::isOneLine(command)) {
                *error = QStringLiteral("\"%1\" \"%2\" wants one line of console text").arg(request, it.key());
                return false;
            }
            read.commands[QLatin1String(request)][it.key()] = command;
        }
    }
    const QString prompt = object.value(QStringLiteral("prompt")).toString();
    read.ending.prompt = QRegularExpression(prompt);
    // A missing or non-numeric time takes the default without an error: 0 ms of quiet, 2000 ms of
    // timeout.
    read.ending.quietMs = object.value(QStringLiteral("quietMs")).toInt(0);
    read.ending.timeoutMs = object.value(QStringLiteral("timeoutMs")).toInt(2000);
    if (!read.ending.prompt.isValid()) {
        *error = QStringLiteral("\"prompt\" is not a regular expression: %1").arg(read.ending.prompt.errorString());
        return false;
    }
    if (read.ending.quietMs < 0 || read.ending.timeoutMs <= 0) {
        *error = QStringLiteral("\"quietMs\" wants 0 or more milliseconds, \"timeoutMs\" more than 0");
        return false;
    }
    // An empty pattern is a valid regular expression and passes the check above, so it is caught
    // here as no prompt at all.
    if (prompt.isEmpty() && read.ending.quietMs == 0) {
        *error = QStringLiteral("a reply must end somehow: give a \"prompt\" or a \"quietMs\"");
        return false;
    }
    *profile = read;
    return true;
}

} // namespace

// Refuses control characters, tab and line breaks included. Empty text passes, so fromJson() tests
// for that itself.
bool AdapterProfile::isOneLine(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// An unknown request or value gives an empty string, which fromJson() never stores as a command.
QString AdapterProfile::command(const QString &request, const QString &value) const
{
    return commands.value(request).value(value);
}

AdapterProfile AdapterProfile::simulated()
{
    // The resource is in a static library: nothing pulls it in by itself.
    Q_INIT_RESOURCE(profiles);
    QFile file(QStringLiteral(":/profiles/simadapter.json"));
    AdapterProfile profile;
    QString error;
    if (!file.open(QIODevice::ReadOnly) || !fromJson(file.readAll(), &profile, &error))
        qFatal("the built-in adapter profile cannot be read: %s", qPrintable(error));
    return profile;
}

bool AdapterProfile::load(const QString &fileName, AdapterProfile *profile, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    QString why;
    if (!fromJson(file.readAll(), profile, &why)) {
        *error = QStringLiteral("%1: not an adapter profile: %2").arg(fileName, why);
        return false;
    }
    return true;
}
