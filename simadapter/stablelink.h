#ifndef STABLELINK_H
#define STABLELINK_H

#include <QByteArray>
#include <QString>

// A symbolic link at a name of the user's choosing that points at the
// terminal being served, so that a host can be given a name that outlives a
// restart, as /dev/serial/by-id/ gives one to a real adapter.
class StableLink
{
public:
    enum Result { Made, Refused, Failed };

    StableLink() = default;
    StableLink(const StableLink &) = delete;
    StableLink &operator=(const StableLink &) = delete;
    // Removes the link, unless another simadapter has put its own there.
    ~StableLink();

    // Points path at target, replacing a link there but nothing else: made
    // beside it under another name and renamed over it, so that whoever
    // opens path meanwhile finds the old link or the new one. Refused
    // leaves path as it was; *why says why it was not made.
    Result make(const QByteArray &path, const QByteArray &target, QString *why);

private:
    QByteArray m_path;
    QByteArray m_target;
};

#endif
