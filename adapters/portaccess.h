#ifndef PORTACCESS_H
#define PORTACCESS_H

#include <QString>

// Who holds a serial device, and who may open it, in words for the user.
// Serial tools lock a device in one of two ways: a lock file LCK..NAME in
// the system's lock folder, as Qt's serial port makes (with the holder's
// PID and program), or flock() on the open device, as picocom does.
namespace PortAccess {

// "minihost (PID 1234)" for the holder of the lock file of the port named
// portName (QSerialPort's name, such as "ttyUSB0" or "pts/3"); empty when
// there is no lock file, or its holder has ended.
QString lockFileHolder(const QString &portName);
// Takes flock()'s exclusive lock on an open device, without waiting; false
// when another open file holds it.
bool lockDevice(int fd);
// The holder of the flock() lock on device, from the kernel's list of locks;
// empty when it cannot be told.
QString deviceLockHolder(const QString &device);
// Why the user may not open device: who it belongs to and who may open it,
// read from the device itself.
QString whoMayOpen(const QString &device);

} // namespace PortAccess

#endif
