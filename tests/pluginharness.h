#ifndef PLUGINHARNESS_H
#define PLUGINHARNESS_H

// What the host-side tests share: the plug-in loaded by its path, its debug
// lines, and its dialog found the way a host would find it.

#include "tollvaneplugin.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPluginLoader>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

struct DebugLog
{
    static QStringList &lines()
    {
        static QStringList log;
        return log;
    }

    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg)
            lines().append(message);
    }

    DebugLog() { previous = qInstallMessageHandler(handler); lines().clear(); }
    ~DebugLog() { qInstallMessageHandler(previous); }

    QtMessageHandler previous;
};

inline TollvanePlugin *loadPlugin()
{
    static QPluginLoader loader(QStringLiteral(HMC5843_PLUGIN_PATH));
    return qobject_cast<TollvanePlugin *>(loader.instance());
}

// The plug-in's dialog is a top-level window named "ControlDialog".
inline QList<QDialog *> controlDialogs()
{
    QList<QDialog *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ControlDialog"))
            found.append(qobject_cast<QDialog *>(w));
    }
    return found;
}

inline QDialog *controlDialog()
{
    const QList<QDialog *> found = controlDialogs();
    return found.size() == 1 ? found.first() : nullptr;
}

// The console's font, asked for by name: what the "Monospace" alias stands
// for changes with the fonts a machine has, and some of those Qt does not
// take for fixed pitch.
inline QFont consoleFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// A console as a host has it, shown, at a fixed size and in a fixed-pitch
// font: where a line ends and what lies above a column depend on both.
inline QPlainTextEdit *newConsole()
{
    auto *console = new QPlainTextEdit;
    console->setFont(consoleFont());
    console->setFixedSize(800, 600);
    console->show();
    return console;
}

// Empty when the console's font is fixed pitch; else says which font Qt gave.
inline QString consoleFontProblem()
{
    QPlainTextEdit console;
    console.setFont(consoleFont());
    const QFontInfo info(console.font());
    if (info.fixedPitch())
        return QString();
    return QStringLiteral("the console's font is \"%1\", which is not fixed pitch "
                          "(install fonts-dejavu-core)").arg(info.family());
}

// The plug-in switched on, with a console lent: where the parser's tests
// start. A test class derives from it beside QObject.
class SwitchedOnPlugin
{
protected:
    bool switchOn()
    {
        plugin = loadPlugin();
        if (!plugin)
            return false;
        console = newConsole();
        plugin->setBuffer(console);
        plugin->toggled(true);
        dialog = controlDialog();
        DebugLog::lines().clear();
        return dialog;
    }

    void tearDown()
    {
        delete plugin;
        delete console;
    }

    QPointer<TollvanePlugin> plugin;
    QPointer<QPlainTextEdit> console;
    QPointer<QDialog> dialog;
};

// The X, Y and Z fields as the dialog shows them.
inline QStringList readings(QDialog *dialog)
{
    QStringList shown;
    for (const char *name : {"txtX", "txtY", "txtZ"})
        shown << dialog->findChild<QLineEdit *>(name)->text();
    return shown;
}

struct Box
{
    QString title;
    QString text;
    int buttons;
};

// Closes message boxes while it lives, recording each. A box is recorded when
// it first shows and accepted a tick later, so that what onFirst schedules
// runs inside the first box's event loop, and a box opened there is closed in
// turn.
class BoxCloser
{
public:
    explicit BoxCloser(std::function<void()> onFirst = {}) : onFirst(std::move(onFirst))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start(5);
    }

    QList<Box> boxes;

private:
    void tick()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->property("seen").toBool()) {
            box->accept();
            return;
        }
        box->setProperty("seen", true);
        boxes.append({box->windowTitle(), box->text(), int(box->standardButtons())});
        if (onFirst && boxes.size() == 1)
            onFirst();
    }

    QTimer timer;
    std::function<void()> onFirst;
};

// Records every request the plug-in makes of the host, in order, until the
// context object is deleted.
inline void recordRequests(TollvanePlugin *plugin, QStringList *log, QObject *context)
{
    QObject::connect(plugin, &TollvanePlugin::sendText, context,
                     [log](const QString &text) { log->append("sendText(" + text + ")"); });
    QObject::connect(plugin, &TollvanePlugin::setFormat, context,
                     [log](int format) { log->append(QString("setFormat(%1)").arg(format)); });
    QObject::connect(plugin, &TollvanePlugin::setMode, context,
                     [log](int mode) { log->append(QString("setMode(%1)").arg(mode)); });
    QObject::connect(plugin, &TollvanePlugin::setSupply, context,
                     [log](bool on) { log->append(QString("setSupply(%1)").arg(on ? "true" : "false")); });
    QObject::connect(plugin, &TollvanePlugin::setPullup, context,
                     [log](bool on) { log->append(QString("setPullup(%1)").arg(on ? "true" : "false")); });
}

#endif
