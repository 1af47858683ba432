// A plug-in that is not ours, for the host's loader to refuse: built once
// for another interface, once claiming ours without implementing it.
#include <QObject>
#include <QtPlugin>
#include "tollvaneplugin.h"

class StrayPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID STRAY_IID)
};

#include "strayplugin.moc"
