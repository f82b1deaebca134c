// The automatic choice of the OCR vision model and the model labels.

#include "ai/ServiceModelChoice.h"

#include <QTest>

using namespace bw;

Q_DECLARE_METATYPE(bw::ServiceModel)

namespace {

// Builds an entry whose fifth field is true, which the rows below treat as the viewer flag, with
// an empty job list. The service defaults to "svc" so that an entry is only left without one when
// a row clears it on purpose.
ServiceModel viewer(const QString &model, double rate, const QString &showName = {},
                    const QString &service = QStringLiteral("svc"))
{
    return ServiceModel{service, model, showName, rate, true, {}};
}

} // namespace

class TestServiceModelChoice : public QObject {
    Q_OBJECT

private slots:
    void picksTheAutoOcrModel_data();
    void picksTheAutoOcrModel();
    void labels_data();
    void labels();
};

void TestServiceModelChoice::picksTheAutoOcrModel_data()
{
    QTest::addColumn<QList<ServiceModel>>("models");
    QTest::addColumn<QString>("chosen");

    // The expected choice is the lowest rate. A rate of 0.5 beats 5, zero beats any paid rate, and
    // a negative rate beats zero.
    QTest::newRow("cheapest paid") << QList{viewer("p5", 5), viewer("p05", 0.5)}
                                   << QStringLiteral("p05");
    QTest::newRow("free beats every paid one")
        << QList{viewer("p5", 5), viewer("p05", 0.5), viewer("free", 0)} << QStringLiteral("free");
    QTest::newRow("negative rate before zero")
        << QList{viewer("zero", 0), viewer("minus", -1)} << QStringLiteral("minus");
    // On equal rates the label decides with a case-sensitive comparison: "Beta" sorts before
    // "alpha", so the second entry, m2, is expected.
    QTest::newRow("upper case sorts first")
        << QList{viewer("m1", 0, "alpha"), viewer("m2", 0, "Beta")} << QStringLiteral("m2");
    // "zeta" is labelled by its show name "Alpha", while "Beta" has no show name and is labelled
    // by its model name. "Alpha" sorts first, so the expected model is zeta even though "Beta" <
    // "zeta".
    QTest::newRow("model name is the label without a show name")
        << QList{viewer("zeta", 1, "Alpha"), viewer("Beta", 1)} << QStringLiteral("zeta");
    QTest::newRow("equal rates and labels keep the server order")
        << QList{viewer("first", 0, "Same", "a"), viewer("second", 0, "Same", "b")}
        << QStringLiteral("first");
    // The non-viewer has the lowest rate, -5, yet the paid viewer is expected, so the viewer flag
    // filters entries before any rate is compared.
    QTest::newRow("non-viewers never chosen")
        << QList{ServiceModel{"svc", "text", {}, -5, false, {}}, viewer("paid", 3)}
        << QStringLiteral("paid");
    QTest::newRow("entries without service skipped")
        << QList{viewer("nameless", 0, {}, {}), viewer("paid", 3)} << QStringLiteral("paid");
    // A non-empty job list must name "lessonOcr" for the entry to qualify. The empty list that
    // viewer() gives counts as offered for every job, as the other rows show.
    QTest::newRow("a viewer offered for other jobs only is skipped")
        << QList{ServiceModel{"svc", "captioner", {}, 0, true, {"chat"}}, viewer("paid", 3)}
        << QStringLiteral("paid");
    // A non-Latin service name still counts as a service, so this free entry beats the paid one
    // listed before it.
    QTest::newRow("a viewer offered for reading pages")
        << QList{viewer("paid", 3), ServiceModel{"本地识别", "tesseract", {}, 0, true, {"lessonOcr"}}}
        << QStringLiteral("tesseract");
    QTest::newRow("nothing qualifies") << QList{ServiceModel{"svc", "text", {}, 0, false, {}}}
                                       << QString();
    QTest::newRow("empty list") << QList<ServiceModel>{} << QString();
}

void TestServiceModelChoice::picksTheAutoOcrModel()
{
    QFETCH(QList<ServiceModel>, models);
    QFETCH(QString, chosen);
    const ServiceModel picked = pickAutoOcrModel(models);
    QCOMPARE(picked.model, chosen);
    // When nothing qualifies, the whole result must equal a default-constructed entry, not just
    // carry an empty model name.
    if (chosen.isEmpty())
        QCOMPARE(picked, ServiceModel{});
}

void TestServiceModelChoice::labels_data()
{
    QTest::addColumn<ServiceModel>("model");
    QTest::addColumn<QString>("label");
    // A show name is preferred over the model name. A rate of zero or below appends the full-width
    // "（免费）" suffix, and a positive rate appends nothing.
    QTest::newRow("show name, free") << viewer("glm-4v", 0, "智谱识图")
                                     << QStringLiteral("智谱识图（免费）");
    QTest::newRow("model name, paid") << viewer("qwen-vl", 1.5) << QStringLiteral("qwen-vl");
    QTest::newRow("negative rate is free") << viewer("m", -0.1) << QStringLiteral("m（免费）");
}

void TestServiceModelChoice::labels()
{
    QFETCH(ServiceModel, model);
    QFETCH(QString, label);
    QCOMPARE(modelDisplayLabel(model), label);
}

QTEST_GUILESS_MAIN(TestServiceModelChoice)
#include "tst_servicemodelchoice.moc"
