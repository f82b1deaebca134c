// The speech service over a real QTextToSpeech whose engine is the scripted
// plug-in "bwtest": voice choice, speaking and engine failures.

#include "speech/QtTtsService.h"

#include "testengine/TestTtsLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace bw;
using namespace bw::test;

namespace {

const QString kEngine = QStringLiteral("bwtest");
const QString kInitializing = QStringLiteral("正在初始化语音");
const QString kNotAnswering = QStringLiteral("语音引擎没有响应，请检查音频输出设备");
const QStringList kEspeakVoices{
    "English (America)|en_US",
    "Bishnupriya Manipuri|C",
    "Chinese (Mandarin, latin as English)+Adam|C",
    "Chinese (Mandarin, latin as English)|C",
    "Chinese (Mandarin, latin as Pinyin)|C",
    "Hakka Chinese|C",
};

} // namespace

class TestQtTtsService : public QObject {
    Q_OBJECT

    // A service whose voice has been chosen.
    std::unique_ptr<QtTtsService> readyService(TestTtsLog &log)
    {
        auto tts = std::make_unique<QtTtsService>(kEngine, log.parameters(kEspeakVoices));
        tts->prepare();
        if (!QTest::qWaitFor([&] { return tts->isAvailable(); }, 5000))
            qWarning() << "speech did not become available:" << tts->statusText();
        return tts;
    }

private slots:
    void initTestCase() { QCoreApplication::addLibraryPath(QStringLiteral(BW_TEST_PLUGIN_DIR)); }

    void startsInitializing()
    {
        TestTtsLog log;
        QtTtsService tts(kEngine, log.parameters(kEspeakVoices));
        QVERIFY(!tts.isAvailable());
        QCOMPARE(tts.statusText(), kInitializing);
        // Nothing talks to an engine before it is asked for.
        QTest::qWait(50);
        QVERIFY(log.events().isEmpty());
        QCOMPARE(tts.statusText(), kInitializing);

        tts.prepare();
        QVERIFY(!tts.isAvailable());
        QCOMPARE(tts.statusText(), kInitializing);
        tts.speak(QStringLiteral("早"));
        QTRY_VERIFY(tts.isAvailable());
        QVERIFY(log.said().isEmpty());
    }

    void choosesAVoice_data()
    {
        QTest::addColumn<QStringList>("voices");
        QTest::addColumn<QString>("startLocale");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("status");

        QTest::newRow("mandarin under C, english desktop")
            << kEspeakVoices << "en_US" << "Chinese (Mandarin, latin as Pinyin)" << "";
        // speech-dispatcher lists no voices at all for a Chinese desktop
        // locale: the voices of other locales must be looked at too.
        QTest::newRow("mandarin under C, chinese desktop")
            << kEspeakVoices << "zh_CN" << "Chinese (Mandarin, latin as Pinyin)" << "";
        QTest::newRow("a chinese locale first")
            << QStringList{"Chinese (Mandarin)|C", "Tingting|zh_TW", "Huihui|zh_CN"} << "en_US"
            << "Tingting" << "";
        QTest::newRow("english only")
            << QStringList{"English (America)|en_US", "English (Scotland)|en_GB"} << "en_US" << ""
            << "设备未安装中文语音";
        QTest::newRow("no voices") << QStringList{} << "en_US" << "" << "设备未安装可用的语音";
    }

    void choosesAVoice()
    {
        QFETCH(QStringList, voices);
        QFETCH(QString, startLocale);
        QFETCH(QString, voice);
        QFETCH(QString, status);

        TestTtsLog log;
        QtTtsService tts(kEngine, log.parameters(voices, startLocale));
        tts.prepare();
        QTRY_VERIFY(tts.statusText() != kInitializing);
        QCOMPARE(tts.statusText(), status);
        QCOMPARE(tts.isAvailable(), status.isEmpty());
        QCOMPARE(tts.voiceName(), voice);
        if (!voice.isEmpty()) {
            // The engine ends on the voice's locale, the voice and full volume.
            const QStringList events = log.events();
            QVERIFY(events.size() >= 3);
            QVERIFY(events.at(events.size() - 3).startsWith("locale:"));
            QCOMPARE(events.at(events.size() - 2), "voice:" + voice);
            QCOMPARE(events.last(), QStringLiteral("volume:1"));
        }
    }

    // The failure is reported while the engine is created, before anyone
    // listens; the service still shows the engine's error text.
    void engineThatFailsToStartSaysWhy()
    {
        TestTtsLog log;
        QtTtsService tts(kEngine, log.parameters(kEspeakVoices, "en_US", "无法连接语音服务"));
        tts.prepare();
        QTRY_VERIFY(tts.statusText() != kInitializing);
        QVERIFY(!tts.isAvailable());
        QCOMPARE(tts.statusText(), QStringLiteral("Text to speech engine not initialized"));
    }

    // speech-dispatcher starts in an error when it has no voice for the
    // desktop's locale, yet it speaks with the voices it lists.
    void engineStartingInAnErrorMayStillSpeak_data()
    {
        QTest::addColumn<QStringList>("voices");
        QTest::addColumn<QString>("status");
        QTest::newRow("mandarin listed") << kEspeakVoices << "";
        QTest::newRow("no chinese voice")
            << QStringList{"English (America)|en_US"} << "Failed to initialize default locale and voice.";
    }

    void engineStartingInAnErrorMayStillSpeak()
    {
        QFETCH(QStringList, voices);
        QFETCH(QString, status);
        TestTtsLog log;
        QtTtsService tts(kEngine, log.parameters(voices, "zh_CN", QString(),
                                                 "Failed to initialize default locale and voice."));
        tts.prepare();
        QTRY_VERIFY(tts.statusText() != kInitializing);
        QCOMPARE(tts.statusText(), status);
        QCOMPARE(tts.isAvailable(), status.isEmpty());
    }

    void speaksTrimmedTextAndNotBlanks()
    {
        TestTtsLog log;
        auto tts = readyService(log);
        tts->speak(QStringLiteral("  \t "));
        tts->speak(QStringLiteral("  墨笺学伴\n"));
        QTRY_COMPARE(log.said(), QStringList{"墨笺学伴"});
    }

    // A new text stops the one being spoken and follows after a short pause;
    // a text that is overtaken while it waits is never spoken.
    void newTextInterruptsTheCurrentOne()
    {
        TestTtsLog log;
        auto tts = readyService(log);
        tts->speak(QStringLiteral("一"));
        QTRY_COMPARE(log.said(), QStringList{"一"});
        tts->speak(QStringLiteral("二"));
        tts->speak(QStringLiteral("三"));
        QTRY_COMPARE(log.said(), (QStringList{"一", "三"}));
        QTest::qWait(200);
        QCOMPARE(log.said(), (QStringList{"一", "三"}));

        const QStringList events = log.events();
        const QList<qint64> times = log.times();
        const qsizetype stop = events.indexOf("stop");
        const qsizetype third = events.indexOf("say:三");
        QVERIFY(stop >= 0 && stop < third);
        QVERIFY2(times.at(third) - times.at(stop) >= 60, "the engine gets a pause to settle");
    }

    void finishedTextLetsTheNextStartAtOnce()
    {
        TestTtsLog log;
        auto tts = readyService(log);
        tts->speak(QStringLiteral("一"));
        QTRY_COMPARE(log.said(), QStringList{"一"});
        log.finishSpeaking();
        QTest::qWait(50);
        tts->speak(QStringLiteral("二"));
        QTRY_COMPARE(log.said(), (QStringList{"一", "二"}));
        QVERIFY(!log.events().contains("stop"));
    }

    void stopDropsAWaitingText()
    {
        TestTtsLog log;
        auto tts = readyService(log);
        tts->speak(QStringLiteral("一"));
        QTRY_COMPARE(log.said(), QStringList{"一"});
        tts->speak(QStringLiteral("二"));
        tts->stop();
        QTest::qWait(250);
        QCOMPARE(log.said(), QStringList{"一"});
    }

    void engineErrorMakesSpeechUnavailable_data()
    {
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<QString>("status");
        QTest::newRow("with a reason") << "音频设备已断开" << "音频设备已断开";
        QTest::newRow("without a reason") << "" << "语音引擎错误";
    }

    void engineErrorMakesSpeechUnavailable()
    {
        QFETCH(QString, errorString);
        QFETCH(QString, status);
        TestTtsLog log;
        auto tts = readyService(log);
        log.raiseError(errorString);
        QTRY_VERIFY(!tts->isAvailable());
        QCOMPARE(tts->statusText(), status);
        tts->speak(QStringLiteral("墨笺学伴"));
        QTest::qWait(150);
        QVERIFY(log.said().isEmpty());
    }

    // Whoever asks is told what became of the text, once.
    void reportsWhatBecameOfEachText()
    {
        TestTtsLog log;
        auto tts = readyService(log);
        QList<SpeechOutcome> first, second, third, blank;
        const auto recordInto = [](QList<SpeechOutcome> &list) {
            return [&list](SpeechOutcome outcome) { list.append(outcome); };
        };
        tts->speakThen(QStringLiteral("一"), recordInto(first));
        QTRY_COMPARE(log.said(), QStringList{"一"});
        tts->speakThen(QStringLiteral("二"), recordInto(second));
        QTRY_COMPARE(first, QList<SpeechOutcome>{SpeechOutcome::Interrupted});
        QTRY_COMPARE(log.said(), (QStringList{"一", "二"}));
        log.finishSpeaking();
        QTRY_COMPARE(second, QList<SpeechOutcome>{SpeechOutcome::Spoken});

        tts->speakThen(QStringLiteral("三"), recordInto(third));
        QTRY_COMPARE(log.said(), (QStringList{"一", "二", "三"}));
        tts->stop();
        QTRY_COMPARE(third, QList<SpeechOutcome>{SpeechOutcome::Interrupted});

        tts->speakThen(QStringLiteral("  "), recordInto(blank));
        QCOMPARE(blank, QList<SpeechOutcome>{SpeechOutcome::Failed});
        QTest::qWait(100);
        QCOMPARE(first.size() + second.size() + third.size() + blank.size(), 4);
    }

    void textWhileUnavailableFailsAtOnce()
    {
        TestTtsLog log;
        QtTtsService tts(kEngine, log.parameters(kEspeakVoices));
        QList<SpeechOutcome> outcomes;
        tts.speakThen(QStringLiteral("墨笺学伴"),
                      [&](SpeechOutcome outcome) { outcomes.append(outcome); });
        QCOMPARE(outcomes, QList<SpeechOutcome>{SpeechOutcome::Failed});
    }

    // A speech server that takes longer than allowed to answer is reported;
    // when it answers after all, speech becomes usable.
    void engineSlowToStartIsReportedThenAccepted()
    {
        TestTtsLog log;
        SpeechTimeouts timeouts;
        timeouts.startMs = 150;
        QtTtsService tts(kEngine,
                         log.parameters(kEspeakVoices, "en_US", {}, {}, {{"startDelayMs", 900}}),
                         timeouts);
        tts.prepare();
        QTRY_COMPARE(tts.statusText(), kNotAnswering);
        QVERIFY(!tts.isAvailable());
        QTRY_VERIFY_WITH_TIMEOUT(tts.isAvailable(), 5000);
        QCOMPARE(tts.statusText(), QString());
    }

    // speech-dispatcher without an audio output hangs at the first text and
    // then answers nobody. The service gives up on it, says so, and neither
    // a later text nor closing waits for it.
    void engineThatHangsWhileSpeakingIsLeftAlone()
    {
        TestTtsLog log;
        SpeechTimeouts timeouts;
        timeouts.utteranceMs = 300;
        timeouts.perCharacterMs = 0;
        auto tts = std::make_unique<QtTtsService>(
            kEngine, log.parameters(kEspeakVoices, "en_US", {}, {}, {{"stopBlocksMs", 4000}}),
            timeouts);
        tts->prepare();
        QTRY_VERIFY(tts->isAvailable());

        QList<SpeechOutcome> outcomes;
        tts->speakThen(QStringLiteral("墨笺学伴"),
                       [&](SpeechOutcome outcome) { outcomes.append(outcome); });
        QTRY_COMPARE(outcomes, QList<SpeechOutcome>{SpeechOutcome::Failed});
        QVERIFY(!tts->isAvailable());
        QCOMPARE(tts->statusText(), kNotAnswering);

        tts->speak(QStringLiteral("再说一次"));
        tts->stop();
        QElapsedTimer closing;
        closing.start();
        tts.reset();
        QVERIFY2(closing.elapsed() < 1000, "closing must not wait for a hung engine");
        QCOMPARE(log.said(), QStringList{"墨笺学伴"});
        QVERIFY(!log.events().contains("stop"));
    }

    // The default engine in the test environment finds no speech server;
    // the service must say so instead of waiting for one.
    void defaultEngineWithoutSpeechServerGivesUp()
    {
        QtTtsService tts;
        tts.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(tts.statusText() != kInitializing, 10000);
        QVERIFY(!tts.isAvailable());
        QVERIFY(!tts.statusText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQtTtsService)
#include "tst_qttsservice.moc"
