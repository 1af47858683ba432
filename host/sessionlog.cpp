#include "sessionlog.h"
#include "adapter.h"

#include <QDateTime>

namespace {

QByteArray stamp()
{
    // Local time with a fixed offset, so that the text ends in that offset, as in
    // 14:03:07.250+02:00.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
}

} // namespace

SessionLog::SessionLog(QObject *parent) : QObject(parent) {}

SessionLog::~SessionLog()
{
    close();
}

bool SessionLog::open(const QString &fileName, QString *error)
{
    close();
    if (!m_file.open(fileName, true, QStringLiteral("log"), error))
        return false;
    m_name = fileName;
    m_atLineStart = true;
    return true;
}

void SessionLog::close()
{
    // A line left open, a prompt say, is ended.
    if (isOpen() && !m_atLineStart)
        write("\n");
    m_file.close();
}

void SessionLog::attach(Adapter *adapter)
{
    connect(adapter, &Adapter::sent, this, &SessionLog::command, Qt::UniqueConnection);
    connect(adapter, &Adapter::reply, this, &SessionLog::text, Qt::UniqueConnection);
    connect(adapter, &Adapter::output, this, &SessionLog::text, Qt::UniqueConnection);
}

// On a line of its own, though the console shows the echo after the prompt.
void SessionLog::command(const QString &line)
{
    if (!isOpen())
        return;
    write((m_atLineStart ? QByteArray() : QByteArray("\n")) + stamp() + " > " + line.toUtf8() + '\n');
    m_atLineStart = true;
}

void SessionLog::text(const QString &text)
{
    if (!isOpen() || text.isEmpty())
        return;
    QByteArray bytes;
    for (qsizetype from = 0; from < text.size();) {
        // Only the first piece of a line is stamped: "a", a line break and "b" give two stamps,
        // and a "c" in the next call joins the b without one.
        if (m_atLineStart)
            bytes += stamp() + " < ";
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        m_atLineStart = end >= 0;
        const qsizetype to = end >= 0 ? end + 1 : text.size();
        bytes += text.mid(from, to - from).toUtf8();
        from = to;
    }
    write(bytes);
}

void SessionLog::write(const QByteArray &bytes)
{
    QString why;
    if (m_file.write(bytes, &why))
        return;
    emit problem(QStringLiteral("the log %1 cannot be written (%2): logging stopped").arg(m_name, why));
}
