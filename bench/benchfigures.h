#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

// What the cases make of their samples, and a process's memory.

#include <QByteArray>
#include <QFile>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <vector>

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The nearest-rank percentile: the smallest value that at least p of the
// samples do not exceed. Of 100 samples, the 99th percentile leaves out the
// slowest one.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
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

// A line's own time for a command and its reply, at ten bits a byte: the
// command and its CR out, the reply back as it came. The LF after the CR is
// left out: the adapter answers the CR, and the LF crosses while its echo
// already comes back. None on an unpaced line.
inline double lineOwnMs(int commandBytes, int replyBytes, int baud)
{
    return baud > 0 ? (commandBytes + 1 + replyBytes) * 10000.0 / baud : 0;
}

// A line case's verdict: minihost's round trips and the bare client's, each
// over the line's own time for its bytes, taken in turns on the same line in
// the same run, so that the machine's load weighs on both alike. What
// minihost costs is the difference, on the median and on the 99th
// percentile; the slowest of each is only shown.
inline void besideBareClient(benchmark::State &state, const std::vector<double> &hostOverMs,
                             const std::vector<double> &bareOverMs, double lineMs)
{
    state.counters["line_ms"] = lineMs;
    state.counters["commands"] = double(hostOverMs.size());
    state.counters["host_median_ms"] = median(hostOverMs);
    state.counters["host_p99_ms"] = percentile(hostOverMs, 0.99);
    state.counters["host_max_ms"] = maximum(hostOverMs);
    state.counters["bare_median_ms"] = median(bareOverMs);
    state.counters["bare_p99_ms"] = percentile(bareOverMs, 0.99);
    state.counters["bare_max_ms"] = maximum(bareOverMs);
    state.counters["cost_median_ms"] = median(hostOverMs) - median(bareOverMs);
    state.counters["cost_p99_ms"] = percentile(hostOverMs, 0.99) - percentile(bareOverMs, 0.99);
}

// The CPU time a process has had, user and system, in seconds, from
// /proc/PID/stat; -1 when it cannot be read.
inline double cpuSeconds(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command's name, in brackets, may hold spaces: the fields count
    // from its closing bracket, utime and stime the 14th and 15th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

#endif
