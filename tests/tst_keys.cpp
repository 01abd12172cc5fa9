// The push keys clicked on the real panel: STORE and R'CALL as one-shot
// modifiers, the memory keys' three codes each, the EXT REF cycle, and what
// a failed send leaves armed.
#include "support/mouse_panel.h"

#include <QtTest>

using namespace zephra;
using zephra::test::Bytes;
using zephra::test::MousePanel;

namespace {

// The three codes of a key that obeys the modifiers: own when none is armed, store after STORE,
// recall after R'CALL. The caption serves to name the test rows.
struct MemoryKey
{
    const char *control;
    const char *caption;
    int own, store, recall;
};

// In each row the recall code is the store code plus 10. For EXT REF, own is just the code of its
// first state; the rest of its cycle is spelled out in the rows that click it repeatedly.
const MemoryKey MEMORY_KEYS[] = {
    {"SIZE_COM", "SIZE", 62, 72, 82},       {"TOP_BTM_COM", "TOP/BTM", 61, 73, 83},
    {"WFM_VEC_COM", "WFM/VEC", 60, 74, 84}, {"MIX_COM", "MIX-BLK", 40, 76, 86},
    {"CAL_COM", "CAL SIG", 93, 77, 87},     {"EXT_REF_COM", "EXT REF", 90, 78, 88},
};

// A key with the same code whether or not a modifier is armed.
struct SingleKey
{
    const char *control;
    const char *caption;
    int code;
};

const SingleKey SINGLE_KEYS[] = {
    {"H_RANGE_COM", "H RNG", 1},        {"V_RANGE_COM", "V RNG", 2},
    {"FILTER_COM", "FILT", 10},         {"INPUT_COM", "INPUT", 14},
    {"CHOP_COM", "CHOP", 15},           {"VGAIN_COM", "MAG (WAVEFORM)", 20},
    {"PGAIN_75_100_COM", "75-100", 30}, {"PGAIN_MAG_COM", "MAG (VECTOR)", 31},
    {"AUDIO_COM", "AUDIO", 50},         {"PALSW_COM", "PALSW", 96},
};

// Takes ints so that the tables' fields can be passed without a narrowing error. Codes must lie in
// 0 to 255, since the cast would silently wrap others.
Bytes bytesOf(std::initializer_list<int> codes)
{
    Bytes bytes;
    for (int code : codes)
        bytes.push_back(static_cast<unsigned char>(code));
    return bytes;
}

} // namespace

// Each test row builds a panel of its own, so an armed modifier or a half-finished EXT REF cycle
// does not carry over into the next row.
class KeysTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clicksSendTheirCodes_data();
    void clicksSendTheirCodes();
    void failedSendStillDisarms_data();
    void failedSendStillDisarms();
    void failedSendStillStepsExtRef();
};

void KeysTest::clicksSendTheirCodes_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<Bytes>("sent");

    // Three rows per key, one for each of its codes. SIZE, for instance, gives 62 alone, 72 after
    // STORE and 82 after R'CALL.
    for (const MemoryKey &key : MEMORY_KEYS) {
        const QString control = QString::fromLatin1(key.control);
        QTest::addRow("%s", key.caption) << QStringList {control} << bytesOf({key.own});
        QTest::addRow("STORE, %s", key.caption)
            << QStringList {"STO_COM", control} << bytesOf({key.store});
        QTest::addRow("R'CALL, %s", key.caption)
            << QStringList {"RECALL_COM", control} << bytesOf({key.recall});
    }
    QTest::addRow("R'CALL, SIZE, SIZE: the modifier is used up")
        << QStringList {"RECALL_COM", "SIZE_COM", "SIZE_COM"} << bytesOf({82, 62});
    QTest::addRow("STORE, SIZE, SIZE: the modifier is used up")
        << QStringList {"STO_COM", "SIZE_COM", "SIZE_COM"} << bytesOf({72, 62});
    // 77 here would mean that the first modifier had stayed in force.
    QTest::addRow("STORE, R'CALL, CAL SIG: the later modifier wins")
        << QStringList {"STO_COM", "RECALL_COM", "CAL_COM"} << bytesOf({87});
    QTest::addRow("R'CALL, STORE, CAL SIG: the later modifier wins")
        << QStringList {"RECALL_COM", "STO_COM", "CAL_COM"} << bytesOf({77});
    // A second STORE leaves the modifier armed; if it toggled, TOP/BTM would send its own 61.
    QTest::addRow("STORE twice, TOP/BTM")
        << QStringList {"STO_COM", "STO_COM", "TOP_BTM_COM"} << bytesOf({73});
    QTest::addRow("STORE and R'CALL alone send nothing")
        << QStringList {"STO_COM", "RECALL_COM", "STO_COM"} << Bytes {};
    QTest::addRow("EXT REF four times: states 1, 2, 3, 1")
        << QStringList {"EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM"}
        << bytesOf({90, 90, 91, 90});
    // Two full cycles of 90, 90, 91 and the first press of a third.
    QTest::addRow("EXT REF seven times: the cycle goes on")
        << QStringList(7, "EXT_REF_COM") << bytesOf({90, 90, 91, 90, 90, 91, 90});
    // The armed press does not move the cycle on.
    QTest::addRow("EXT REF, STORE, EXT REF, EXT REF, EXT REF")
        << QStringList {"EXT_REF_COM", "STO_COM", "EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM"}
        << bytesOf({90, 78, 90, 91});
    // The unarmed presses go through states 1, 2 and 3, giving 90, 90 and 91 around the 88. Had
    // the armed press taken a step, the bytes would be 90, 88, 91, 90.
    QTest::addRow("EXT REF, R'CALL, EXT REF, EXT REF, EXT REF")
        << QStringList {"EXT_REF_COM", "RECALL_COM", "EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM"}
        << bytesOf({90, 88, 90, 91});
    // This row shows the disarming alone: states 1 and 2 both send 90, so it cannot tell whether
    // the cycle moved.
    QTest::addRow("STORE, EXT REF, then EXT REF is disarmed")
        << QStringList {"STO_COM", "EXT_REF_COM", "EXT_REF_COM"} << bytesOf({78, 90});
    QTest::addRow("two MAG keys, two codes")
        << QStringList {"VGAIN_COM", "PGAIN_MAG_COM"} << bytesOf({20, 31});

    // The single-code keys neither use nor clear the modifiers.
    for (const SingleKey &key : SINGLE_KEYS) {
        // The memory key clicked last reveals the modifier's state. STORE, CHOP, MIX-BLK must give
        // 15 and 76; a 40 at the end would mean that CHOP had cleared STORE.
        const QString control = QString::fromLatin1(key.control);
        QTest::addRow("STORE, %s, MIX-BLK", key.caption)
            << QStringList {"STO_COM", control, "MIX_COM"} << bytesOf({key.code, 76});
        QTest::addRow("R'CALL, %s, WFM/VEC", key.caption)
            << QStringList {"RECALL_COM", control, "WFM_VEC_COM"} << bytesOf({key.code, 84});
    }
}

void KeysTest::clicksSendTheirCodes()
{
    QFETCH(QStringList, clicks);
    QFETCH(Bytes, sent);

    MousePanel panel;
    for (const QString &control : clicks)
        panel.click(control.toLatin1().constData());

    QCOMPARE(panel.bytes(sent.size()), sent);
    // A failed send puts up a message box, as the tests below show, so an empty list confirms that
    // none of the clicks failed.
    QVERIFY(panel.toolkit.boxes.empty());
    QCOMPARE(panel.toolkit.beeps, 0);
}

// Both modifiers are tried with an ordinary memory key and with EXT REF, whose unarmed presses
// also depend on a cycle.
void KeysTest::failedSendStillDisarms_data()
{
    QTest::addColumn<QString>("modifier");
    QTest::addColumn<QString>("memoryKey");
    QTest::addRow("STORE, SIZE") << "STO_COM"
                                 << "SIZE_COM";
    QTest::addRow("R'CALL, SIZE") << "RECALL_COM"
                                  << "SIZE_COM";
    QTest::addRow("STORE, EXT REF") << "STO_COM"
                                    << "EXT_REF_COM";
    QTest::addRow("R'CALL, EXT REF") << "RECALL_COM"
                                     << "EXT_REF_COM";
}

// The modifier is used up by the press, whether or not its byte went out.
void KeysTest::failedSendStillDisarms()
{
    QFETCH(QString, modifier);
    QFETCH(QString, memoryKey);

    MousePanel panel;
    // Clicked before the port is locked. The modifier sends nothing itself, so the one box
    // expected below belongs to the memory key.
    panel.click(modifier.toLatin1().constData());
    panel.lockPort();
    panel.click(memoryKey.toLatin1().constData());
    panel.unlockPort();
    QCOMPARE(panel.toolkit.boxes,
             (std::vector<test::RecordingToolkit::Box> {
                 {"CAN'T OPEN SPECIFIED PORT", "SERIAL PORT ERROR"}}));

    panel.choosePort1(); // after a failure every command goes to port 27
    // SIZE tells the outcome by its code: 62 when disarmed, 72 or 82 if STORE or R'CALL were still
    // armed. The lost byte must not turn up either.
    panel.click("SIZE_COM");
    QCOMPARE(panel.bytes(1), bytesOf({62}));
}

// The cycle advances with the press, not with a successful send, and a lost byte is not sent again
// later.
void KeysTest::failedSendStillStepsExtRef()
{
    MousePanel panel;
    panel.click("EXT_REF_COM"); // state 1
    panel.lockPort();
    panel.click("EXT_REF_COM"); // state 2, lost on the line
    panel.unlockPort();
    panel.choosePort1();
    panel.click("EXT_REF_COM"); // state 3
    panel.click("EXT_REF_COM"); // state 1

    // Three bytes for four presses, as the second was lost. If the failed press had not moved the
    // cycle, the next two would be states 2 and 3, and the bytes 90, 90, 91.
    QCOMPARE(panel.bytes(3), bytesOf({90, 91, 90}));
    // One box for the one failed press; the presses after the port was chosen again add none.
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
}

QTEST_MAIN(KeysTest)
#include "tst_keys.moc"
