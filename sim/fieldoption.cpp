/*
 * Parses a field given as "X,Y,Z" and hands it to the chip only once all three parts have passed
 * as numbers.
 */
#include "fieldoption.h"
#include "hmc5843chip.h"

#include <QStringList>

bool setFieldOption(Hmc5843Chip &chip, const QString &value, QString *refusal)
{
    const QStringList parts = value.split(QLatin1Char(','));
    bool ok = parts.size() == 3;
    double gauss[3] = {};
    for (int i = 0; ok && i < 3; ++i) {
        gauss[i] = parts[i].trimmed().toDouble(&ok);
        ok = ok && qIsFinite(gauss[i]);
    }
    if (!ok) {
        *refusal = QStringLiteral("--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), not \"%1\"")
                       .arg(value);
        return false;
    }
    chip.setField(gauss[0], gauss[1], gauss[2]);
    return true;
}
