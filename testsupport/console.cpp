/*
 * Makes the console widget and checks the font Qt resolves for it.
 */
#include "console.h"

#include <QFontInfo>
#include <QPlainTextEdit>

QPlainTextEdit *newConsole()
{
    // It has no parent, so the caller must delete it.
    auto *console = new QPlainTextEdit;
    console->setFont(consoleFont());
    console->setFixedSize(800, 600);
    console->show();
    return console;
}

QString consoleFontProblem()
{
    // QFontInfo describes the font Qt matched, which may differ from the one requested.
    const QFontInfo info(consoleFont());
    if (info.fixedPitch())
        return QString();
    return QStringLiteral("the console's font is \"%1\", which is not fixed pitch "
                          "(install fonts-dejavu-core)")
        .arg(info.family());
}
