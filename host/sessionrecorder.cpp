#include "sessionrecorder.h"
#include "recording.h"
#include "serialadapter.h"

#include <QDateTime>

SessionRecorder::SessionRecorder(QObject *parent) : QObject(parent) {}

bool SessionRecorder::open(const QString &fileName, QString *error)
{
    close();
    if (!m_file.open(fileName, false, QStringLiteral("recording"), error))
        return false;
    m_name = fileName;
    m_clock.start();
    write(QByteArray(Recording::Header) + '\n');
    remark(QStringLiteral("begun %1").arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
    if (m_line)
        remark(QStringLiteral("the line %1").arg(m_line->device()));
    return true;
}

void SessionRecorder::close()
{
    m_file.close();
}

bool SessionRecorder::attach(Adapter *adapter)
{
    auto *line = qobject_cast<SerialAdapter *>(adapter);
    if (!line)
        return false;
    // Once for each adapter, however often it is attached.
    if (!connect(line, &SerialAdapter::wrote, this, &SessionRecorder::wrote, Qt::UniqueConnection))
        return true;
    m_line = line;
    connect(line, &SerialAdapter::received, this, &SessionRecorder::received, Qt::UniqueConnection);
    connect(line, &SerialAdapter::lineLost, this, &SessionRecorder::lost, Qt::UniqueConnection);
    remark(QStringLiteral("the line %1").arg(line->device()));
    return true;
}

void SessionRecorder::wrote(const QByteArray &bytes)
{
    piece(Recording::Who::Host, bytes);
}

void SessionRecorder::received(const QByteArray &bytes, bool replyAwaited)
{
    piece(replyAwaited ? Recording::Who::Reply : Recording::Who::Unasked, bytes);
}

void SessionRecorder::piece(Recording::Who who, const QByteArray &bytes)
{
    if (!isOpen())
        return;
    const qint64 us = m_clock.nsecsElapsed() / 1000;
    for (qsizetype at = 0; at < bytes.size() && isOpen(); at += Recording::MaxPieceBytes)
        write(Recording::line({us, who, bytes.mid(at, Recording::MaxPieceBytes)}));
}

void SessionRecorder::lost()
{
    remark(QStringLiteral("the line was lost"));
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
