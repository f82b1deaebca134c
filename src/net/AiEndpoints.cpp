/*
 * Builds the JSON bodies for chat and word-generation requests and reads the AI replies: the chat
 * text, and the service catalogue flattened into one ServiceModel per offered model.
 * isModelSelectionError() recognises failures that blame the chosen model, and pickFallbackModel()
 * picks a replacement from the catalogue using isUsable() and isBetter(). ApiClient chains the two
 * to retry a chat once with another model.
 */
#include "AiEndpoints.h"

#include "core/JsonLookup.h"
#include "net/ReplyEnvelope.h"

#include <QJsonArray>

namespace bw {

namespace {

// Builds one content part in the server's PartType/PartContent form; message() wraps parts with a
// role.
QJsonObject part(const QString &type, const QString &content)
{
    return QJsonObject{{QStringLiteral("PartType"), type}, {QStringLiteral("PartContent"), content}};
}

QJsonObject message(const QString &role, const QJsonArray &parts)
{
    return QJsonObject{{QStringLiteral("Role"), role}, {QStringLiteral("Parts"), parts}};
}

// A model needs both a service and a model name before it can be sent in the request headers.
bool isUsable(const ServiceModel &model)
{
    return !model.service.isEmpty() && !model.model.isEmpty();
}

// Whether `candidate` should replace `taken`: free beats paid, and within the
// same side of zero a strictly lower rate wins.
bool isBetter(const ServiceModel &candidate, const ServiceModel &taken)
{
    // A rate of zero or less counts as free. Candidate 0 against taken 0.5 wins on freeness; 0.3
    // against 0.5 wins on rate; -1 against 0 is free against free, and -1 < 0, so it wins.
    const bool candidateFree = candidate.priceRate <= 0;
    const bool takenFree = taken.priceRate <= 0;
    if (candidateFree != takenFree)
        return candidateFree;
    return candidate.priceRate < taken.priceRate;
}

} // namespace

QJsonObject chatBody(const QString &systemPrompt, const QString &userPrompt,
                     const QStringList &images)
{
    // The text part always comes first and the images follow in list order.
    QJsonArray userParts{part(QStringLiteral("Text"), userPrompt)};
    for (const QString &image : images)
        userParts.append(part(QStringLiteral("Image"), image));
    const QJsonArray prompts{
        message(QStringLiteral("system"), QJsonArray{part(QStringLiteral("Text"), systemPrompt)}),
        message(QStringLiteral("user"), userParts),
    };
    return QJsonObject{{QStringLiteral("Prompts"), prompts}};
}

QJsonObject wordsBody(const QString &context, const QStringList &chars)
{
    return QJsonObject{{QStringLiteral("Context"), context},
                       {QStringLiteral("Chars"), QJsonArray::fromStringList(chars)}};
}

Result<QString> chatReplyText(const Result<QByteArray> &reply)
{
    ReplyEnvelope envelope;
    AppError failure;
    if (!unpackReply(reply, envelope, failure))
        return Result<QString>::failure(failure);

    const AppError empty(ErrorKind::AiContent, QStringLiteral("AI 返回内容为空"));
    // A non-object payload is taken as plain text when it is a string. Any other type, or text
    // that is only whitespace, is reported as empty content.
    if (!envelope.value.isObject()) {
        const QString text = envelope.value.isString() ? envelope.value.toString() : QString();
        if (text.trimmed().isEmpty())
            return Result<QString>::failure(empty);
        return Result<QString>::success(text);
    }

    const QJsonObject object = envelope.value.toObject();
    const QJsonValue flag = findValue(object, {QStringLiteral("Success"), QStringLiteral("success")});
    // A missing or non-boolean success flag is taken as success, so only an explicit false reaches
    // the failure branch.
    const bool succeeded = flag.isBool() ? flag.toBool() : true;
    const QString text = stringValue(object, {QStringLiteral("Message"), QStringLiteral("message")});
    if (succeeded) {
        if (text.trimmed().isEmpty())
            return Result<QString>::failure(empty);
        return Result<QString>::success(text);
    }
    // The failure kind is read from the same Message text that becomes the error message.
    return Result<QString>::failure(
        {errorKindFor(text, 0), text.isEmpty() ? QStringLiteral("AI 服务暂不可用") : text});
}

Result<QList<ServiceModel>> serviceModelsReply(const Result<QByteArray> &reply)
{
    using R = Result<QList<ServiceModel>>;
    ReplyEnvelope envelope;
    AppError failure;
    if (!unpackReply(reply, envelope, failure))
        return R::failure(failure);

    QJsonArray services;
    // The catalogue may be the payload itself or an array wrapped in an object under data, Data,
    // services or Services.
    if (envelope.value.isArray()) {
        services = envelope.value.toArray();
    } else if (envelope.value.isObject()) {
        services = arrayValue(envelope.value.toObject(),
                              {QStringLiteral("data"), QStringLiteral("Data"),
                               QStringLiteral("services"), QStringLiteral("Services")});
    }
    // This failure covers a payload that held no service entries at all, as opposed to the later
    // check for services without named models.
    if (services.isEmpty())
        return R::failure({ErrorKind::BadData, QStringLiteral("模型列表格式异常或为空")});

    QList<ServiceModel> models;
    // std::as_const makes the loop use the array's const iterators.
    for (const QJsonValue &serviceValue : std::as_const(services)) {
        if (!serviceValue.isObject())
            continue;
        const QJsonObject service = serviceValue.toObject();
        const QString serviceName =
            stringValue(service, {QStringLiteral("name"), QStringLiteral("Name")});
        const QJsonArray infos =
            arrayValue(service, {QStringLiteral("modelInfos"), QStringLiteral("ModelInfos")});
        for (const QJsonValue &infoValue : infos) {
            if (!infoValue.isObject())
                continue;
            const QJsonObject info = infoValue.toObject();
            ServiceModel model;
            model.service = serviceName;
            model.model = stringValue(info, {QStringLiteral("name"), QStringLiteral("Name")});
            model.showName =
                stringValue(info, {QStringLiteral("showName"), QStringLiteral("ShowName")});
            const QJsonValue rate =
                findValue(info, {QStringLiteral("priceRate"), QStringLiteral("PriceRate")});
            // A missing or non-numeric rate becomes 0.0, which isBetter() treats as free.
            model.priceRate = rate.isDouble() ? rate.toDouble() : 0.0;
            const QJsonValue viewer =
                findValue(info, {QStringLiteral("isViewer"), QStringLiteral("IsViewer")});
            // Anything other than boolean true counts as not a viewer.
            model.isViewer = viewer.isBool() && viewer.toBool();
            const QJsonArray jobs = arrayValue(info, {QStringLiteral("jobs"), QStringLiteral("Jobs")});
            for (const QJsonValue &job : jobs) {
                // Non-string or empty job names are dropped.
                if (job.isString() && !job.toString().isEmpty())
                    model.jobs.append(job.toString());
            }
            // Only models without a name are dropped here; an empty service name passes and is
            // filtered later by isUsable().
            if (!model.model.isEmpty())
                models.append(model);
        }
    }
    if (models.isEmpty())
        return R::failure({ErrorKind::BadData, QStringLiteral("模型列表中没有可用模型")});
    return R::success(models);
}

bool isModelSelectionError(const AppError &error)
{
    // Only server and AI-content errors can name the model; timeouts, network failures and bad
    // data never count.
    if (error.kind != ErrorKind::Server && error.kind != ErrorKind::AiContent)
        return false;
    static const QStringList phrases{QStringLiteral("所选服务"), QStringLiteral("服务无效"),
                                     QStringLiteral("模型无效"), QStringLiteral("模型不存在"),
                                     QStringLiteral("没有可用模型")};
    // A single substring match anywhere in the message is enough.
    for (const QString &phrase : phrases) {
        if (error.message.contains(phrase))
            return true;
    }
    return false;
}

std::optional<ServiceModel> pickFallbackModel(const QList<ServiceModel> &models)
{
    std::optional<ServiceModel> taken;
    // The first pass skips viewers. The comparison is strict, so ties keep the earlier model:
    // rates 0.5, 0, 0 pick the first 0.
    for (const ServiceModel &model : models) {
        if (model.isViewer || !isUsable(model) || !canDoJob(model, kChatJob))
            continue;
        if (!taken || isBetter(model, *taken))
            taken = model;
    }
    if (taken)
        return taken;
    // Reached only when no non-viewer qualifies; it takes the first usable chat model in list
    // order, viewer or not, without comparing rates.
    for (const ServiceModel &model : models) {
        if (isUsable(model) && canDoJob(model, kChatJob))
            return model;
    }
    return std::nullopt;
}

} // namespace bw
