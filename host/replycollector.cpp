#include "replycollector.h"

ReplyCollector::ReplyCollector(const Ending &ending, QObject *parent)
    : QObject(parent), m_ending(ending)
{
    m_quiet.setSingleShot(true);
    m_timeout.setSingleShot(true);
    m_drain.setSingleShot(true);
    connect(&m_drain, &QTimer::timeout, this, &ReplyCollector::settled);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        if (m_awaiting)
            finishReply();
        else
            handOnOutput(true);
    });
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        emit timedOut();
        finishReply();
        m_drain.start(m_ending.timeoutMs);
    });
}

void ReplyCollector::expectReply()
{
    m_drain.stop();
    // What came before the command is the adapter's own output.
    handOnOutput(true);
    m_awaiting = true;
    m_timeout.start(m_ending.timeoutMs);
    if (m_ending.quietMs > 0)
        m_quiet.start(m_ending.quietMs);
}

void ReplyCollector::feed(const QByteArray &bytes)
{
    const int cuts = m_decoder.cuts();
    m_text += m_decoder.decode(bytes);
    if (m_decoder.cuts() != cuts)
        emit lineCut();

    if (m_awaiting) {
        if (promptAt() >= 0)
            finishReply();
        else if (m_ending.quietMs > 0)
            m_quiet.start(m_ending.quietMs);
        return;
    }
    handOnOutput(false);
    // A prompt on its own, the answer to nothing, is kept for the next reply.
    const bool prompted = promptAt() == 0;
    if (prompted) {
        m_prompt += m_text;
        m_text.clear();
        m_quiet.stop();
    } else if (!m_text.isEmpty()) {
        m_quiet.start(qMax(m_ending.quietMs, 100));
    }
    // The late reply is over at its prompt, or once the line has been quiet.
    if (m_drain.isActive()) {
        if (prompted) {
            m_drain.stop();
            emit settled();
        } else {
            m_drain.start(m_ending.quietMs > 0 ? m_ending.quietMs : m_ending.timeoutMs);
        }
    }
}

void ReplyCollector::lineLost()
{
    m_drain.stop();
    if (m_awaiting)
        finishReply();
    handOnOutput(true);
    // The last prompt, which no command will follow now.
    if (!m_prompt.isEmpty()) {
        emit output(m_prompt);
        m_prompt.clear();
    }
}

int ReplyCollector::promptAt() const
{
    if (m_ending.prompt.pattern().isEmpty())
        return -1;
    const int lastLine = m_text.lastIndexOf(QLatin1Char('\n')) + 1;
    return m_ending.prompt.match(QStringView(m_text).mid(lastLine)).hasMatch() ? lastLine : -1;
}

void ReplyCollector::finishReply()
{
    m_awaiting = false;
    m_quiet.stop();
    m_timeout.stop();
    QString prompt;
    const int promptStart = promptAt();
    if (promptStart >= 0) {
        prompt = m_text.mid(promptStart);
        // The line break before the prompt goes with the prompt.
        m_text.truncate(qMax(promptStart - 1, 0));
    } else if (m_text.endsWith(QLatin1Char('\n'))) {
        // Whole lines, as the console shows them.
        m_text.chop(1);
    }
    const QString text = m_prompt + m_text;
    m_prompt = prompt;
    m_text.clear();
    emit reply(text);
}

// Hands on the whole lines received, and with partialToo what has come of
// the line after them.
void ReplyCollector::handOnOutput(bool partialToo)
{
    QString text;
    if (partialToo && !m_text.isEmpty()) {
        // Whole lines have been handed on as they came: this is one part line.
        text = m_text;
        m_text.clear();
    } else {
        const int lineEnd = m_text.lastIndexOf(QLatin1Char('\n'));
        if (lineEnd < 0)
            return;
        text = m_text.left(lineEnd);
        m_text.remove(0, lineEnd + 1);
    }
    m_quiet.stop();
    text.prepend(m_prompt);
    m_prompt.clear();
    emit output(text);
}
