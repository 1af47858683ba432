#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <QByteArray>
#include <QString>

// A log or a recording being written: never through a link, each write
// whole or not at all, and a failure named by its reason.
class OutputFile
{
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // Opens fileName to append to it, or to write it anew (truncated only
    // once it is known to be a regular file of its own name); false, with
    // *error naming it as what, otherwise.
    bool open(const QString &fileName, bool append, const QString &what, QString *error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Writes bytes, again after a short write, until all are written or a
    // write fails; then the file is cut back to what it held before, so that
    // it ends where a write ended, and closed: false with *why, the
    // system's reason ("No space left on device", "File too large").
    bool write(const QByteArray &bytes, QString *why);

private:
    int m_fd = -1;
    // Where the last whole write ended.
    qint64 m_end = 0;
};

#endif
