#ifndef SESSIONLOG_H
#define SESSIONLOG_H

#include "outputfile.h"

#include <QObject>

class Adapter;

// The session as the console shows it, for a user to read back or send:
// every command as it goes out, under ">", and everything the adapter sent,
// under "<", each line after the time it began (ISO 8601, to the
// millisecond). The file is appended to, and each piece is written out as
// it comes, so that nothing is lost when minihost is killed. The time
// stamps are the log's alone: the console the plug-ins read never sees
// them.
class SessionLog : public QObject
{
    Q_OBJECT

public:
    explicit SessionLog(QObject *parent = nullptr);
    ~SessionLog() override;

    // Appends to the file, a new one or a regular file, never through a
    // link; false, with *error naming it, for anything else.
    bool open(const QString &fileName, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_name; }
    // Logs what the adapter is sent and sends, while it lives; once only,
    // however often it is attached.
    void attach(Adapter *adapter);

signals:
    // The file could not be written: the log has stopped.
    void problem(const QString &message);

private:
    void command(const QString &line);
    void text(const QString &text);
    void write(const QByteArray &bytes);

    OutputFile m_file;
    QString m_name;
    // Whether the next text begins a line of the log.
    bool m_atLineStart = true;
};

#endif
