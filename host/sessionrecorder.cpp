#include "sessionrecorder.h"
#include "adapter.h"

#include <QDateTime>

SessionRecorder::SessionRecorder(QObject *parent) : QObject(parent) {}

bool SessionRecorder::open(const QString &fileName, QString *error)
{
    close();
    if (!m_file.open(fileName, false, QStringLiteral("recording"), error))
        return false;
    m_name = fileName;
    m_lastUs = 0;
    for (auto it = m_zeroUs.begin(); it != m_zeroUs.end(); ++it)
        it.value() = it.key()->clockUs();
    write(QByteArray(Recording::Header) + '\n');
    remark(QStringLiteral("begun %1").arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
    if (m_adapter)
        name(m_adapter);
    return true;
}

void SessionRecorder::close()
{
    m_file.close();
}

void SessionRecorder::attach(Adapter *adapter)
{
    if (m_zeroUs.contains(adapter))
        return;
    // An adapter that comes in mid-recording goes on from the last piece's time.
    m_zeroUs.insert(adapter, adapter->clockUs() - m_lastUs);
    // Its address may be another adapter's later.
    connect(adapter, &QObject::destroyed, this, [this, adapter] { m_zeroUs.remove(adapter); });
    connect(adapter, &Adapter::wrote, this,
            [this, adapter](const QByteArray &bytes) { piece(adapter, Recording::Who::Host, bytes); });
    connect(adapter, &Adapter::received, this, [this, adapter](const QByteArray &bytes, bool replyAwaited) {
        piece(adapter, replyAwaited ? Recording::Who::Reply : Recording::Who::Unasked, bytes);
    });
    connect(adapter, &Adapter::lineLost, this, [this] { remark(QStringLiteral("the line was lost")); });
    m_adapter = adapter;
    name(adapter);
}

void SessionRecorder::piece(const Adapter *adapter, Recording::Who who, const QByteArray &bytes)
{
    if (!isOpen())
        return;
    m_lastUs = qMax(m_lastUs, adapter->clockUs() - m_zeroUs.value(adapter));
    for (qsizetype at = 0; at < bytes.size() && isOpen(); at += Recording::MaxPieceBytes)
        write(Recording::line({m_lastUs, who, bytes.mid(at, Recording::MaxPieceBytes)}));
}

void SessionRecorder::name(const Adapter *adapter)
{
    remark(adapter->device().isEmpty() ? QStringLiteral("the simulation, in-process")
                                       : QStringLiteral("the line %1").arg(adapter->device()));
}

void SessionRecorder::remark(const QString &text)
{
    if (isOpen())
        write("# " + text.toUtf8() + '\n');
}

void SessionRecorder::write(const QByteArray &bytes)
{
    QString why;
    if (!isOpen() || m_file.write(bytes, &why))
        return;
    emit problem(QStringLiteral("the recording %1 cannot be written (%2): recording stopped").arg(m_name, why));
}
