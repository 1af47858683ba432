/*
 * Queues console commands and writes them to the serial port one at a time, each when the
 * collector is no longer awaiting a reply. Bytes read go to the collector, whose reply signal
 * reaches replied(); that takes the finished command off m_queue and has sendNext() write the
 * following one. The head of m_queue is therefore the command out on the line while a reply is
 * awaited. Set-up requests are kept in m_setUp as well, so that open() can send them again after
 * lose() has emptied the queue.
 */
#include "serialadapter.h"

#include <algorithm>
#include <utility>

SerialAdapter::SerialAdapter(const QString &device, qint32 baud, const AdapterProfile &profile,
                             QObject *parent)
    : Adapter(parent), m_device(device), m_baud(baud), m_profile(profile), m_collector(profile.ending)
{
    m_port.setPortName(device);
    connect(&m_port, &QSerialPort::readyRead, this, [this] { m_collector.feed(m_port.readAll()); });
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Errors while opening are open()'s to report.
        if (error != QSerialPort::NoError && m_port.isOpen())
            lose(m_port.errorString());
    });
    connect(&m_collector, &ReplyCollector::reply, this, &SerialAdapter::replied);
    connect(&m_collector, &ReplyCollector::output, this, &Adapter::output);
    // sendNext() holds the queue back while the collector is draining, so this signal has to start
    // it again; without it a waiting command would stay until something else called sendNext().
    connect(&m_collector, &ReplyCollector::settled, this, &SerialAdapter::sendNext);
    connect(&m_collector, &ReplyCollector::timedOut, this, [this] {
        emit problem(QStringLiteral("no complete reply to \"%1\" within %2 ms")
                         .arg(m_queue.isEmpty() ? QString() : m_queue.head().text)
                         .arg(m_profile.ending.timeoutMs));
    });
    connect(&m_collector, &ReplyCollector::lineCut, this, [this] {
        emit problem(QStringLiteral("a line from the adapter ran past %1 characters; it is broken at %2")
                         .arg(LineDecoder::MaxLine)
                         .arg(QChar(LineDecoder::CutMark)));
    });
}

bool SerialAdapter::open(QString *error)
{
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_device, m_port.errorString());
        return false;
    }
    // Cleared only now, so that after a failed attempt statusText() still tells why the line was
    // lost.
    m_lost.clear();
    emit statusChanged();
    // Queued ahead of the set-up, so that the greeting goes out first and the set-up commands wait
    // behind it.
    enqueue(QString(), false);
    // An adapter plugged in again has forgotten its set-up.
    for (const auto &request : std::as_const(m_setUp))
        enqueue(m_profile.command(request.first, request.second), false);
    return true;
}

void SerialAdapter::send(const QString &command)
{
    if (!AdapterProfile::isOneLine(command)) {
        emit problem(QStringLiteral("a command with a line break or another control character was not sent"));
        return;
    }
    enqueue(command, true);
}

void SerialAdapter::enqueue(const QString &text, bool fromHost)
{
    if (!m_port.isOpen()) {
        emit problem(QStringLiteral("the line is closed: \"%1\" was not sent").arg(text));
        return;
    }
    m_queue.enqueue({text, fromHost});
    sendNext();
}

void SerialAdapter::sendNext()
{
    if (m_collector.awaitingReply() || m_queue.isEmpty() || !m_port.isOpen() || m_collector.draining())
        return;
    // The command stays at the head until its reply has come, which keeps busy() true and gives
    // the timeout message its text.
    m_collector.expectReply();
    m_port.write((m_queue.head().text + m_profile.lineEnding).toLatin1());
}

void SerialAdapter::replied(const QString &text)
{
    // Taken off before the signals below: a slot that calls send() from reply would otherwise find
    // the old command at the head and put it on the line again.
    const Command command = m_queue.dequeue();
    if (command.fromHost)
        emit reply(text);
    else if (!text.isEmpty())
        emit output(text);
    sendNext();
}

void SerialAdapter::lose(const QString &why)
{
    m_lost = why;
    // Closed before anything else is told: a further port error is then ignored by the
    // errorOccurred handler, and a sendNext() set off by lineLost() below writes nothing.
    m_port.close();
    // The reply outstanding, as far as it came.
    m_collector.lineLost();
    if (!m_queue.isEmpty()) {
        emit problem(QStringLiteral("%1 command(s) waiting their turn were not sent").arg(m_queue.size()));
        m_queue.clear();
    }
    emit problem(QStringLiteral("the line %1 is lost (the device went away, or the adapter hung up): %2")
                     .arg(m_device, why));
    emit statusChanged();
    emit lineLost();
}

QString SerialAdapter::statusText() const
{
    // A lost line is also a closed one, so the loss is tested first. An open line with two
    // requests reads, say, "Line /dev/ttyUSB0, 9600 baud | Sent: format 0, mode 4".
    QString line = QStringLiteral("Line %1, %2 baud").arg(m_device).arg(m_baud);
    if (!m_lost.isEmpty())
        line = QStringLiteral("Line %1 lost: %2").arg(m_device, m_lost);
    else if (!m_port.isOpen())
        line = QStringLiteral("Line %1 closed").arg(m_device);
    QStringList sent;
    for (const auto &request : m_setUp)
        sent << request.first + QLatin1Char(' ') + request.second;
    return sent.isEmpty() ? line : line + QStringLiteral(" | Sent: ") + sent.join(QStringLiteral(", "));
}

void SerialAdapter::setUp(const QString &request, const QString &value)
{
    const QString command = m_profile.command(request, value);
    if (command.isEmpty()) {
        emit problem(QStringLiteral("the adapter profile has no command for %1 %2").arg(request, value));
        return;
    }
    if (!m_port.isOpen()) {
        emit problem(QStringLiteral("the line is closed: %1 %2 was not sent").arg(request, value));
        return;
    }
    // The newest request for each, in the order first asked.
    auto at = std::find_if(m_setUp.begin(), m_setUp.end(),
                           [&request](const QPair<QString, QString> &sent) { return sent.first == request; });
    // After format 0, mode 4, format 1 the list holds format 1, mode 4. It is updated before the
    // command is queued, so a request that lose() drops from the queue is still sent on reopening.
    if (at == m_setUp.end())
        m_setUp.append({request, value});
    else
        at->second = value;
    enqueue(command, false);
    emit statusChanged();
}

void SerialAdapter::setFormat(int format)
{
    setUp(QStringLiteral("format"), QString::number(format));
}

void SerialAdapter::setMode(int mode)
{
    setUp(QStringLiteral("mode"), QString::number(mode));
}

void SerialAdapter::setSupply(bool on)
{
    setUp(QStringLiteral("supply"), on ? QStringLiteral("on") : QStringLiteral("off"));
}

void SerialAdapter::setPullup(bool on)
{
    setUp(QStringLiteral("pullup"), on ? QStringLiteral("on") : QStringLiteral("off"));
}
