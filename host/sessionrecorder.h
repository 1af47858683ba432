#ifndef SESSIONRECORDER_H
#define SESSIONRECORDER_H

#include "outputfile.h"
#include "recording.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class Adapter;

// The session with the adapter both ways, with the time of every piece, in
// the text format simadapter --replay plays (files/recording.h), so that a
// fault seen on real hardware can be sent and played again without it. The
// simulation's pieces are the bytes simadapter would carry for them. Each
// piece is written out as it comes, a whole line at a time: a write that
// fails leaves the file ending in a whole line.
class SessionRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SessionRecorder(QObject *parent = nullptr);

    // Writes the file anew, a new one or a regular file, never through a
    // link; false, with *error naming it, for anything else.
    bool open(const QString &fileName, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_name; }
    // Records what goes between minihost and the adapter, while it lives;
    // once only, however often it is attached.
    void attach(Adapter *adapter);

signals:
    // The file could not be written: the recording has stopped.
    void problem(const QString &message);

private:
    void piece(const Adapter *adapter, Recording::Who who, const QByteArray &bytes);
    void name(const Adapter *adapter);
    void remark(const QString &text);
    void write(const QByteArray &bytes);

    OutputFile m_file;
    QString m_name;
    // Each adapter's pieces go by its own clock, the simulation's by the
    // simulated one: its reading when the recording's time stood at 0.
    QHash<const Adapter *, qint64> m_zeroUs;
    // No piece goes before the one above it.
    qint64 m_lastUs = 0;
    // The adapter attached last, named in each recording.
    QPointer<Adapter> m_adapter;
};

#endif
