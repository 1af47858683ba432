#ifndef LINEDECODER_H
#define LINEDECODER_H

#include <QByteArray>
#include <QString>

// Bytes from a serial line as console text. What comes over a line is a
// device's output and can be anything, so only printable ASCII is shown as
// it is; every other byte (NUL, escapes, tabs, 0xFF, and the backslash
// itself) is shown as \xHH. Nothing is dropped and nothing acts on the
// console. A line that runs past MaxLine characters is broken, the break
// marked with CutMark.
//
// Adapters end their lines in every common way: CR, LF, CR LF, LF CR and
// CR CR LF are each one line end, the longest taken from the left, so that
// CR LF CR LF and LF CR LF CR are two (a blank line the adapter meant).
class LineDecoder
{
public:
    static constexpr int MaxLine = 4096;
    static constexpr char16_t CutMark = u'\u21B5';

    // The text for the next bytes of the stream; chunks may split the
    // stream anywhere, within a line end included.
    QString decode(const QByteArray &bytes);
    // How many lines have been broken so far.
    int cuts() const { return m_cuts; }

private:
    void endLine(QString *text);

    // What of a line end has come so far, when it may go on.
    enum class End { None, Cr, CrCr, Lf };
    End m_end = End::None;
    int m_column = 0;
    int m_cuts = 0;
};

#endif
