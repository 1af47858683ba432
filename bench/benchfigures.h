#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

// What the cases make of their samples, and a process's memory.

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <vector>

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The mean of the middle half: a stray slow sample, or a fast one, moves it
// no more than the median, and it uses half the samples rather than one.
inline double trimmedMean(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t from = values.size() / 4;
    const size_t to = values.size() - from;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += values[i];
    return sum / double(to - from);
}

// A field of /proc/PID/status in KiB, such as "VmRSS" or "VmHWM"; -1 when
// it cannot be read.
inline long statusKiB(const QString &pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

#endif
