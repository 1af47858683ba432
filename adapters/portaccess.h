#ifndef PORTACCESS_H
#define PORTACCESS_H

#include <QString>
#include <QStringList>

// Who holds a serial device, and who may open it, in words for the user.
// Serial tools lock a device in one of two ways: a lock file LCK..NAME in
// the system's lock folder (with the holder's PID, and perhaps its program
// and machine), or flock() on the open device, as picocom does; some, as
// minicom, take no lock at all and are seen only by the device they hold.
namespace PortAccess {

// What the lock files for one name say.
struct Locks
{
    // "minicom (PID 1234)", or "minicom (PID 1234 on bench2)" for a lock
    // from another machine; empty when no lock file is held.
    QString holder;
    // Why a lock left by an ended process could not be taken over.
    QString stuck;
    // Each lock file removed because its process had ended, in words.
    QStringList takenOver;
};

// The name of a device's or a link's lock file: "ttyUSB0", "pts_3".
QString lockName(const QString &name);
// Reads the lock files LCK..name in the lock folders. A lock file whose
// process is alive is held, whatever its age; so is one from another
// machine. One of this machine whose process has ended is removed.
Locks checkLockFiles(const QString &name);
// Removes the lock files LCK..name that hold this process's PID: those a
// failed open left behind.
void removeOwnLockFiles(const QString &name);
// Writes LCK..name in Qt's form, in the folder where the lock file of
// device is; false, with *error saying why, when it cannot.
bool writeLockFile(const QString &name, const QString &deviceName, QString *path, QString *error);
// "minicom (PID 1234)" for another process, among those the user may see,
// that has device open; empty when there is none.
QString openedBy(const QString &device);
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
