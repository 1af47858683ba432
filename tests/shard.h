#ifndef SHARD_H
#define SHARD_H

// A long suite runs as several CTest tests side by side, each taking its
// turn of the rows: HMC5843_TEST_SHARD=K/N runs the rows whose number, in
// the order QtTest runs them, leaves K over when divided by N. Called from
// init(), which QtTest calls once for each row; every row runs in one shard.
// Without the variable every row runs.

#include <QByteArray>
#include <QtGlobal>

inline bool inThisShard()
{
    static int row = 0;
    static const QByteArray shard = qgetenv("HMC5843_TEST_SHARD");
    const int slash = shard.indexOf('/');
    const int count = slash > 0 ? shard.mid(slash + 1).toInt() : 0;
    const int mine = slash > 0 ? shard.left(slash).toInt() : 0;
    return count <= 1 || row++ % count == mine;
}

#endif
