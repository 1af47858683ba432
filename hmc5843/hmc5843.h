#ifndef HMC5843_H
#define HMC5843_H

#include "tollvaneplugin.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

class ControlDialog;

// Drives an HMC5843 magnetometer on the adapter's two-wire bus. Every bus
// operation is command text handed to the host through sendText(); the reply
// is read back out of the host's console when the host calls dataReady().
class Q_DECL_EXPORT HMC5843 : public TollvanePlugin
{
    Q_OBJECT
    // The metadata repeats name(), version() and api(), so that a host can
    // list the plug-in without running its code.
    Q_PLUGIN_METADATA(IID TollvanePlugin_iid FILE "hmc5843.json")
    Q_INTERFACES(TollvanePlugin)

public:
    HMC5843();
    ~HMC5843() override;

    QString name() const override;
    QString version() const override;
    int api() const override;
    void setBuffer(QPlainTextEdit *buffer) override;

public slots:
    void toggled(bool checked) override;
    void dataReady() override;
    void read();
    void test();

private:
    void closeDialog();
    void markReplyStart();
    bool selectAnchor(QString *reply);
    void readAxes(QTextCursor cursor, bool chipAnswered);
    void checkRegisters(QTextCursor cursor);

    // The host may delete its console, and the dialog (a top-level window),
    // whenever it likes: both count as gone once it has.
    QPointer<QPlainTextEdit> consoleBuffer;
    QPointer<ControlDialog> dialog;
    bool testPending = false;
    bool awaitingReply = false;
    // Where the console ended when the command went out: only what the
    // adapter wrote after it is the command's reply.
    QTextCursor replyStart;
};

#endif
