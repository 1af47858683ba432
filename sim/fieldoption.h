#ifndef FIELDOPTION_H
#define FIELDOPTION_H

#include <QString>

class Hmc5843Chip;

// The value of a program's --field option, "X,Y,Z" in gauss, held still at
// the chip. Anything but three finite numbers changes nothing and leaves
// *refusal saying why, in the same words for every program that takes it.
bool setFieldOption(Hmc5843Chip &chip, const QString &value, QString *refusal);

#endif
