/*
 * Declares the command line options that shape the simulation and applies their values to an
 * adapter; the field is checked in full before either setting is touched, so a refusal leaves both
 * as they were.
 */
#include "simulationoptions.h"
#include "busadapter.h"
#include "quoting.h"

#include <QStringList>

QList<QCommandLineOption> simulationOptions()
{
    return {{QStringLiteral("field"),
             QStringLiteral("A fixed magnetic field in gauss, e.g. 0.46,0,-0.32; without it the field "
                            "turns once a minute. Beyond the gain's range (1 gauss by default) an "
                            "axis reads the chip's overflow code."),
             QStringLiteral("X,Y,Z")},
            {QStringLiteral("no-chip"),
             QStringLiteral("Take the chip off the adapter's bus, as if unplugged: nothing "
                            "acknowledges, and the adapter reads the idle bus.")}};
}

bool applySimulationOptions(BusAdapter &adapter, const QString *field, bool noChip, QString *refusal)
{
    // Null means the option was not given; an empty value counts as given, splits into one part
    // and is refused.
    if (field) {
        const QStringList parts = field->split(QLatin1Char(','));
        bool ok = parts.size() == 3;
        double gauss[3] = {};
        for (int i = 0; ok && i < 3; ++i) {
            gauss[i] = parts[i].trimmed().toDouble(&ok);
            ok = ok && qIsFinite(gauss[i]);
        }
        if (!ok) {
            *refusal = QStringLiteral("--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), "
                                      "not %1")
                           .arg(Quoting::quoted(*field));
            return false;
        }
        adapter.chip().setField(gauss[0], gauss[1], gauss[2]);
    }
    adapter.setChipOnBus(!noChip);
    return true;
}
