/*
 * Checks a Qt control dialog from outside: its widget tree, captions, button signals, the numbers
 * it shows and how it reacts to change events. Qt Test calls init() and cleanup() around every
 * data row, so each row works on a dialog of its own. Widgets are looked up by object name, which
 * makes those names part of what is tested. The button tests also fix an order: a press emits its
 * signal first and disables Test afterwards, and a receiver may destroy the dialog in between.
 */
#include "controldialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

// Marks every caption of the dialog's context, so that a test can tell a
// translated caption from its source text.
class MarkingTranslator : public QTranslator
{
public:
    // The null string for other contexts makes Qt fall back to the source text, so only the
    // dialog's own captions get the brackets: "Z:" becomes "<Z:>".
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return QLatin1String(context) == QLatin1String("ControlDialog")
                   ? "<" + QString::fromUtf8(source) + ">"
                   : QString();
    }
    // The base class calls itself empty when no file is loaded, and Qt sends no language change
    // when an empty translator is installed; translation() depends on that event.
    bool isEmpty() const override { return false; }
};

class TestControlDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void structure();
    void captions_data();
    void captions();
    void initialState();
    void presses_data();
    void presses();
    void pressOrder_data();
    void pressOrder();
    void deletedByReceiver_data();
    void deletedByReceiver();
    void showReadings_data();
    void showReadings();
    void changeEvents_data();
    void changeEvents();
    void translation();
    void closeThenDelete();

private:
    // Searches the whole tree below the dialog and gives null when name or type doesn't match.
    // field() uses the result unchecked, so a renamed line edit crashes the run instead of failing
    // a comparison.
    template <typename T> T *child(const char *name) { return dialog->findChild<T *>(name); }
    QStringList fields() { return {field("txtX"), field("txtY"), field("txtZ")}; }
    QString field(const char *name) { return child<QLineEdit>(name)->text(); }

    // Goes null by itself when the dialog is destroyed, whoever does it. Tests that delete the
    // dialog can therefore leave cleanup() as it is.
    QPointer<ControlDialog> dialog;
};

void TestControlDialog::init()
{
    dialog = new ControlDialog;
}

void TestControlDialog::cleanup()
{
    // Deleting null does nothing, which covers the tests where the dialog has already gone.
    delete dialog;
}

void TestControlDialog::structure()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("ControlDialog"));
    QCOMPARE(dialog->parentWidget(), nullptr);
    QCOMPARE(dialog->metaObject()->className(), "ControlDialog");
    QCOMPARE(dialog->metaObject()->superClass(), &QDialog::staticMetaObject);

    auto *top = qobject_cast<QVBoxLayout *>(dialog->layout());
    // QVERIFY leaves the function on failure, so the lines below never follow a null layout.
    QVERIFY(top);
    QCOMPARE(top->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(top->count(), 3);
    QCOMPARE(top->itemAt(0)->widget(), child<QLabel>("label"));
    QCOMPARE(top->itemAt(1)->layout()->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(top->itemAt(2)->widget(), child<QGroupBox>("groupBox"));

    QLayout *buttons = top->itemAt(1)->layout();
    QCOMPARE(buttons->count(), 2);
    QCOMPARE(buttons->itemAt(0)->widget(), child<QPushButton>("btnRead"));
    QCOMPARE(buttons->itemAt(1)->widget(), child<QPushButton>("btnTest"));

    auto *groupBox = child<QGroupBox>("groupBox");
    auto *form = qobject_cast<QFormLayout *>(groupBox->layout());
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("formLayout"));
    QCOMPARE(form->rowCount(), 3);
    // Label and field names by form row, top to bottom; the loop's index is both the form's row
    // and the array's.
    const char *rows[][2] = {{"label_2", "txtX"}, {"label_4", "txtY"}, {"label_6", "txtZ"}};
    for (int row = 0; row < 3; ++row) {
        QWidget *label = form->itemAt(row, QFormLayout::LabelRole)->widget();
        QWidget *field = form->itemAt(row, QFormLayout::FieldRole)->widget();
        QVERIFY(qobject_cast<QLabel *>(label));
        QVERIFY(qobject_cast<QLineEdit *>(field));
        QCOMPARE(label->objectName(), QLatin1String(rows[row][0]));
        QCOMPARE(field->objectName(), QLatin1String(rows[row][1]));
        QCOMPARE(label->parentWidget(), groupBox);
        QCOMPARE(field->parentWidget(), groupBox);
    }

    const QMetaObject *meta = dialog->metaObject();
    QStringList methods;
    // Starting at methodOffset() leaves out what QDialog and its bases declare, so a signal or
    // slot added to the dialog itself changes this list.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods << meta->method(i).methodSignature();
    // The order counts as well: moc lists signals before slots, each group as declared.
    QCOMPARE(methods, (QStringList{"read()", "test()", "on_btnTest_clicked()",
                                   "on_btnRead_clicked()"}));
    // Offsets 2 and 3 are the two click slots in the list just compared, so a new signal would
    // shift them.
    QCOMPARE(meta->method(meta->methodOffset() + 2).access(), QMetaMethod::Private);
    QCOMPARE(meta->method(meta->methodOffset() + 3).access(), QMetaMethod::Private);
}

void TestControlDialog::captions_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("caption");

    QTest::newRow("window") << "ControlDialog" << QByteArray("windowTitle") << "Dialog";
    QTest::newRow("label") << "label" << QByteArray("text")
                           << "HMC5843 Control Plugin for Tollvane by Quenvar";
    QTest::newRow("read") << "btnRead" << QByteArray("text") << "&Read";
    QTest::newRow("test") << "btnTest" << QByteArray("text") << "&Test";
    QTest::newRow("group") << "groupBox" << QByteArray("title") << "Readings:";
    QTest::newRow("x") << "label_2" << QByteArray("text") << "X:";
    QTest::newRow("y") << "label_4" << QByteArray("text") << "Y:";
    QTest::newRow("z") << "label_6" << QByteArray("text") << "Z:";
}

void TestControlDialog::captions()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QString, caption);

    // findChild() looks only at descendants, so the dialog's own name has to be caught before the
    // search.
    QObject *target = object == dialog->objectName() ? dialog.data()
                                                      : dialog->findChild<QObject *>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property).toString(), caption);
}

void TestControlDialog::initialState()
{
    QCOMPARE(dialog->size(), QSize(285, 173));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
    for (const char *name : {"btnRead", "btnTest"})
        QVERIFY(child<QPushButton>(name)->isEnabled());
    for (const char *name : {"txtX", "txtY", "txtZ"})
        QVERIFY(child<QLineEdit>(name)->isEnabled());
}

void TestControlDialog::presses_data()
{
    QTest::addColumn<QString>("presses");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("tests");
    QTest::addColumn<bool>("testEnabled");

    QTest::newRow("none") << "" << 0 << 0 << true;
    QTest::newRow("read thrice") << "RRR" << 3 << 0 << false;
    QTest::newRow("test") << "T" << 0 << 1 << false;
    QTest::newRow("test, then read") << "TR" << 1 << 1 << false;
    // R emits read() and disables Test; the T that follows lands on a disabled button, which
    // ignores the mouse, hence one read and no test. Read stays enabled, so "RRR" counts three.
    QTest::newRow("read, then test") << "RT" << 1 << 0 << false;
    QTest::newRow("test twice") << "TT" << 0 << 1 << false;
}

void TestControlDialog::presses()
{
    QFETCH(QString, presses);
    QFETCH(int, reads);
    QFETCH(int, tests);
    QFETCH(bool, testEnabled);

    dialog->show();
    QSignalSpy readSpy(dialog.data(), &ControlDialog::read);
    QSignalSpy testSpy(dialog.data(), &ControlDialog::test);
    for (QChar press : presses)
        QTest::mouseClick(child<QPushButton>(press == 'R' ? "btnRead" : "btnTest"), Qt::LeftButton);

    QCOMPARE(readSpy.count(), reads);
    QCOMPARE(testSpy.count(), tests);
    QVERIFY(child<QPushButton>("btnRead")->isEnabled());
    QCOMPARE(child<QPushButton>("btnTest")->isEnabled(), testEnabled);
}

void TestControlDialog::pressOrder_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("read") << QByteArray("btnRead");
    QTest::newRow("test") << QByteArray("btnTest");
}

// The signal goes out while Test is still enabled; Test is disabled after.
void TestControlDialog::pressOrder()
{
    QFETCH(QByteArray, button);

    auto *btnTest = child<QPushButton>("btnTest");
    // Both signals record into this one list. Comparing it with a single true therefore checks two
    // things: the press emitted just one signal, and Test was still enabled at that moment.
    QList<bool> enabledDuringSignal;
    const auto record = [&] { enabledDuringSignal << btnTest->isEnabled(); };
    connect(dialog.data(), &ControlDialog::read, this, record);
    connect(dialog.data(), &ControlDialog::test, this, record);
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    QCOMPARE(enabledDuringSignal, QList<bool>{true});
    QVERIFY(!btnTest->isEnabled());
}

void TestControlDialog::deletedByReceiver_data()
{
    // Same two buttons, so the columns and rows are shared.
    pressOrder_data();
}

// A receiver may delete the dialog before the press's signal returns.
void TestControlDialog::deletedByReceiver()
{
    QFETCH(QByteArray, button);

    dialog->show();
    // Runs inside the emit, while the clicked button is still handling its release, and destroys
    // that button along with the dialog. The disabling of Test that pressOrder() expects after the
    // signal must then be skipped.
    const auto remove = [this] { delete dialog; };
    connect(dialog.data(), &ControlDialog::read, this, remove);
    connect(dialog.data(), &ControlDialog::test, this, remove);
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    // Also proves that the receiver ran; a press without a signal would leave the dialog alive.
    QVERIFY(dialog.isNull());
}

void TestControlDialog::showReadings_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("z");
    QTest::addColumn<QStringList>("shown");

    // The rows below fit one rule: up to 0xF000 a value is shown unchanged, above it as its low 12
    // bits minus 4096.
    QTest::newRow("small") << 258 << 772 << 1286 << QStringList{"258", "772", "1286"};
    // 65534 is 0xFFFE: 4094 - 4096 = -2. 32768 is below 0xF000 and so stays as it is.
    QTest::newRow("0x8000 stays positive") << 65534 << 32768 << 4000
                                           << QStringList{"-2", "32768", "4000"};
    // The boundary itself is not converted: 61440 stays, while 61441 gives 1 - 4096 = -4095.
    QTest::newRow("around 0xF000") << 61440 << 61441 << 65535
                                   << QStringList{"61440", "-4095", "-1"};
    QTest::newRow("zero and negatives") << 0 << -5 << 2047 << QStringList{"0", "-5", "2047"};
    QTest::newRow("chip's overflow") << 0xF000 << 0xF800 << 0x07FF
                                     << QStringList{"61440", "-2048", "2047"};
    // Beyond 16 bits the low 12 bits still decide: INT_MAX ends in 0xFFF and gives -1, 0x10000
    // ends in 0x000 and gives -4096.
    QTest::newRow("extremes") << int(INT_MIN) << int(INT_MAX) << 0x10000
                              << QStringList{QString::number(INT_MIN), "-1", "-4096"};
}

void TestControlDialog::showReadings()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, z);
    QFETCH(QStringList, shown);

    // Text left in a field must be replaced, not kept or added to.
    child<QLineEdit>("txtY")->setText("typed by the user");
    dialog->showReadings(x, y, z);
    QCOMPARE(fields(), shown);
}

void TestControlDialog::changeEvents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("retranslates");

    QTest::newRow("language") << int(QEvent::LanguageChange) << true;
    QTest::newRow("font") << int(QEvent::FontChange) << false;
    QTest::newRow("style") << int(QEvent::StyleChange) << false;
    QTest::newRow("locale") << int(QEvent::LocaleChange) << false;
}

void TestControlDialog::changeEvents()
{
    QFETCH(int, type);
    QFETCH(bool, retranslates);

    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    // The captions are already right after construction, so without this an ignored event would
    // look the same as a handled one.
    for (QLabel *label : labels)
        label->setText("stale");
    dialog->setWindowTitle("stale");

    QEvent event(static_cast<QEvent::Type>(type));
    QApplication::sendEvent(dialog, &event);

    QCOMPARE(dialog->windowTitle() == "Dialog", retranslates);
    // Checked label by label, so one caption left out of the retranslation is enough to fail.
    for (QLabel *label : labels)
        QCOMPARE(label->text() != "stale", retranslates);
}

void TestControlDialog::translation()
{
    // Sets up state that a language change must leave alone: readings other than the initial
    // zeros, and a disabled Test button.
    dialog->showReadings(1, 2, 3);
    QTest::mouseClick(child<QPushButton>("btnTest"), Qt::LeftButton);

    // Installing a translator posts every window a language change.
    MarkingTranslator translator;
    QApplication::installTranslator(&translator);
    // No event loop runs here, so the posted events have to be delivered by hand before the
    // captions are compared.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("<Dialog>"));
    QCOMPARE(child<QPushButton>("btnRead")->text(), QStringLiteral("<&Read>"));
    QCOMPARE(child<QGroupBox>("groupBox")->title(), QStringLiteral("<Readings:>"));
    QCOMPARE(child<QLabel>("label_6")->text(), QStringLiteral("<Z:>"));
    QCOMPARE(fields(), (QStringList{"1", "2", "3"}));
    QVERIFY(!child<QPushButton>("btnTest")->isEnabled());

    QApplication::removeTranslator(&translator);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(child<QLabel>("label_6")->text(), QStringLiteral("Z:"));
}

void TestControlDialog::closeThenDelete()
{
    dialog->show();
    QTest::mouseClick(child<QPushButton>("btnRead"), Qt::LeftButton);
    dialog->showReadings(7, 8, 9);

    // Escape, like the window's close button, only hides the dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Still set, so closing did not delete the dialog; the readings and the disabled Test button
    // outlast the hiding too.
    QVERIFY(dialog);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(fields(), (QStringList{"7", "8", "9"}));
    QVERIFY(!child<QPushButton>("btnTest")->isEnabled());

    // txtZ sits inside groupBox, which belongs to the dialog, so the two pointers check that
    // deletion reaches both levels.
    QPointer<QLineEdit> field = child<QLineEdit>("txtZ");
    QPointer<QGroupBox> group = child<QGroupBox>("groupBox");
    delete dialog;
    QVERIFY(field.isNull());
    QVERIFY(group.isNull());
}

// Supplies a main() with a QApplication, which widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestControlDialog)
#include "tst_controldialog.moc"
