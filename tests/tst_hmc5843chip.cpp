// The simulated HMC5843 against its datasheet, one row a fact, driven over
// the simulated adapter's bus on a clock that moves only when told.

#include "busadapter.h"
#include "scriptline.h"

#include <QRegularExpression>
#include <QtTest>

// The data registers in the field init() sets, -0.1, -0.2, 0.3 gauss, at the
// default gain, 1300 counts a gauss: no byte of them is 0, so a write that
// lands on one shows.
static const QStringList fieldData{"0xFF", "0x7E", "0xFE", "0xFC", "0x01", "0x86"};

class TestHmc5843Chip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registers_data();
    void registers();
    void rates_data();
    void rates();
    void gains_data();
    void gains();
    void selfTest_data();
    void selfTest();
    void fieldTurnsWithTime();
    void longWait();
    void endOfTime_data();
    void endOfTime();

private:
    // Runs the script's lines: "wait MS" or an adapter command. Returns the
    // bytes that the last command read, as the console shows them.
    QStringList run(const QStringList &script);
    int status() { return adapter->chip().registerValue(Hmc5843Chip::Status); }

    BusAdapter *adapter = nullptr;
};

void TestHmc5843Chip::init()
{
    adapter = new BusAdapter;
    adapter->setUpForI2c();
    adapter->chip().setField(-0.1, -0.2, 0.3);
}

void TestHmc5843Chip::cleanup()
{
    delete adapter;
}

QStringList TestHmc5843Chip::run(const QStringList &script)
{
    static const QRegularExpression readLine(QStringLiteral("^READ: (0x[0-9A-F]{2}) N?ACK$"));
    QStringList bytes;
    for (const QString &line : script) {
        // A session's lines straight on the adapter, its clock moved by the
        // waits: the chip's timing is the test's to say.
        const ScriptLine read(line);
        bool refused = false;
        if (!read.refusal.isEmpty())
            qFatal("%s: %s", qPrintable(line), qPrintable(read.refusal));
        if (read.wait)
            adapter->clock().advance(read.waitMs);
        if (read.wait || read.command.isEmpty())
            continue;
        const QString shown = adapter->execute(read.command, &refused);
        if (refused)
            qFatal("%s: %s", qPrintable(line), qPrintable(shown));
        bytes.clear();
        for (const QString &out : shown.split('\n')) {
            const QRegularExpressionMatch match = readLine.match(out);
            if (match.hasMatch())
                bytes << match.captured(1);
        }
    }
    return bytes;
}

void TestHmc5843Chip::registers_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("read");

    QTest::newRow("power-up values, before the first measurement")
        << QStringList{"[0x3D rrrrrrrrrr]"}
        << QStringList{"0x10", "0x20", "0x01", "0x00", "0x00", "0x00", "0x00", "0x00", "0x00", "0x04"};
    QTest::newRow("power-up measurement within 10 ms, then idle")
        << QStringList{"wait 10", "[0x3D rrr]"} << QStringList{"0x10", "0x20", "0x02"};
    QTest::newRow("RDY and REN after a measurement")
        << QStringList{"wait 10", "[0x3C 0x09][0x3D r]"} << QStringList{"0x05"};
    QTest::newRow("identification") << QStringList{"[0x3C 0x0A][0x3D rrr]"}
                                    << QStringList{"0x48", "0x34", "0x33"};
    QTest::newRow("reading on from 9 goes back to 3")
        << QStringList{"wait 10", "[0x3C 0x09][0x3D rrr]"} << QStringList{"0x05", "0xFF", "0x7E"};
    QTest::newRow("moving on from 12 goes to 0") << QStringList{"[0x3C 0x0C][0x3D rr]"}
                                                 << QStringList{"0x33", "0x10"};
    QTest::newRow("writing on from 12 goes to 0")
        << QStringList{"[0x3C 0x0C 0x55 0x14]", "[0x3C 0x00][0x3D r]"} << QStringList{"0x14"};
    QTest::newRow("read-only registers take no writes")
        << QStringList{"wait 10", "[0x3C 0x03 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55 0x55]",
                       "[0x3C 0x03][0x3D rrrrrrr]"}
        << fieldData + QStringList{"0x04"};
    QTest::newRow("beyond 12 reads 0, takes no writes, then goes to 0")
        << QStringList{"[0x3C 0x0D 0x55]", "[0x3C 0x0D][0x3D rr]"} << QStringList{"0x00", "0x10"};
    QTest::newRow("reading on from 0x20 goes to 0") << QStringList{"[0x3C 0x20][0x3D rr]"}
                                                    << QStringList{"0x00", "0x10"};
    QTest::newRow("reading on from 0xFF goes to 0") << QStringList{"[0x3C 0xFF][0x3D rr]"}
                                                    << QStringList{"0x00", "0x10"};
    QTest::newRow("writing on from 0x20 goes to 0")
        << QStringList{"[0x3C 0x20 0x55 0x14]", "[0x3C 0x00][0x3D r]"} << QStringList{"0x14"};
    QTest::newRow("configuration A keeps only the rate and bias bits")
        << QStringList{"[0x3C 0x00 0xFF]", "[0x3C 0x00][0x3D r]"} << QStringList{"0x1F"};
    QTest::newRow("configuration B keeps only the gain bits")
        << QStringList{"[0x3C 0x01 0xFF]", "[0x3C 0x01][0x3D r]"} << QStringList{"0xE0"};
    QTest::newRow("mode keeps only the mode bits")
        << QStringList{"[0x3C 0x02 0xFF]", "[0x3C 0x02][0x3D r]"} << QStringList{"0x03"};
    QTest::newRow("single: one measurement, then idle")
        << QStringList{"wait 10", "[0x3C 0x03][0x3D rrrrrr]", "[0x3C 0x02 0x01]", "wait 10",
                       "[0x3C 0x02][0x3D r]", "[0x3C 0x09][0x3D r]"}
        << QStringList{"0x05"};
    QTest::newRow("idle takes no measurement")
        << QStringList{"wait 10", "[0x3C 0x03][0x3D rrrrrr]", "[0x3C 0x02 0x02]", "wait 1000",
                       "[0x3C 0x09][0x3D r]"}
        << QStringList{"0x04"};
    QTest::newRow("sleep takes no measurement")
        << QStringList{"wait 10", "[0x3C 0x03][0x3D rrrrrr]", "[0x3C 0x02 0x03]", "wait 1000",
                       "[0x3C 0x09][0x3D r]"}
        << QStringList{"0x04"};
    QTest::newRow("RDY cleared once the six are read")
        << QStringList{"wait 10", "[0x3C 0x03][0x3D rrrrrrr]"} << fieldData + QStringList{"0x04"};
    QTest::newRow("LOCK while some but not all are read")
        << QStringList{"wait 10", "[0x3C 0x03][0x3D rr]", "[0x3C 0x09][0x3D r]"}
        << QStringList{"0x07"};
    QTest::newRow("writing the mode register releases the lock")
        << QStringList{"wait 10", "[0x3C 0x03][0x3D rr]", "[0x3C 0x02 0x02]", "[0x3C 0x09][0x3D r]"}
        << QStringList{"0x05"};
    // Continuous at 50 Hz, half the data read, then the bias switched on:
    // the measurements with the bias do not replace the locked data.
    QTest::newRow("LOCK keeps the data from new measurements")
        << QStringList{"wait 10", "[0x3C 0x00 0x18 0x20 0x00]", "[0x3C 0x03][0x3D rr]",
                       "[0x3C 0x00 0x19]", "wait 1000", "[0x3C 0x05][0x3D rrrr]"}
        << QStringList(fieldData.mid(2));
    QTest::newRow("a write inside a read transfer: NACK, pointer moved on")
        << QStringList{"[0x3C 0x00][0x3D 0x55 r]"} << QStringList{"0x20"};
}

void TestHmc5843Chip::registers()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, read);
    QCOMPARE(run(script), read);
}

void TestHmc5843Chip::rates_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("periodMs");

    const int periods[] = {2000, 1000, 500, 200, 100, 50, 20};
    const char *names[] = {"0.5 Hz", "1 Hz", "2 Hz", "5 Hz", "10 Hz", "20 Hz", "50 Hz"};
    for (int rate = 0; rate < 7; ++rate)
        QTest::newRow(names[rate]) << rate << periods[rate];
}

// A continuous run's first measurement comes two periods after the write
// that starts it, the next ones a period apart.
void TestHmc5843Chip::rates()
{
    QFETCH(int, rate);
    QFETCH(int, periodMs);

    run({"wait 10", "[0x3C 0x03][0x3D rrrrrr]"});
    QCOMPARE(status() & Hmc5843Chip::Ready, 0);
    run({QStringLiteral("[0x3C 0x00 0x%1 0x20 0x00]").arg(rate << 2, 2, 16, QLatin1Char('0'))});
    run({QStringLiteral("wait %1").arg(2 * periodMs - 1)});
    QCOMPARE(status() & Hmc5843Chip::Ready, 0);
    run({"wait 1"});
    QCOMPARE(status() & Hmc5843Chip::Ready, int(Hmc5843Chip::Ready));

    run({"[0x3C 0x03][0x3D rrrrrr]", QStringLiteral("wait %1").arg(periodMs - 1)});
    QCOMPARE(status() & Hmc5843Chip::Ready, 0);
    run({"wait 1"});
    QCOMPARE(status() & Hmc5843Chip::Ready, int(Hmc5843Chip::Ready));
}

void TestHmc5843Chip::gains_data()
{
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("countsPerGauss");
    QTest::addColumn<double>("range");

    const int counts[] = {1620, 1300, 970, 780, 530, 460, 390, 280};
    const double ranges[] = {0.7, 1.0, 1.5, 2.0, 3.2, 3.8, 4.5, 6.5};
    for (int gain = 0; gain < 8; ++gain)
        QTest::newRow(qPrintable(QString::number(counts[gain]))) << gain << counts[gain] << ranges[gain];
}

// Within the gain's range the counts are the field times the gain; just
// beyond it the axis reads the overflow code.
void TestHmc5843Chip::gains()
{
    QFETCH(int, gain);
    QFETCH(int, countsPerGauss);
    QFETCH(double, range);

    adapter->chip().setField(range, -range, range * 1.01);
    run({QStringLiteral("[0x3C 0x01 0x%1 0x01]").arg(gain << 5, 2, 16, QLatin1Char('0')), "wait 10",
         "[0x3C 0x03][0x3D rrrrrr]"});
    QCOMPARE(adapter->chip().gain(), countsPerGauss);
    const auto axes = adapter->chip().dataAsRead();
    QCOMPARE(axes[0], qRound(range * countsPerGauss));
    QCOMPARE(axes[1], -qRound(range * countsPerGauss));
    QCOMPARE(axes[2], int(Hmc5843Chip::Overflow));
}

void TestHmc5843Chip::selfTest_data()
{
    QTest::addColumn<int>("bias");
    QTest::addColumn<QVector<double>>("field");
    QTest::addColumn<int>("counts");

    // An empty field is the turning one; at first it is 0.46 gauss along X,
    // which with the bias added would be beyond the default range.
    const QVector<QPair<const char *, QVector<double>>> fields{
        {"no field", {0, 0, 0}},
        {"turning field", {}},
        {"fixed field", {0.1, -0.2, 0.3}},
        {"field near the range", {0.9, -0.9, 0.9}},
    };
    for (const auto &field : fields) {
        QTest::addRow("positive bias, %s", field.first) << 1 << field.second << 715;
        QTest::addRow("negative bias, %s", field.first) << 2 << field.second << -715;
    }
}

// A bias mode's data are the bias alone, 0.55 gauss on each axis, whatever
// the field outside; no gain's range is smaller, so it never overflows.
void TestHmc5843Chip::selfTest()
{
    QFETCH(int, bias);
    QFETCH(QVector<double>, field);
    QFETCH(int, counts);

    if (field.isEmpty())
        adapter->chip().clearField();
    else
        adapter->chip().setField(field[0], field[1], field[2]);
    run({QStringLiteral("[0x3C 0x00 0x%1 0x20 0x01]").arg(0x10 | bias, 2, 16, QLatin1Char('0')),
         "wait 10", "[0x3C 0x03][0x3D rrrrrr]"});
    const auto axes = adapter->chip().dataAsRead();
    QCOMPARE(axes, (std::array<int, 3>{counts, counts, counts}));
}

// Without a field set, the field turns once a minute.
void TestHmc5843Chip::fieldTurnsWithTime()
{
    adapter->chip().clearField();
    const QStringList single{"[0x3C 0x02 0x01]", "wait 10", "[0x3C 0x03][0x3D rrrrrr]"};
    run(single);
    const auto first = adapter->chip().dataAsRead();
    run(QStringList{"wait 15000"} + single);
    const auto quarter = adapter->chip().dataAsRead();
    // 0.46 gauss turning in the plane, -0.32 gauss down: 598 and -416 counts.
    const auto near = [](const std::array<int, 3> &axes, int x, int y) {
        return qAbs(axes[0] - x) <= 2 && qAbs(axes[1] - y) <= 2 && axes[2] == -416;
    };
    QVERIFY(near(first, 598, 0));
    QVERIFY(near(quarter, 0, 598));
}

// Thirty years of continuous measurement at 50 Hz: the newest is in the data.
void TestHmc5843Chip::longWait()
{
    const qint64 years = 30LL * 365 * 24 * 3600 * 1000;
    run({"wait 10", "[0x3C 0x03][0x3D rrrrrr]", "[0x3C 0x00 0x18 0x20 0x00]",
         QStringLiteral("wait %1").arg(years)});
    QCOMPARE(status(), Hmc5843Chip::Ready | Hmc5843Chip::RegulatorOn);
}

void TestHmc5843Chip::endOfTime_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("earliest");

    // When the newest measurement was taken at the earliest: a period before
    // the end, or the single one 8 ms after the start.
    QTest::newRow("continuous at 0.5 Hz") << "[0x3C 0x00 0x00 0x20 0x00]" << SimClock::End - 2000;
    QTest::newRow("continuous at 50 Hz") << "[0x3C 0x00 0x18 0x20 0x00]" << SimClock::End - 20;
    QTest::newRow("single") << "[0x3C 0x02 0x01]" << qint64(Hmc5843Chip::MeasurementMs);
}

// Time stops at the clock's end instead of running over, never goes back,
// and the chip goes on answering there.
void TestHmc5843Chip::endOfTime()
{
    QFETCH(QString, mode);
    QFETCH(qint64, earliest);

    run({mode});
    SimClock &clock = adapter->clock();
    clock.advance(std::numeric_limits<qint64>::max());
    clock.advance(1000000000000LL);
    QCOMPARE(clock.now(), SimClock::End);
    clock.advance(-1000);
    QCOMPARE(clock.now(), SimClock::End);

    QCOMPARE(run({"[0x3C 0x03][0x3D rrrrrrr]"}), fieldData + QStringList{"0x04"});
    QVERIFY(adapter->chip().dataAsReadMeasuredAt() >= earliest);
    QVERIFY(adapter->chip().dataAsReadMeasuredAt() <= SimClock::End);

    // A new run there is due after the end: it starts, but never measures.
    run({"[0x3C 0x00 0x00 0x20 0x00]"});
    clock.advance(std::numeric_limits<qint64>::max());
    QCOMPARE(clock.now(), SimClock::End);
    QCOMPARE(run({"[0x3C 0x00][0x3D rrr]"}), (QStringList{"0x00", "0x20", "0x00"}));
    QCOMPARE(status(), int(Hmc5843Chip::RegulatorOn));
}

QTEST_GUILESS_MAIN(TestHmc5843Chip)
#include "tst_hmc5843chip.moc"
