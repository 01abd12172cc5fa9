// The panel window: its layout, the single-code keys, and closing.
#include "panel/key_table.h"
#include "panel/send_command.h"
#include "session/session.h"
#include "support/panel_fixture.h"
#include "support/toolkit_view.h"
#include "ui/panel/qt_toolkit.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace zephra;
using zephra::test::PanelFixture;
using Bytes = std::vector<unsigned char>;

// Checks the panel against literal expected values, with no state kept between the slots: each
// builds its own fixture, so a single slot or row can run alone. Most open a PanelFixture, act on
// the form as a user would, then read what arrived at the far end of its pseudo-terminal and which
// boxes its toolkit recorded. Qt Test runs a slot ending in _data first and calls the slot of the
// same name once for each row. The last slot uses the real Qt toolkit in place of the recording
// one.
class PanelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowLooksLikeThePanel();
    void everyControlSitsAtItsPlace_data();
    void everyControlSitsAtItsPlace();
    void everyKeyHasAnAccessibleName();
    void menusAreInPlaceAndTicked();
    void singleCodeKeySendsItsCodeOnce_data();
    void singleCodeKeySendsItsCodeOnce();
    void closingSendsCode70();
    void closingOnFailedPortShowsTheBoxOnceAndCloses();
    void realSerialErrorBoxIsPlainWithOkOnly();
};

void PanelTest::windowLooksLikeThePanel()
{
    PanelFixture panel;
    Form1 &form = panel.open();
    QCOMPARE(form.windowTitle(), QStringLiteral("ORBECK ZEPHRA"));
    QVERIFY(!form.windowIcon().isNull());
    // The size is taken from the central widget because the menu bar lies outside it. It fits the
    // frames in the table below: Frame2 ends at (2400 + 5055) / 15 = 497 pixels, leaving 8 on the
    // right, and Frame4 ends at (1920 + 1575) / 15 = 233, leaving 9 at the bottom.
    QCOMPARE(form.centralWidget()->size(), QSize(505, 242));
    QCOMPARE(form.centralWidget()->palette().color(QPalette::Window), QColor(0, 128, 128));
    QCOMPARE(form.minimumSize(), form.maximumSize()); // fixed size
    QVERIFY(form.font().bold());
    // pointSizeF() is needed here, since pointSize() gives whole points and would lose the
    // quarter.
    QCOMPARE(form.font().pointSizeF(), 8.25);
    // Names and captions come from the program's own table, so a frame added there is checked here
    // too. The rows below check four frames against literal text and places.
    for (const Frame &frame : frames()) {
        auto *box = form.findChild<QGroupBox *>(QString::fromUtf8(frame.control));
        // QVERIFY leaves the test on a null pointer, so a renamed frame is reported instead of
        // crashing the next line.
        QVERIFY(box);
        QCOMPARE(box->title(), QString::fromUtf8(frame.caption));
        QCOMPARE(box->palette().color(QPalette::Window), QColor(0, 255, 255));
    }
}

// One row for each control: object name, object name of its parent, shown text and place. An empty
// group marks a frame that lies directly on the panel. The row name repeats the object name, so a
// failure report says which control is wrong.
void PanelTest::everyControlSitsAtItsPlace_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("text");
    // QRect takes x, y, width and height, not two corners. Each number in the rows is a multiple
    // of 15, which keeps the conversion to pixels exact; a new row must keep to that.
    QTest::addColumn<QRect>("twips");
    // The panel as drawn for the instrument, in twips, relative to the group.
    QTest::newRow("Frame1") << "Frame1"
                            << ""
                            << "CONTROL" << QRect(120, 120, 2175, 1695);
    QTest::newRow("Frame2") << "Frame2"
                            << ""
                            << "DISPLAY" << QRect(2400, 120, 5055, 1695);
    QTest::newRow("Frame4") << "Frame4"
                            << ""
                            << "WAVEFORM" << QRect(120, 1920, 4095, 1575);
    QTest::newRow("Frame3") << "Frame3"
                            << ""
                            << "VECTOR" << QRect(4320, 1920, 3135, 1575);
    QTest::newRow("INPUT_COM") << "INPUT_COM"
                               << "Frame1"
                               << "INPUT" << QRect(120, 360, 855, 375);
    QTest::newRow("STO_COM") << "STO_COM"
                             << "Frame1"
                             << "STORE" << QRect(1200, 360, 855, 375);
    QTest::newRow("CHOP_COM") << "CHOP_COM"
                              << "Frame1"
                              << "CHOP" << QRect(120, 960, 855, 375);
    QTest::newRow("RECALL_COM") << "RECALL_COM"
                                << "Frame1"
                                << "R'CALL" << QRect(1200, 960, 855, 375);
    // The eight arrow keys have an empty text and measure 495 by 495 twips, which is 33 pixels
    // square.
    QTest::newRow("GRAT_UP_COM") << "GRAT_UP_COM"
                                 << "Frame2"
                                 << "" << QRect(240, 240, 495, 495);
    QTest::newRow("Text1") << "Text1"
                           << "Frame2"
                           << "1" << QRect(720, 360, 255, 375);
    QTest::newRow("SIZE_COM") << "SIZE_COM"
                              << "Frame2"
                              << "SIZE" << QRect(1080, 360, 1095, 375);
    // The number labels overlap the key to their left by one pixel: SIZE_COM ends at 1080 + 1095 =
    // 2175 and this label starts at 2160. The same step recurs along both rows of Frame2, so it is
    // part of the layout and not a slip in one row.
    QTest::newRow("Text3") << "Text3"
                           << "Frame2"
                           << "2" << QRect(2160, 360, 255, 375);
    QTest::newRow("TOP_BTM_COM") << "TOP_BTM_COM"
                                 << "Frame2"
                                 << "TOP/BTM" << QRect(2400, 360, 1095, 375);
    QTest::newRow("Text5") << "Text5"
                           << "Frame2"
                           << "3" << QRect(3480, 360, 255, 375);
    QTest::newRow("WFM_VEC_COM") << "WFM_VEC_COM"
                                 << "Frame2"
                                 << "WFM/VEC" << QRect(3720, 360, 1095, 375);
    QTest::newRow("Text6") << "Text6"
                           << "Frame2"
                           << "4" << QRect(4800, 360, 255, 375);
    QTest::newRow("GRAT_DWN_COM") << "GRAT_DWN_COM"
                                  << "Frame2"
                                  << "" << QRect(240, 840, 495, 495);
    QTest::newRow("Text2") << "Text2"
                           << "Frame2"
                           << "5" << QRect(720, 960, 255, 375);
    QTest::newRow("MIX_COM") << "MIX_COM"
                             << "Frame2"
                             << "MIX-BLK" << QRect(1080, 960, 1095, 375);
    QTest::newRow("Text4") << "Text4"
                           << "Frame2"
                           << "6" << QRect(2160, 960, 255, 375);
    QTest::newRow("CAL_COM") << "CAL_COM"
                             << "Frame2"
                             << "CAL SIG" << QRect(2400, 960, 1095, 375);
    QTest::newRow("Text7") << "Text7"
                           << "Frame2"
                           << "7" << QRect(3480, 960, 255, 375);
    QTest::newRow("EXT_REF_COM") << "EXT_REF_COM"
                                 << "Frame2"
                                 << "EXT REF" << QRect(3720, 960, 1095, 375);
    QTest::newRow("Text8") << "Text8"
                           << "Frame2"
                           << "8" << QRect(4800, 960, 255, 375);
    QTest::newRow("Text9") << "Text9"
                           << "Frame2"
                           << "GRAT" << QRect(240, 1320, 615, 255);
    QTest::newRow("SHIFTUP_COM") << "SHIFTUP_COM"
                                 << "Frame4"
                                 << "" << QRect(3360, 120, 495, 495);
    QTest::newRow("H_RANGE_COM") << "H_RANGE_COM"
                                 << "Frame4"
                                 << "H RNG" << QRect(1320, 240, 855, 375);
    QTest::newRow("FILTER_COM") << "FILTER_COM"
                                << "Frame4"
                                << "FILT" << QRect(2400, 240, 855, 375);
    QTest::newRow("CUR_LEFT_COM") << "CUR_LEFT_COM"
                                  << "Frame4"
                                  << "" << QRect(120, 480, 495, 495);
    QTest::newRow("CUR_RIGHT_COM") << "CUR_RIGHT_COM"
                                   << "Frame4"
                                   << "" << QRect(720, 480, 495, 495);
    QTest::newRow("SHIFTDWN_COM") << "SHIFTDWN_COM"
                                  << "Frame4"
                                  << "" << QRect(3360, 720, 495, 495);
    QTest::newRow("V_RANGE_COM") << "V_RANGE_COM"
                                 << "Frame4"
                                 << "V RNG" << QRect(1320, 840, 855, 375);
    // PGAIN_MAG_COM in Frame3 has the same text, so the object name and the group are what tell
    // the two keys apart.
    QTest::newRow("VGAIN_COM") << "VGAIN_COM"
                               << "Frame4"
                               << "MAG" << QRect(2400, 840, 855, 375);
    QTest::newRow("Text10") << "Text10"
                            << "Frame4"
                            << "CURSOR" << QRect(240, 1080, 855, 255);
    QTest::newRow("Text11") << "Text11"
                            << "Frame4"
                            << "SHIFT" << QRect(3360, 1200, 615, 255);
    QTest::newRow("AUDIO_COM") << "AUDIO_COM"
                               << "Frame3"
                               << "AUDIO" << QRect(120, 240, 855, 375);
    QTest::newRow("PGAIN_75_100_COM") << "PGAIN_75_100_COM"
                                      << "Frame3"
                                      << "75-100" << QRect(1200, 240, 855, 375);
    QTest::newRow("PGAIN_MAG_COM") << "PGAIN_MAG_COM"
                                   << "Frame3"
                                   << "MAG" << QRect(2160, 240, 855, 375);
    QTest::newRow("PALSW_COM") << "PALSW_COM"
                               << "Frame3"
                               << "PALSW" << QRect(120, 840, 855, 375);
    QTest::newRow("PHASE_CCW_COM") << "PHASE_CCW_COM"
                                   << "Frame3"
                                   << "" << QRect(1320, 720, 495, 495);
    QTest::newRow("PHASE_CW_COM") << "PHASE_CW_COM"
                                  << "Frame3"
                                  << "" << QRect(2280, 720, 495, 495);
    QTest::newRow("Text12") << "Text12"
                            << "Frame3"
                            << "PHASE" << QRect(1680, 1200, 735, 255);
}

// Runs once for each row with a fresh panel, finds the control by object name and compares parent,
// place and text.
void PanelTest::everyControlSitsAtItsPlace()
{
    QFETCH(QString, control);
    QFETCH(QString, group);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    PanelFixture panel;
    Form1 &form = panel.open();
    auto *widget = form.findChild<QWidget *>(control);
    QVERIFY(widget);
    const QString parent = widget->parentWidget()->objectName();
    // The parent is checked before the place because geometry() is relative to it: the right
    // numbers inside the wrong frame would still put the control elsewhere.
    QCOMPARE(parent, group.isEmpty() ? QStringLiteral("panel") : group);
    // A pixel is 15 twips, from 1440 twips to the inch at 96 pixels to the inch. Frame1's (120,
    // 120, 2175, 1695) becomes (8, 8, 145, 113).
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(widget->geometry(), pixels);
    // The class of the widget decides how its text is read. A control that is none of these three
    // classes has only its parent and place compared.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), text);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
        // A label must not take the keyboard focus, so that Tab moves between keys only.
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(box->title(), text);
}

// A screen reader has only these names to go by, so each key needs one that no other key shares.
void PanelTest::everyKeyHasAnAccessibleName()
{
    PanelFixture panel;
    Form1 &form = panel.open();
    QSet<QString> names;
    // QAbstractButton takes in every kind of key. The search starts at the central widget, which
    // leaves out any button that Qt makes for the menu bar.
    for (QAbstractButton *key : form.centralWidget()->findChildren<QAbstractButton *>()) {
        QVERIFY2(!key->accessibleName().isEmpty(), qPrintable(key->objectName()));
        names.insert(key->accessibleName());
    }
    // The set drops duplicates, so its size equals the number of keys only if the names are all
    // different. A button missing from both key tables would also upset the count.
    QCOMPARE(names.size(), int(pushKeys().size() + arrowKeys().size()));
    // Two keys read MAG, so their names carry the group in brackets. An arrow key shows no text
    // and is named after its label and direction.
    QCOMPARE(form.findChild<QWidget *>("VGAIN_COM")->accessibleName(), "MAG (WAVEFORM)");
    QCOMPARE(form.findChild<QWidget *>("PGAIN_MAG_COM")->accessibleName(), "MAG (VECTOR)");
    QCOMPARE(form.findChild<QWidget *>("SHIFTUP_COM")->accessibleName(), "SHIFT up");
}

void PanelTest::menusAreInPlaceAndTicked()
{
    // A fresh window, before start-up has set the check marks.
    test::PanelFixture fixture;
    // The form is built directly, without the fixture's open(), so that the marks can be read as
    // the constructor leaves them.
    Form1 form(fixture.toolkit, fixture.configDir(), fixture.commOptions());
    const QList<QAction *> bar = form.menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar[0]->text(), "HELP");
    QCOMPARE(bar[0]->objectName(), "HELP");
    QCOMPARE(bar[1]->text(), "OPTIONS");
    QMenu *options = bar[1]->menu();
    QVERIFY(options);
    QCOMPARE(options->objectName(), "OPTIONS");
    QCOMPARE(options->actions().size(), 3);
    QCOMPARE(options->actions()[0]->text(), "BEEP ON/OFF");
    QCOMPARE(options->actions()[0]->objectName(), "BEEPCOM");
    QCOMPARE(options->actions()[1]->text(), "SET COM PORT");
    QMenu *ports = options->actions()[1]->menu();
    QCOMPARE(ports->objectName(), "COM_PORT");
    QStringList texts;
    for (QAction *item : ports->actions()) {
        texts << item->text();
        // text() returns a copy, so remove() leaves the menu item itself alone. "COM1:" becomes
        // "COM1" and the expected name is "COM1COM".
        QCOMPARE(item->objectName(), item->text().remove(':') + "COM");
    }
    QCOMPARE(texts, QStringList({"COM1:", "COM2:", "COM3:", "COM4:"}));
    // Added after the specified items, leaving them as they are.
    QCOMPARE(options->actions()[2]->text(), "PORT DEVICES...");
    QCOMPARE(options->actions()[2]->objectName(), "PORTDEVCOM");
    // This name also ends in COM, so the loop below would test its mark too if the item were
    // checkable.
    QVERIFY(!options->actions()[2]->isCheckable());
    for (QAction *item : form.findChildren<QAction *>()) {
        // checkOf() gives an int16_t and QCOMPARE wants both sides of one type, hence the cast. A
        // fresh window must read -1 for each checkable item whose name ends in COM.
        if (item->objectName().endsWith("COM") && item->isCheckable())
            QCOMPARE(Form1::checkOf(item), int16_t(-1));
    }
}

// Codes are decimal byte values. The rows are named after what the key shows, with the group added
// for the two MAG keys because their captions are equal.
void PanelTest::singleCodeKeySendsItsCodeOnce_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("code");
    QTest::newRow("H RNG") << "H_RANGE_COM" << 1;
    QTest::newRow("V RNG") << "V_RANGE_COM" << 2;
    QTest::newRow("FILT") << "FILTER_COM" << 10;
    QTest::newRow("INPUT") << "INPUT_COM" << 14;
    QTest::newRow("CHOP") << "CHOP_COM" << 15;
    QTest::newRow("MAG (WAVEFORM)") << "VGAIN_COM" << 20;
    QTest::newRow("75-100") << "PGAIN_75_100_COM" << 30;
    QTest::newRow("MAG (VECTOR)") << "PGAIN_MAG_COM" << 31;
    QTest::newRow("AUDIO") << "AUDIO_COM" << 50;
    QTest::newRow("PALSW") << "PALSW_COM" << 96;
}

// Clicks one key and checks that its code, and nothing else, reaches the line.
void PanelTest::singleCodeKeySendsItsCodeOnce()
{
    QFETCH(QString, control);
    QFETCH(int, code);
    PanelFixture panel;
    Form1 &form = panel.open();
    auto *key = form.findChild<QPushButton *>(control);
    QVERIFY(key);
    QTest::mouseClick(key, Qt::LeftButton);
    // The largest code in the rows is 96, so the narrowing to a byte loses nothing.
    QCOMPARE(panel.pty.read(1), Bytes {static_cast<unsigned char>(code)});
    // Reading one byte and then finding the line empty is what proves "once": a repeated code
    // would be left for drain(). The order matters, as drain() would otherwise take the expected
    // byte as well.
    QCOMPARE(panel.pty.drain(), Bytes {});
    QVERIFY(panel.toolkit.boxes.empty());
    QCOMPARE(panel.toolkit.beeps, 0); // beep is off in the fixture's settings
    // A plain key must leave the store state alone, so the flag still holds 0 after the click.
    QCOMPARE(form.session().state().STORE_ARMED, int16_t(0));
}

void PanelTest::closingSendsCode70()
{
    PanelFixture panel;
    Form1 &form = panel.open();
    // close() returns true only if the form accepted the close event, so this also shows that
    // sending the code does not hold the window open.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    // The braces make a list of one byte with the value 70, not seventy bytes.
    QCOMPARE(panel.pty.read(1), Bytes {70});
    QCOMPARE(panel.pty.drain(), Bytes {});
}

void PanelTest::closingOnFailedPortShowsTheBoxOnceAndCloses()
{
    PanelFixture panel;
    Form1 &form = panel.open();
    // This comes after open(), so the panel has started on a working line and the failure is first
    // met by the command sent on closing.
    panel.pty.closeController(); // the device goes away
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
    QCOMPARE(panel.toolkit.boxes[0].message, "CAN'T OPEN SPECIFIED PORT");
    QCOMPARE(panel.toolkit.boxes[0].title, "SERIAL PORT ERROR");
    // After the failed send the state holds port number 27. realSerialErrorBoxIsPlainWithOkOnly
    // finds the same number after a port that has no device.
    QCOMPARE(form.session().state().PORT_NUMBER, int16_t(27));
    // The form reference is dead from here on, so the state had to be read above. The box count is
    // compared again because a destructor that sent the code a second time would fail again and
    // add a box.
    panel.form.reset(); // destroying the closed window sends nothing more
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
}

// Shows the message box of the real toolkit and reads its properties while it is open. No panel is
// needed: a Session is driven directly, on a port that resolves to no device.
void PanelTest::realSerialErrorBoxIsPlainWithOkOnly()
{
    QString title, text;
    QMessageBox::StandardButtons buttons;
    // Icon and format start with values that differ from the expected ones, so the comparisons at
    // the end fail if the box never appeared.
    QMessageBox::Icon icon = QMessageBox::Warning;
    Qt::TextFormat format = Qt::RichText;
    // The box blocks its caller until it is dismissed, so the callback has to be queued
    // beforehand. It then runs inside the box's own event loop. Capturing by reference works
    // because the locals outlive that loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        icon = box->icon();
        format = box->textFormat();
        // The key press closes the box, so everything wanted from it has been copied by now.
        QTest::keyClick(box, Qt::Key_Enter);
    });
    QtToolkit toolkit;
    test::ToolkitView view(toolkit);
    // The directory is declared before the session and so is removed after it. It keeps the test
    // away from the user's own configuration.
    QTemporaryDir dir;
    SessionConfig config;
    config.configDir = dir.path().toStdString();
    // No port number gives a device, so the failure does not depend on which serial ports the
    // machine has.
    config.resolver = [](int16_t) { return std::nullopt; };
    Session session(view, std::move(config));
    session.usePort(0);
    session.SEND_COMMAND(15);
    // A false result means the command did not get through. The box has been shown and dismissed
    // by this point, so the captured values can be compared.
    QVERIFY(!session.waitForLine());
    QCOMPARE(title, "SERIAL PORT ERROR");
    QCOMPARE(text, "CAN'T OPEN SPECIFIED PORT");
    QCOMPARE(buttons, QMessageBox::Ok);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(session.state().PORT_NUMBER, int16_t(27));
}

// The macro creates the QApplication that widgets need. Q_OBJECT is used in a .cpp file here, so
// the generated moc code has to be included at the end, after the class is defined.
QTEST_MAIN(PanelTest)
#include "tst_panel.moc"
