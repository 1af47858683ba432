#ifndef SESSIONRECORDER_H
#define SESSIONRECORDER_H

#include "outputfile.h"
#include "recording.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class Adapter;
class SerialAdapter;

// The session on a serial line both ways, with the time of every piece, in
// the text format simadapter --replay plays (files/recording.h), so that a
// fault seen on real hardware can be sent and played again without it. Each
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
    // Records what goes over the adapter's line, while it lives; false for
    // an adapter without one, the simulation.
    bool attach(Adapter *adapter);

signals:
    // The file could not be written: the recording has stopped.
    void problem(const QString &message);

private:
    void wrote(const QByteArray &bytes);
    void received(const QByteArray &bytes, bool replyAwaited);
    void piece(Recording::Who who, const QByteArray &bytes);
    void lost();
    void remark(const QString &text);
    void write(const QByteArray &bytes);

    OutputFile m_file;
    QString m_name;
    QElapsedTimer m_clock;
    // The line attached last, named in each recording.
    QPointer<SerialAdapter> m_line;
};

#endif
