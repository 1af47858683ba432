#ifndef HMC5843_H
#define HMC5843_H

#include "tollvaneplugin.h"

class ControlDialog;

// Drives an HMC5843 magnetometer on the adapter's two-wire bus. Every bus
// operation is command text handed to the host through sendText(); the reply
// is read back out of the host's console when the host calls dataReady().
class Q_DECL_EXPORT HMC5843 : public TollvanePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TollvanePlugin_iid)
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

    QPlainTextEdit *consoleBuffer = nullptr;
    ControlDialog *dialog = nullptr;
    bool testPending = false;
    bool awaitingReply = false;
};

#endif
