// Fuzzes the recording reader simadapter --replay trusts. Input: a
// recording, as a file holds it.
//
// Aborts when a recording it reads, written again as minihost writes one,
// does not read back the same (every piece's time, who and bytes, and no
// line cut short), or when one it refuses is not refused with a line of the
// input: "the recording NAME, line N: " and a reason, N at most the lines
// there are.

#include "recording.h"

#include <QBuffer>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_recording: %s %s\n", what, qPrintable(detail));
    std::abort();
}

bool read(const QByteArray &text, QList<Recording::Piece> *pieces, QString *error, int *cutLine)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return Recording::read(buffer, QStringLiteral("fuzz"), pieces, error, cutLine);
}

bool same(const Recording::Piece &a, const Recording::Piece &b)
{
    return a.us == b.us && a.who == b.who && a.bytes == b.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QList<Recording::Piece> pieces;
    QString error;
    int cutLine = 0;
    if (!read(input, &pieces, &error, &cutLine)) {
        const QString prefix = QStringLiteral("the recording fuzz, line ");
        const int number = error.mid(prefix.size()).section(QLatin1Char(':'), 0, 0).toInt();
        if (!error.startsWith(prefix) || number < 1 || number > input.count('\n') + 1
            || !error.contains(QStringLiteral(": ")))
            fail("refused without its line:", error);
        return 0;
    }
    QByteArray again = QByteArray(Recording::Header) + '\n';
    for (const Recording::Piece &piece : std::as_const(pieces))
        again += Recording::line(piece);
    QList<Recording::Piece> back;
    int cutAgain = 0;
    if (!read(again, &back, &error, &cutAgain))
        fail("written again, it is refused:", error);
    if (cutAgain != 0)
        fail("written again, its last line is cut");
    if (back.size() != pieces.size())
        fail("written again, it reads back another number of pieces");
    for (int i = 0; i < back.size(); ++i) {
        if (!same(back.at(i), pieces.at(i)))
            fail("written again, a piece reads back otherwise:", QString::fromLatin1(Recording::line(pieces.at(i))));
    }
    return 0;
}
