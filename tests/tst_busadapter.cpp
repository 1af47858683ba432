// The simulated adapter and chip: what a command puts on the bus and what
// the console shows of it.

#include "busadapter.h"

#include <QtTest>

// How the adapter is set up before a command, besides the plug-in's set-up.
enum class Setup { AsThePlugInAsks, DecimalFormat, HizMode, SupplyOff, PullupOff, NoChip, NoChipPullupOff };
// Registers Setup with Qt's meta-type system, through which QTest stores the values that
// addColumn<Setup>() declares and QFETCH(Setup, ...) takes back.
Q_DECLARE_METATYPE(Setup)

class TestBusAdapter : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again before each data row, so a row cannot
    // see registers, pointer or set-up left by the row before it.
    void init();
    void execute_data();
    void execute();
    void help();
    void powerUp();
    void chipBackOnBus();
    void fieldRange_data();
    void fieldRange();
    void turntable();

private:
    // Replaced by init(), so a pointer to it or to its chip must not be kept from one row to the
    // next.
    BusAdapter *adapter = nullptr;
};

// Leaves the state the expected outputs count on: hex format, I2C mode, supply and pull-ups on,
// and a measurement of a known field in the data registers.
void TestBusAdapter::init()
{
    // Null on the first call, which delete accepts.
    delete adapter;
    adapter = new BusAdapter;
    adapter->setUpForI2c();
    // 1, 2 and -3 counts at the default gain, measured at power-up.
    adapter->chip().setField(1 / 1300.0, 2 / 1300.0, -3 / 1300.0);
    // The field has to be set before the clock moves, or the measurement would not hold it. Rows
    // that read the data registers expect these counts as big-endian 16-bit words: 0x0001, 0x0002
    // and, for -3, 0xFFFD.
    adapter->clock().advance(10);
}

void TestBusAdapter::execute_data()
{
    QTest::addColumn<Setup>("setup");
    // Commands run after the set-up and before the one under test; their output is not checked.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("command");
    // The answer split at line breaks. Its first line is the echo of the command exactly as typed,
    // spaces included.
    QTest::addColumn<QStringList>("output");
    // Whether the line cannot be taken: a set-up value the adapter does not
    // have, or not valid notation. What it answers otherwise is output.
    QTest::addColumn<bool>("refused");

    // Writing register 2 leaves the pointer at 3, so the read starts at the first data byte
    // without setting it again. 0x3C and 0x3D are one I2C address with the direction in the lowest
    // bit. The sixth read gets an ACK because another item follows it; the 0x3D sent after it gets
    // a NACK because the chip is still transmitting.
    QTest::newRow("reading") << Setup::AsThePlugInAsks << QStringList() << "[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]"
        << QStringList{"[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]", "I2C START BIT",
                       "WRITE: 0x3C ACK", "WRITE: 0x02 ACK", "WRITE: 0x00 ACK", "I2C STOP BIT",
                       "I2C START BIT", "WRITE: 0x3D ACK", "READ: 0x00 ACK", "READ: 0x01 ACK",
                       "READ: 0x00 ACK", "READ: 0x02 ACK", "READ: 0xFF ACK", "READ: 0xFD ACK",
                       "WRITE: 0x3D NACK", "I2C STOP BIT"} << false;
    // Data and status, then round to the data again.
    QTest::newRow("thirteen reads after power-up") << Setup::AsThePlugInAsks << QStringList() << "[0x3D rrrrrrrrrrrrr]"
        << QStringList{"[0x3D rrrrrrrrrrrrr]", "I2C START BIT", "WRITE: 0x3D ACK",
                       "READ: 0x10 ACK", "READ: 0x20 ACK", "READ: 0x02 ACK", "READ: 0x00 ACK",
                       "READ: 0x01 ACK", "READ: 0x00 ACK", "READ: 0x02 ACK", "READ: 0xFF ACK",
                       "READ: 0xFD ACK", "READ: 0x04 ACK", "READ: 0x00 ACK", "READ: 0x01 ACK",
                       "READ: 0x00 NACK", "I2C STOP BIT"} << false;
    // A write of one byte sets the pointer and changes no register. No measurement is asked for
    // here, so the 0x0001 read is what init() left.
    QTest::newRow("the power-up measurement") << Setup::AsThePlugInAsks << QStringList() << "[0x3C 0x03][0x3D rr]"
        << QStringList{"[0x3C 0x03][0x3D rr]", "I2C START BIT", "WRITE: 0x3C ACK",
                       "WRITE: 0x03 ACK", "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D ACK",
                       "READ: 0x00 ACK", "READ: 0x01 NACK", "I2C STOP BIT"} << false;
    // Register 0x0C is the last one. A read from there goes on to register 0, which holds 0x10,
    // unlike a read past status at 0x09, which goes back to the data at 0x03.
    QTest::newRow("pointer wraps") << Setup::AsThePlugInAsks << QStringList() << "[0x3C 0x0C][0x3D rr]"
        << QStringList{"[0x3C 0x0C][0x3D rr]", "I2C START BIT", "WRITE: 0x3C ACK",
                       "WRITE: 0x0C ACK", "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D ACK",
                       "READ: 0x33 ACK", "READ: 0x10 NACK", "I2C STOP BIT"} << false;
    // The second command is needed because writing 0x18 to register 0 moves the pointer on to 1;
    // without it the read would not show the byte written.
    QTest::newRow("configuration writable") << Setup::AsThePlugInAsks << QStringList{"[0x3C 0x00 0x18]", "[0x3C 0x00]"}
        << "[0x3D r]"
        << QStringList{"[0x3D r]", "I2C START BIT", "WRITE: 0x3D ACK", "READ: 0x18 NACK",
                       "I2C STOP BIT"} << false;
    // The write is acknowledged or not without this row looking; what counts is that register 0x0A
    // still reads 0x48 and not 0x55.
    QTest::newRow("identification read-only") << Setup::AsThePlugInAsks << QStringList{"[0x3C 0x0A 0x55]", "[0x3C 0x0A]"}
        << "[0x3D r]"
        << QStringList{"[0x3D r]", "I2C START BIT", "WRITE: 0x3D ACK", "READ: 0x48 NACK",
                       "I2C STOP BIT"} << false;
    // The chip is transmitting: it takes nothing, and its pointer moves on.
    QTest::newRow("a write inside a read transfer") << Setup::AsThePlugInAsks << QStringList{"[0x3C 0x00]"}
        << "[0x3D 0x55 r]"
        << QStringList{"[0x3D 0x55 r]", "I2C START BIT", "WRITE: 0x3D ACK", "WRITE: 0x55 NACK",
                       "READ: 0x20 NACK", "I2C STOP BIT"} << false;
    // No stop: the adapter holds the bus for the next command.
    // Status is the last register a read goes round from; a write goes on
    // to the identification.
    QTest::newRow("a write past the status register") << Setup::AsThePlugInAsks << QStringList()
        << "[0x3C 0x09 0x00][0x3D r]"
        << QStringList{"[0x3C 0x09 0x00][0x3D r]", "I2C START BIT", "WRITE: 0x3C ACK", "WRITE: 0x09 ACK",
                       "WRITE: 0x00 ACK", "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D ACK", "READ: 0x48 NACK",
                       "I2C STOP BIT"} << false;
    // A byte's two digits end it: a read may follow with no space.
    QTest::newRow("a byte directly followed by r") << Setup::AsThePlugInAsks << QStringList()
        << "[0x3C 0x0A][0x3Drr]"
        << QStringList{"[0x3C 0x0A][0x3Drr]", "I2C START BIT", "WRITE: 0x3C ACK", "WRITE: 0x0A ACK",
                       "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D ACK", "READ: 0x48 ACK", "READ: 0x34 NACK",
                       "I2C STOP BIT"} << false;
    // A missing ] is valid notation, so the line is not refused; the answer just ends without a
    // stop line.
    QTest::newRow("a command left open") << Setup::AsThePlugInAsks << QStringList() << "[0x3C 0x0A"
        << QStringList{"[0x3C 0x0A", "I2C START BIT", "WRITE: 0x3C ACK", "WRITE: 0x0A ACK"} << false;
    // The format changes how bytes are shown, not how they are typed: 0x3D is answered as 61 and
    // 0x10 as 16, while the echo keeps the hex.
    QTest::newRow("decimal format") << Setup::DecimalFormat << QStringList() << "[0x3D r]"
        << QStringList{"[0x3D r]", "I2C START BIT", "WRITE: 61 ACK", "READ: 16 NACK",
                       "I2C STOP BIT"} << false;
    // Nobody acknowledges the address; the adapter clocks the transfer on
    // and reads the idle bus, all 1s with the pull-ups on and 0s without.
    QTest::newRow("wrong address") << Setup::AsThePlugInAsks << QStringList() << "[0x3A 0x00 rr][0x3D r]"
        << QStringList{"[0x3A 0x00 rr][0x3D r]", "I2C START BIT", "WRITE: 0x3A NACK",
                       "WRITE: 0x00 NACK", "READ: 0xFF ACK", "READ: 0xFF NACK", "I2C STOP BIT",
                       "I2C START BIT", "WRITE: 0x3D ACK", "READ: 0x10 NACK", "I2C STOP BIT"} << false;
    // The chip is there, but without pull-ups even its own address gets a NACK and the reads give
    // 0x00.
    QTest::newRow("pull-ups off") << Setup::PullupOff << QStringList() << "[0x3D rr]"
        << QStringList{"[0x3D rr]", "I2C START BIT", "WRITE: 0x3D NACK", "READ: 0x00 ACK",
                       "READ: 0x00 NACK", "I2C STOP BIT"} << false;
    // The ACK or NACK after a READ comes from the adapter, so it appears with no chip there: ACK
    // while more items follow, NACK on a read that ends the transfer. Here a byte follows the
    // second read, so both get an ACK.
    QTest::newRow("no chip") << Setup::NoChip << QStringList() << "[0x3C 0x02 0x00][0x3D rr 0x3D]"
        << QStringList{"[0x3C 0x02 0x00][0x3D rr 0x3D]", "I2C START BIT", "WRITE: 0x3C NACK",
                       "WRITE: 0x02 NACK", "WRITE: 0x00 NACK", "I2C STOP BIT", "I2C START BIT",
                       "WRITE: 0x3D NACK", "READ: 0xFF ACK", "READ: 0xFF ACK", "WRITE: 0x3D NACK",
                       "I2C STOP BIT"} << false;
    QTest::newRow("no chip, pull-ups off") << Setup::NoChipPullupOff << QStringList() << "[0x3D r]"
        << QStringList{"[0x3D r]", "I2C START BIT", "WRITE: 0x3D NACK", "READ: 0x00 NACK",
                       "I2C STOP BIT"} << false;
    // Without a start the chip does not take 0x3D as its address, so the byte gets a NACK and the
    // read finds the idle bus at 0xFF.
    QTest::newRow("no start") << Setup::AsThePlugInAsks << QStringList() << "0x3D r"
        << QStringList{"0x3D r", "WRITE: 0x3D NACK", "READ: 0xFF NACK"} << false;
    // Valid notation that cannot be carried out is answered with the reason and does not count as
    // refused.
    QTest::newRow("supply off") << Setup::SupplyOff << QStringList() << "[0x3D r]"
        << QStringList{"[0x3D r]", "The power supply is off: the bus is not driven"} << false;
    QTest::newRow("not I2C") << Setup::HizMode << QStringList() << "[0x3D r]"
        << QStringList{"[0x3D r]", "No bus here: the adapter is in mode 1, not I2C (4)"} << false;
    // Columns count from 1, which puts the x at 8. The start, byte and read before it leave no
    // lines, so an error anywhere keeps the whole line off the bus.
    QTest::newRow("unknown item") << Setup::AsThePlugInAsks << QStringList() << "[0x3D rx]"
        << QStringList{"[0x3D rx]", "Syntax error at column 8 (help lists the commands)"} << true;
    // A malformed byte is reported at its first character, the 0 in column 2, not where the digit
    // is missing.
    QTest::newRow("one hex digit") << Setup::AsThePlugInAsks << QStringList() << "[0x3 r]"
        << QStringList{"[0x3 r]", "Syntax error at column 2 (help lists the commands)"} << true;
    // The third digit spoils the byte, so the column is again where the byte starts. An r straight
    // after two digits is fine because it is not a hex digit.
    QTest::newRow("three hex digits") << Setup::AsThePlugInAsks << QStringList() << "[0x3D0 r]"
        << QStringList{"[0x3D0 r]", "Syntax error at column 2 (help lists the commands)"} << true;
    QTest::newRow("capital R") << Setup::AsThePlugInAsks << QStringList() << "[0x3D R]"
        << QStringList{"[0x3D R]", "Syntax error at column 7 (help lists the commands)"} << true;
    // The column counts in the line as typed, leading spaces and all.
    QTest::newRow("unknown item after spaces") << Setup::AsThePlugInAsks << QStringList() << "  [0x3D rx]"
        << QStringList{"  [0x3D rx]", "Syntax error at column 10 (help lists the commands)"} << true;
    QTest::newRow("one hex digit after a space, in HiZ") << Setup::HizMode << QStringList() << " [0x3 r] "
        << QStringList{" [0x3 r] ", "Syntax error at column 3 (help lists the commands)"} << true;
    // Not valid notation comes before the bus being there to take it.
    QTest::newRow("unknown item, supply off") << Setup::SupplyOff << QStringList() << "[0x3D rx]"
        << QStringList{"[0x3D rx]", "Syntax error at column 8 (help lists the commands)"} << true;
    // The help text lists wait MS, but execute() does not take it: the line is read as bus
    // notation and fails at its first letter.
    QTest::newRow("a script's wait") << Setup::AsThePlugInAsks << QStringList() << "wait 10"
        << QStringList{"wait 10", "Syntax error at column 1 (help lists the commands)"} << true;
    QTest::newRow("blank") << Setup::AsThePlugInAsks << QStringList() << "  " << QStringList{"  "} << false;
    // Set-up lines on the console.
    QTest::newRow("format 1") << Setup::AsThePlugInAsks << QStringList() << "format 1"
        << QStringList{"format 1", "Format: decimal (1) | Mode: I2C (4) | Supply: on | Pull-ups: on"} << false;
    // Extra spaces around the word and its value are ignored in parsing but kept in the echo. An
    // accepted set-up line answers with the status text.
    QTest::newRow("mode 1") << Setup::AsThePlugInAsks << QStringList() << " mode  1 "
        << QStringList{" mode  1 ", "Format: hex (0) | Mode: HiZ (1) | Supply: on | Pull-ups: on"} << false;
    QTest::newRow("chip off") << Setup::AsThePlugInAsks << QStringList() << "chip off"
        << QStringList{"chip off",
                       "Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on | No chip on the bus"} << false;
    QTest::newRow("a format it does not have") << Setup::AsThePlugInAsks << QStringList() << "format 7"
        << QStringList{"format 7", "format wants 0 (hex) or 1 (decimal), not \"7\""} << true;
    // Starts in HiZ so that the status comparison in execute() shows the refused value left the
    // mode at 1.
    QTest::newRow("a mode it does not have") << Setup::HizMode << QStringList() << "mode 99"
        << QStringList{"mode 99", "mode wants 1 (HiZ) or 4 (I2C), not \"99\""} << true;
    QTest::newRow("mode without a number") << Setup::AsThePlugInAsks << QStringList() << "mode"
        << QStringList{"mode", "mode wants 1 (HiZ) or 4 (I2C), not \"\""} << true;
    QTest::newRow("supply neither on nor off") << Setup::AsThePlugInAsks << QStringList() << "supply 1"
        << QStringList{"supply 1", "supply wants on or off, not \"1\""} << true;
    // on and off as written: "ON" is neither, and leaves the supply as it was.
    QTest::newRow("supply in capitals") << Setup::AsThePlugInAsks << QStringList() << "supply ON"
        << QStringList{"supply ON", "supply wants on or off, not \"ON\""} << true;
    // Starts with the chip off, so a refused value that put it back would change the status text.
    // The value is quoted without the spaces around it.
    QTest::newRow("chip neither on nor off") << Setup::NoChip << QStringList() << "  chip  maybe"
        << QStringList{"  chip  maybe", "chip wants on or off, not \"maybe\""} << true;
    // Everything after the word counts as one value, so a valid 0 followed by something else is
    // refused and quoted whole.
    QTest::newRow("format with two values") << Setup::AsThePlugInAsks << QStringList() << "format 0 1"
        << QStringList{"format 0 1", "format wants 0 (hex) or 1 (decimal), not \"0 1\""} << true;
    // The expected lines come from helpText() itself, so this row checks that the text is printed
    // after the echo; help() checks what it says.
    QTest::newRow("help") << Setup::AsThePlugInAsks << QStringList() << "help"
        << (QStringList{"help"} + BusAdapter::helpText().split('\n')) << false;
    QTest::newRow("?") << Setup::HizMode << QStringList() << "?"
        << (QStringList{"?"} + BusAdapter::helpText().split('\n')) << false;
}

// Applies the row's set-up, runs the preparing commands, then compares the answer and the refused
// flag of the command under test. A refused line must also leave the adapter's status text
// unchanged.
void TestBusAdapter::execute()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, before);
    QFETCH(QString, command);
    QFETCH(QStringList, output);
    QFETCH(bool, refused);

    switch (setup) {
    case Setup::AsThePlugInAsks:
        break;
    case Setup::DecimalFormat:
        adapter->setFormat(BusAdapter::DecimalFormat);
        break;
    case Setup::HizMode:
        adapter->setMode(BusAdapter::HizMode);
        break;
    case Setup::SupplyOff:
        adapter->setSupply(false);
        break;
    case Setup::PullupOff:
        adapter->setPullup(false);
        break;
    case Setup::NoChip:
        adapter->setChipOnBus(false);
        break;
    case Setup::NoChipPullupOff:
        adapter->setChipOnBus(false);
        adapter->setPullup(false);
        break;
    }
    // Runs after the switch, so these commands already meet the row's set-up.
    for (const QString &c : before)
        adapter->execute(c);

    // Taken after the set-up and the preparing commands, so a difference later can come from the
    // command under test alone.
    const QString status = adapter->statusText();
    // Starts as the opposite of what is expected, so the comparison fails if execute() does not
    // write the flag.
    bool wasRefused = !refused;
    const QStringList lines = adapter->execute(command, &wasRefused).split('\n');
    QCOMPARE(lines, output);
    QCOMPARE(wasRefused, refused);
    if (refused)
        QCOMPARE(adapter->statusText(), status);
    // The plug-in anchors on "write" in any case: only byte lines may hold it.
    for (const QString &line : lines.mid(1))
        QVERIFY(!line.contains("write", Qt::CaseInsensitive) || line.startsWith("WRITE: "));
}

// The console's own help lists the whole notation and every set-up line.
void TestBusAdapter::help()
{
    const QString help = BusAdapter::helpText();
    // QVERIFY2 prints the item that is missing, which a plain QVERIFY in a loop would not tell.
    for (const char *item : {"[ ", "] ", "0xHH", "exactly two hex digits", "r ", "spaces",
                             "format 0", "format 1", "mode 1", "mode 4", "supply on|off",
                             "pullup on|off", "chip on|off", "wait MS", "#", "help or ?"})
        QVERIFY2(help.contains(QLatin1String(item)), item);
}

void TestBusAdapter::powerUp()
{
    adapter->execute("[0x3C 0x00 0x18]");
    // The supply is already on, so this must not count as a power-up: the 0x18 just written has to
    // survive.
    adapter->setSupply(true);
    QVERIFY(adapter->execute("[0x3C 0x00][0x3D r]").contains("READ: 0x18 NACK"));

    // Off and on again is a power-up. Register 0 is back at 0x10, and the read below sets no
    // pointer, so it also shows the pointer back at 0.
    adapter->setSupply(false);
    adapter->setSupply(true);
    QVERIFY(adapter->execute("[0x3D r]").contains("READ: 0x10 NACK"));
}

// A chip put back on the bus answers as it did before it was taken off.
void TestBusAdapter::chipBackOnBus()
{
    adapter->execute("[0x3C 0x00 0x18]");
    adapter->setChipOnBus(false);
    // 0x14 differs from the 0x18 already stored, so the read after the chip returns tells whether
    // this write reached it.
    QVERIFY(adapter->execute("[0x3C 0x00 0x14]").contains("WRITE: 0x14 NACK"));
    adapter->setChipOnBus(true);
    QVERIFY(adapter->execute("[0x3C 0x00][0x3D r]").contains("READ: 0x18 NACK"));
    QCOMPARE(adapter->statusText(), QStringLiteral("Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on"));
    adapter->setChipOnBus(false);
    QVERIFY(adapter->statusText().endsWith(" | No chip on the bus"));
}

void TestBusAdapter::fieldRange_data()
{
    QTest::addColumn<double>("gauss");
    // Signed counts for the first axis, or the chip's Overflow marker when the field is out of
    // range.
    QTest::addColumn<int>("measured");

    // The default gain measures up to a gauss either way.
    QTest::newRow("low end") << -1.0 << -1300;
    QTest::newRow("high end") << 1.0 << 1300;
    // 1.01 gauss would be 1313 counts, which a 16-bit register could hold; the marker is expected
    // because of the gain's range, not the register's width.
    QTest::newRow("below") << -1.01 << int(Hmc5843Chip::Overflow);
    QTest::newRow("above") << 1.01 << int(Hmc5843Chip::Overflow);
}

void TestBusAdapter::fieldRange()
{
    QFETCH(double, gauss);
    QFETCH(int, measured);

    adapter->chip().setField(gauss, 0, 0);
    // init() left a measurement of another field, so a new one is started here and the clock moved
    // on before the data is read.
    adapter->execute("[0x3C 0x02 0x01]");
    adapter->clock().advance(10);
    // dataAsRead() is checked below, so the six data bytes have to be read over the bus first,
    // starting at register 3.
    adapter->execute("[0x3C 0x03][0x3D rrrrrr]");
    QCOMPARE(adapter->chip().dataAsRead()[0], measured);
    // Register 3 is the high byte and 4 the low one. The cast restores the sign: -1300 is stored
    // as 0xFA and 0xEC, which join to 64236 and become -1300 again as a qint16.
    QCOMPARE(qint16(adapter->chip().registerValue(3) << 8 | adapter->chip().registerValue(4)),
             qint16(measured));
}

void TestBusAdapter::turntable()
{
    // Removes the fixed field from init(), with which both readings would be the same; the chip's
    // field then changes as the clock advances.
    adapter->chip().clearField();
    adapter->execute("[0x3C 0x02 0x00]");
    adapter->clock().advance(300);
    adapter->execute("[0x3C 0x03][0x3D rrrrrr]");
    // Held as a copy, so the second read cannot change it before the two are compared.
    const auto first = adapter->chip().dataAsRead();
    // No new command is sent in between: the second reading differs because measuring went on
    // while the clock advanced.
    adapter->clock().advance(1000);
    adapter->execute("[0x3C 0x03][0x3D rrrrrr]");
    const auto second = adapter->chip().dataAsRead();
    QVERIFY(first != second);
    // Both readings have to fit a signed 12-bit value, -2048 to 2047.
    for (const auto &m : {first, second})
        for (int axis : m)
            QVERIFY(axis >= -2048 && axis <= 2047);
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestBusAdapter)
#include "tst_busadapter.moc"
