#ifndef TOLLVANEPLUGIN_H
#define TOLLVANEPLUGIN_H

#include <QObject>
#include <QString>
#include <QtPlugin>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
QT_END_NAMESPACE

// The interface through which Tollvane drives a plug-in. The host reaches a
// plug-in through this class's virtual table, its meta-object and the
// identifier below, so all three must stay exactly as the host declares them:
// the order of the operations, signals and slots is part of the interface.
class TollvanePlugin : public QObject
{
    Q_OBJECT

public:
    TollvanePlugin() : QObject(nullptr) {}

    virtual QString name() const = 0;
    virtual QString version() const = 0;
    virtual int api() const = 0;
    // The host's console stays the host's: a plug-in reads the adapter's
    // replies out of it and may move its cursor and selection, but never
    // edits its text or deletes it.
    virtual void setBuffer(QPlainTextEdit *) = 0;

signals:
    // One adapter command, without a line terminator.
    void sendText(QString);
    void setFormat(int);
    void setMode(int);
    void setSupply(bool);
    void setPullup(bool);

public slots:
    virtual void toggled(bool checked) = 0;
    // New output has arrived in the console lent by setBuffer().
    virtual void dataReady() = 0;
};

#define TollvanePlugin_iid "org.tollvane.Tollvane.TollvanePlugin/1.0"

Q_DECLARE_INTERFACE(TollvanePlugin, TollvanePlugin_iid)

#endif
