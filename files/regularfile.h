#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QString>

namespace RegularFile {

// Opens fileName with flags (open(2)'s, O_RDONLY, or O_WRONLY with O_CREAT
// and perhaps O_APPEND), refusing anything but a regular file (or a new
// one, when creating) by name: a FIFO or a device would block or never
// end. A file written is never written through a symbolic link: another
// user may have planted one in a folder all may write to. Nothing is
// truncated here. what names the file in the message. The descriptor, or
// -1 with *error.
int open(const QString &fileName, int flags, const QString &what, QString *error);

} // namespace RegularFile

#endif
