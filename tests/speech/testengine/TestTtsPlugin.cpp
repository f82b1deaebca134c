// The plug-in that makes TestTtsEngine available as the engine "bwtest".

#include "TestTtsEngine.h"

#include <QTextToSpeechPlugin>

namespace bw::test {

// Carries no state; its metadata comes from bwtest.json.
class TestTtsPlugin : public QObject, public QTextToSpeechPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/6.0" FILE "bwtest.json")
    Q_INTERFACES(QTextToSpeechPlugin)

public:
    QTextToSpeechEngine *createTextToSpeechEngine(const QVariantMap &parameters, QObject *parent,
                                                  QString *errorString) const override
    {
        // A non-empty "failToStart" makes creation fail, with that text in errorString, so no
        // engine is created or registered with the log.
        const QString failure = parameters.value("failToStart").toString();
        if (!failure.isEmpty()) {
            *errorString = failure;
            return nullptr;
        }
        return new TestTtsEngine(parameters, parent);
    }
};

} // namespace bw::test

#include "TestTtsPlugin.moc"
