#ifndef LINEDECODER_H
#define LINEDECODER_H

#include <QByteArray>
#include <QString>

// Bytes from a serial line as console text. What comes over a line is a
// device's output and can be anything, so only printable ASCII is shown as
// it is; CR LF, a lone CR and LF each end a line; every other byte (NUL,
// escapes, tabs, 0xFF, and the backslash itself) is shown as \xHH. Nothing
// is dropped and nothing acts on the console. A line that runs past
// MaxLine characters is broken, the break marked with CutMark.
class LineDecoder
{
public:
    static constexpr int MaxLine = 4096;
    static constexpr char16_t CutMark = u'\u21B5';

    // The text for the next bytes of the stream; chunks may split the
    // stream anywhere, CR LF included.
    QString decode(const QByteArray &bytes);
    // How many lines have been broken so far.
    int cuts() const { return m_cuts; }

private:
    bool m_afterCr = false;
    int m_column = 0;
    int m_cuts = 0;
};

#endif
