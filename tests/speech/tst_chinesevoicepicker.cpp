// The choice of the voice that reads Chinese text, from voice lists as
// engines report them.

#include "speech/ChineseVoicePicker.h"

#include <QTest>

using namespace bw;

namespace {

// "name|locale", "C" for the C locale.
QList<VoiceCandidate> voices(const QStringList &entries)
{
    QList<VoiceCandidate> list;
    for (const QString &entry : entries) {
        // Everything after the first bar is the locale; "C" maps to QLocale::c().
        const QString locale = entry.section('|', 1);
        list.append({entry.section('|', 0, 0), locale == "C" ? QLocale::c() : QLocale(locale)});
    }
    return list;
}

} // namespace

class TestChineseVoicePicker : public QObject {
    Q_OBJECT

private slots:
    // Each row lists voices in the engine's order with the index pickChineseVoice must return, or
    // -1 when none qualifies.
    void picks_data()
    {
        QTest::addColumn<QStringList>("voices");
        QTest::addColumn<int>("expected");

        QTest::newRow("no voices") << QStringList{} << -1;
        QTest::newRow("english only") << QStringList{"English (America)|en_US", "Microsoft David|en_US"} << -1;
        // Among Chinese locales the first one wins whatever its region, so zh_TW at index 1 is
        // expected over zh_CN.
        QTest::newRow("first chinese locale, whatever its region")
            << QStringList{"David|en_US", "Tingting|zh_TW", "Huihui|zh_CN"} << 1;
        QTest::newRow("a chinese locale beats a name")
            << QStringList{"Chinese (Mandarin, latin as English)|C", "Sinji|zh_HK"} << 1;
        // Under the C locale the rows expect this preference: Mandarin reading Latin as Pinyin,
        // here index 3, then Latin as English, then other Mandarin variants, then another Chinese
        // language.
        QTest::newRow("espeak-ng under speech-dispatcher")
            << QStringList{"Bishnupriya Manipuri|C",
                           "Chinese (Mandarin, latin as English)+Adam|C",
                           "Chinese (Mandarin, latin as English)|C",
                           "Chinese (Mandarin, latin as Pinyin)|C",
                           "Hakka Chinese|C"}
            << 3;
        QTest::newRow("a variant reading pinyin before latin as english")
            << QStringList{"Chinese (Mandarin, latin as English)|C",
                           "Chinese (Mandarin, latin as Pinyin)+Adam|C"}
            << 1;
        QTest::newRow("latin as english before another chinese language")
            << QStringList{"Hakka Chinese|C", "Chinese (Mandarin, latin as English)+Max|C"} << 1;
        QTest::newRow("a mandarin variant before another chinese language")
            << QStringList{"Hakka Chinese|C", "Chinese (Mandarin)+Annie|C"} << 1;
        QTest::newRow("another chinese language as the last resort")
            << QStringList{"Klingon|C", "Hakka Chinese+Max|C", "Hakka Chinese|C"} << 2;
        // A bare code counts as the whole name or followed by a separator, as in
        // "cmn-latn-pinyin", but "cmnx" is refused.
        QTest::newRow("language code as the name") << QStringList{"Quenya|C", "cmn|C"} << 1;
        QTest::newRow("code with a script") << QStringList{"cmn-latn-pinyin|C"} << 0;
        QTest::newRow("name without a word for chinese") << QStringList{"Lojban|C", "cmnx|C"} << -1;
        // A real non-Chinese locale outweighs a name that mentions Chinese or Mandarin, so neither
        // voice is chosen.
        QTest::newRow("a name says chinese, the locale says otherwise")
            << QStringList{"Chinese (Cantonese, latin as Jyutping)|yue_HK", "Mandarin lessons|en_US"}
            << -1;
    }

    void picks()
    {
        QFETCH(QStringList, voices);
        QFETCH(int, expected);
        // The picker returns qsizetype, so the int column is converted before comparing.
        QCOMPARE(pickChineseVoice(::voices(voices)), qsizetype(expected));
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestChineseVoicePicker)
#include "tst_chinesevoicepicker.moc"
