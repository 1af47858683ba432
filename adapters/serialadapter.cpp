#include "serialadapter.h"
#include "portaccess.h"
#include "quoting.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <utility>
#include <limits>
#include <poll.h>
#include <unistd.h>

SerialAdapter::SerialAdapter(const QString &device, qint32 baud, const AdapterProfile &profile,
                             QObject *parent)
    : Adapter(profile, parent), m_device(device), m_baud(baud), m_collector(profile.ending)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = m_port.readAll();
        emit received(bytes, m_collector.state() == ReplyCollector::State::Awaiting);
        m_collector.feed(bytes);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialAdapter::portError);
    connect(&m_collector, &ReplyCollector::reply, this, &SerialAdapter::replied);
    connect(&m_collector, &ReplyCollector::output, this, &SerialAdapter::ownOutput);
    connect(&m_collector, &ReplyCollector::ready, this, [this] {
        if (!m_syncing) {
            ready();
            return;
        }
        if (!m_port.isOpen())
            return;
        if (m_resync) {
            m_resync = false;
            sendSync();
            return;
        }
        m_syncing = false;
        transmitNow(m_after, m_afterKind);
    });
    connect(&m_collector, &ReplyCollector::synced, this, &SerialAdapter::synced);
    // No phase ends before what the port holds already has been read.
    connect(&m_collector, &ReplyCollector::aboutToExpire, this, [this] {
        pollfd line{int(m_port.handle()), POLLIN, 0};
        if (m_port.isOpen() && ::poll(&line, 1, 0) > 0 && (line.revents & POLLIN))
            m_port.waitForReadyRead(0);
    });
    sayWhatTheCollectorFinds();
}

// What the collector finds wrong with the adapter, said to the user.
void SerialAdapter::sayWhatTheCollectorFinds()
{
    connect(&m_collector, &ReplyCollector::restarted, this, [this](const QString &line) {
        // Queued first, so that the status bar no longer lists it as sent.
        setUpAgain();
        emit problem(QStringLiteral("the adapter restarted (it printed \"%1\" unasked): the set-up it was "
                                    "asked for goes out again")
                         .arg(line));
    });
    connect(&m_collector, &ReplyCollector::overrun, this, [this] {
        m_syncOverran = m_syncing;
        if (m_overrunSaid)
            return;
        m_overrunSaid = true;
        const ReplyCollector::Ending &ending = this->profile().ending;
        emit problem(QStringLiteral("the adapter never went quiet: %1 ran past %2 ms or %3 bytes; the next "
                                    "command goes out anyway")
                         .arg(named())
                         .arg(ending.limitMs)
                         .arg(ending.limitBytes));
    });
    connect(&m_collector, &ReplyCollector::restAfterPrompt, this, &SerialAdapter::lastReplyCut);
    connect(&m_collector, &ReplyCollector::echoedTwice, this, [this](const QString &echo) {
        if (!std::exchange(m_echoedTwiceSaid, true))
            emit problem(QStringLiteral("the adapter echoed %1 twice: local echo is on at both ends (the adapter's "
                                        "and a terminal's or program's on the line); minihost takes both as the echo")
                             .arg(Quoting::quoted(echo)));
    });
    connect(&m_collector, &ReplyCollector::echoFound, this, [this](const QString &echo) {
        if (!std::exchange(m_echoFoundSaid, true))
            emit problem(QStringLiteral("the adapter echoes each command (the reply to %1 began with it), though "
                                        "its profile says it does not: the profile should say \"echo\": true; "
                                        "until the line is opened again minihost takes such lines as the echo")
                             .arg(Quoting::quoted(echo)));
    });
    connect(&m_collector, &ReplyCollector::linesCut, this, [this](int count) {
        emit problem(QStringLiteral("%1 line(s) from the adapter ran past %2 characters; each is broken at %3")
                         .arg(count)
                         .arg(LineDecoder::MaxLine)
                         .arg(QChar(LineDecoder::CutMark)));
    });
}

SerialAdapter::~SerialAdapter()
{
    releaseLink();
}

bool SerialAdapter::open(QString *error)
{
    // A link is followed anew each time: a replugged adapter may come back
    // as another device. The locks go by the device's own name, and by the
    // link's too.
    const QString target = QFileInfo(m_device).canonicalFilePath();
    if (target.isEmpty()) {
        *error = QStringLiteral("cannot open %1: no such device").arg(m_device);
        return false;
    }
    m_port.setPortName(target);
    QStringList takenOver;
    const QString held = whoHolds(target, &takenOver);
    if (!held.isEmpty()) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_device, held);
        return false;
    }
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(m_settings.dataBits);
    m_port.setParity(m_settings.parity);
    m_port.setStopBits(m_settings.stopBits);
    m_port.setFlowControl(m_settings.flow);
    if (!m_port.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_device, whyNotOpened(target));
        return false;
    }
    // Qt's lock file keeps out those who look for it; picocom and its kind
    // look for flock()'s lock on the device instead, so it takes both.
    QString unlocked;
    if (!PortAccess::lockDevice(int(m_port.handle()))) {
        const QString locker = PortAccess::deviceLockHolder(target);
        unlocked = QStringLiteral("in use by %1").arg(locker.isEmpty() ? QStringLiteral("another program") : locker);
    } else if (!lockLink()) {
        unlocked = m_linkLock;
        m_linkLock.clear();
    }
    if (!unlocked.isEmpty()) {
        m_port.close();
        *error = QStringLiteral("cannot open %1: %2").arg(m_device, unlocked);
        return false;
    }
    for (const QString &left : std::as_const(takenOver))
        QTimer::singleShot(0, this, [this, left] { emit problem(left + QStringLiteral(" was taken over")); });
    m_lost.clear();
    if (m_opened)
        showMark(LineOpenedMark);
    m_opened = true;
    m_syncing = false;
    m_resync = false;
    m_unanswered = 0;
    m_outSaid = false;
    m_slow = false;
    emit statusChanged();
    greet();
    return true;
}

QString SerialAdapter::linkLockName() const
{
    const QFileInfo given(m_device);
    const QString name = PortAccess::lockName(given.fileName());
    return given.isSymLink() && name != PortAccess::lockName(m_port.portName()) ? name : QString();
}

QString SerialAdapter::whoHolds(const QString &target, QStringList *takenOver) const
{
    for (const QString &name : {PortAccess::lockName(m_port.portName()), linkLockName()}) {
        if (name.isEmpty())
            continue;
        const PortAccess::Locks locks = PortAccess::checkLockFiles(name);
        *takenOver += locks.takenOver;
        if (!locks.holder.isEmpty())
            return QStringLiteral("in use by %1").arg(locks.holder);
        if (!locks.stuck.isEmpty())
            return locks.stuck;
    }
    // minicom takes no lock: a program that has the device open holds it.
    const QString opener = PortAccess::openedBy(target);
    return opener.isEmpty() ? QString() : QStringLiteral("in use by %1").arg(opener);
}

bool SerialAdapter::lockLink()
{
    const QString name = linkLockName();
    if (name.isEmpty())
        return true;
    QString error;
    if (PortAccess::writeLockFile(name, PortAccess::lockName(m_port.portName()), &m_linkLock, &error))
        return true;
    m_linkLock = error;
    return false;
}

void SerialAdapter::releaseLink()
{
    if (!m_linkLock.isEmpty())
        QFile::remove(m_linkLock);
    m_linkLock.clear();
}

QString SerialAdapter::whyNotOpened(const QString &target)
{
    // A failed open leaves the port's own lock file behind.
    PortAccess::removeOwnLockFiles(PortAccess::lockName(m_port.portName()));
    const QSerialPort::SerialPortError error = m_port.error();
    // Qt says the same of a device it may not open and of one busy in
    // another program's exclusive mode: the device's own permissions tell
    // them apart.
    if (error == QSerialPort::PermissionError)
        return ::access(QFile::encodeName(target).constData(), R_OK | W_OK) != 0 && errno == EACCES
                   ? PortAccess::whoMayOpen(target)
                   : QStringLiteral("in use by another program");
    const QString why = m_port.errorString();
    if (error == QSerialPort::DeviceNotFoundError)
        return why;
    const QString refused = refusedSetting();
    return refused.isEmpty() ? why : refused;
}

QString SerialAdapter::refusedSetting() const
{
    // Opened as Qt opens a port unless told otherwise, then given each
    // setting alone: the first the port refuses is the one named.
    QSerialPort probe;
    probe.setPortName(m_port.portName());
    if (!probe.open(QIODevice::ReadWrite))
        return QString();
    const struct
    {
        bool taken;
        QString what;
    } settings[] = {
        {probe.setBaudRate(m_baud), QStringLiteral("%1 baud").arg(m_baud)},
        {probe.setDataBits(m_settings.dataBits), QStringLiteral("%1 data bits").arg(int(m_settings.dataBits))},
        {probe.setParity(m_settings.parity), m_settings.parityName() + QStringLiteral(" parity")},
        {probe.setStopBits(m_settings.stopBits),
         m_settings.stopBits == QSerialPort::TwoStop ? QStringLiteral("2 stop bits") : QStringLiteral("1 stop bit")},
        {probe.setFlowControl(m_settings.flow), LineSettings::flowName(m_settings.flow) + QStringLiteral(" flow control")},
    };
    QString refused;
    for (const auto &setting : settings) {
        if (!setting.taken) {
            refused = QStringLiteral("the port does not take %1: %2").arg(setting.what, probe.errorString());
            break;
        }
    }
    probe.close();
    return refused;
}

void SerialAdapter::transmit(const QString &line, Kind kind)
{
    // On the slower path the sync line is tried before every tenth command.
    const bool sync = m_slow ? ++m_slowCommands % SlowSyncEvery == 0 : m_collector.outOfStep();
    if (!sync) {
        transmitNow(line, kind);
        return;
    }
    // Stale output may still be on its way: the sync line's echo, with a
    // token of its own, tells it from what the command brings.
    m_syncing = true;
    m_after = line;
    m_afterKind = kind;
    sendSync();
}

void SerialAdapter::sendSync()
{
    m_syncLine = profile().sync + QLatin1Char(' ') + QString::number(++m_syncs);
    m_syncOverran = false;
    if (!m_collector.echoes() && !m_unprovableSaid) {
        m_unprovableSaid = true;
        emit problem(QStringLiteral("the adapter does not echo: that it is in step again cannot be proven; "
                                    "minihost waits for quiet after a prompt"));
    }
    m_collector.expectSync(m_syncLine);
    write((m_syncLine + profile().lineEnding).toLatin1());
}

void SerialAdapter::transmitNow(const QString &line, Kind kind)
{
    // Kept for named(), as the messages about a reply come long after the command has gone.
    m_command = line;
    m_greeting = kind == Kind::Greeting;
    m_collector.expectReply(line);
    // The profile's greeting goes out just as it stands, with no line ending added; a command gets
    // the profile's ending.
    write((m_greeting ? profile().greeting : line + profile().lineEnding).toLatin1());
}

void SerialAdapter::write(const QByteArray &bytes)
{
    emit wrote(bytes);
    // Out at once: QSerialPort would otherwise write on a later pass of the
    // event loop, behind whatever a window has to repaint meanwhile.
    if (m_port.write(bytes) != bytes.size())
        lose(QStringLiteral("the command could not be written"));
    else
        m_port.flush();
}

// One message when the adapter falls out of step, one when it is back,
// however many sync lines it took. A sync that got no answer is sent again
// before the command, three times in a row at most, and then the slower
// path is taken, said once; one cut by a flood's bound holds nothing up.
void SerialAdapter::synced(bool answered)
{
    if (answered) {
        m_unanswered = 0;
        m_outSaid = false;
        if (std::exchange(m_slow, false))
            m_collector.setSlow(false);
        emit problem(QStringLiteral("the adapter was out of step: minihost waited until it answered \"%1\", "
                                    "then sent \"%2\"")
                         .arg(m_syncLine, m_after));
        return;
    }
    if (m_slow) {
        m_collector.setSlow(true);
        return;
    }
    if (m_syncOverran) {
        if (!std::exchange(m_outSaid, true))
            emit problem(QStringLiteral("the adapter was out of step and did not answer \"%1\" in time: \"%2\" "
                                        "goes out, and nothing counts as its reply until \"%1\" comes back")
                             .arg(m_syncLine, m_after));
        return;
    }
    if (!std::exchange(m_outSaid, true))
        emit problem(QStringLiteral("the adapter is out of step and did not answer \"%1\" in time: minihost sends "
                                    "the profile's \"sync\" line again, with the next counter, before \"%2\"")
                         .arg(m_syncLine, m_after));
    if (++m_unanswered < MaxUnanswered) {
        m_resync = true;
        return;
    }
    takeSlowerPath();
}

void SerialAdapter::takeSlowerPath()
{
    m_unanswered = 0;
    m_slow = true;
    m_slowCommands = 0;
    m_collector.setSlow(true);
    if (std::exchange(m_slowSaid, true))
        return;
    emit problem(QStringLiteral("the adapter does not answer the profile's \"sync\" line (\"%1\" got no %2 in "
                                "time, %3 times in a row): choose for \"sync\" a line it answers with its prompt. "
                                "Meanwhile minihost takes a slower path: before each command it waits for %4 ms of "
                                "quiet after a prompt, and tries the sync line before every %5th command")
                     .arg(m_syncLine, m_collector.echoes() ? QStringLiteral("echo") : QStringLiteral("prompt"))
                     .arg(MaxUnanswered)
                     .arg(profile().ending.timeoutMs)
                     .arg(SlowSyncEvery));
}

QString SerialAdapter::named() const
{
    return m_greeting ? QStringLiteral("the opening line") : Quoting::quoted(m_command);
}

// Maps how the collector ended the reply to an Outcome and says what went wrong. Ends that leave
// m_overrunSaid alone do not show that the adapter went quiet, so a further overrun stays
// unreported.
void SerialAdapter::replied(const QString &text, ReplyCollector::End end)
{
    Outcome outcome = Outcome::Complete;
    switch (end) {
    case ReplyCollector::End::Prompt:
    case ReplyCollector::End::Quiet:
        m_overrunSaid = false;
        break;
    case ReplyCollector::End::Silence:
        m_overrunSaid = false;
        outcome = Outcome::TimedOut;
        if (m_greeting)
            emit problem(QStringLiteral("the adapter did not answer the opening line with its prompt"));
        else
            emit problem(QStringLiteral("no complete reply to %1: nothing came for %2 ms")
                             .arg(named())
                             .arg(profile().ending.timeoutMs));
        break;
    case ReplyCollector::End::NoEcho:
        m_overrunSaid = false;
        outcome = Outcome::TimedOut;
        if (m_greeting)
            emit problem(QStringLiteral("the adapter did not answer the opening line with its prompt"));
        else
            emit problem(QStringLiteral("no reply to %1: its echo never came, and the profile's \"echo\" is true")
                             .arg(named()));
        break;
    case ReplyCollector::End::OutOfStep:
        outcome = Outcome::TimedOut;
        emit problem(QStringLiteral("the reply to %1 was cut short: the adapter is out of step (it sent the "
                                    "echo again, restarted, or has not answered an earlier sync line)")
                         .arg(named()));
        break;
    // Silent here, because the overrun handler has the message about the limits.
    case ReplyCollector::End::Limit:
        outcome = Outcome::TimedOut;
        break;
    // Silent as well: lose() gives the reason itself, and close() is no failure.
    case ReplyCollector::End::LineLost:
        outcome = Outcome::Lost;
        break;
    }
    // The text is passed on whatever the outcome, so what came of a broken reply is not dropped.
    answered(text, outcome);
}

void SerialAdapter::portError(QSerialPort::SerialPortError error)
{
    // Errors while opening are open()'s to report.
    if (error == QSerialPort::NoError || !m_port.isOpen())
        return;
    // Only the look at what the port holds, which does not wait, times out.
    if (error == QSerialPort::TimeoutError) {
        m_port.clearError();
        return;
    }
    if (error == QSerialPort::ResourceError) {
        lose(QStringLiteral("the device went away"));
        return;
    }
    // A pseudo-terminal whose far end has closed reports a read error, with
    // whatever errno was left over; a hang-up is what it is.
    if (error == QSerialPort::ReadError) {
        pollfd line{int(m_port.handle()), POLLIN, 0};
        // POLLHUP and POLLERR are reported without being asked for, so a hang-up shows even though
        // only POLLIN is requested.
        if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR))) {
            lose(QStringLiteral("the adapter hung up"));
            return;
        }
    }
    // Any other error leaves the line open. The text is taken before clearError(), which resets
    // it.
    emit problem(QStringLiteral("the line %1: %2").arg(m_device, m_port.errorString()));
    m_port.clearError();
}

void SerialAdapter::lose(const QString &why)
{
    m_lost = why;
    m_port.close();
    releaseLink();
    // The reply outstanding, as far as it came.
    m_collector.lineLost();
    m_syncing = false;
    dropQueue();
    showMark(LineLostMark);
    emit problem(QStringLiteral("the line %1 is lost: %2").arg(m_device, why));
    emit statusChanged();
    emit lineLost();
}

void SerialAdapter::close()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    releaseLink();
    m_collector.lineLost();
    m_syncing = false;
    dropQueue();
}

// Runs an event loop while it waits, so the port is still read and replies still arrive. A wait of
// 0 returns at once.
void SerialAdapter::letTimePass(qint64 ms)
{
    // A timer takes an int of milliseconds: a longer wait is several.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        // Rounded up: 400,000 ns left gives 1 ms. Rounded down it would be 0, and the loop would
        // spin until the deadline.
        const qint64 left = (deadline.remainingTimeNSecs() + 999999) / 1000000;
        QEventLoop loop;
        QTimer::singleShot(int(qMin<qint64>(left, std::numeric_limits<int>::max())), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

QString SerialAdapter::lineText() const
{
    if (!m_lost.isEmpty())
        return QStringLiteral("Line %1 lost: %2").arg(m_device, m_lost);
    if (!m_port.isOpen())
        return QStringLiteral("Line %1 closed").arg(m_device);
    return QStringLiteral("Line %1, %2 baud %3").arg(m_device).arg(m_baud).arg(m_settings.text());
}

QString SerialAdapter::describe() const
{
    const QStringList sent = m_port.isOpen() ? setUpSent() : QStringList();
    return sent.isEmpty() ? QString() : QStringLiteral("Sent: ") + sent.join(QStringLiteral(", "));
}

QString SerialAdapter::chosenMark() const
{
    return QString::fromLatin1(LineChosenMark).arg(m_device).arg(m_baud).arg(m_settings.text());
}
