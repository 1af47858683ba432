#ifndef SIMULATIONOPTIONS_H
#define SIMULATIONOPTIONS_H

#include <QCommandLineOption>
#include <QList>
#include <QString>

class BusAdapter;

// The options that shape the simulation, for every program that runs it:
// --field X,Y,Z and --no-chip, by those names.
QList<QCommandLineOption> simulationOptions();

// Applies them, the field given as its option's value when it was given.
// A field that is not three finite numbers changes nothing and leaves
// *refusal saying why, in the same words for every program.
bool applySimulationOptions(BusAdapter &adapter, const QString *field, bool noChip, QString *refusal);

#endif
