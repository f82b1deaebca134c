/*
 * Runs the recognition of lesson pages. recognize() picks a vision model, either fixed in the
 * settings or chosen from the service's model list. It then prepares and encodes the pictures on a
 * worker thread, sends them with the fixed instruction through the API client and parses the
 * answer into a LessonOcrDraft. Each asynchronous step carries the generation number taken when
 * recognize() started and does nothing once m_generation has moved on, so cancel() or a newer
 * recognize() drops older work without calling its callback. An answer that cannot be parsed is
 * asked for once more with a larger token limit and a reminder.
 */
#include "LessonOcrService.h"

#include "ai/ImagePreparation.h"
#include "ai/LessonDraftParser.h"
#include "ai/ServiceModelChoice.h"
#include "app/SettingsStore.h"
#include "net/IApiClient.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

namespace bw {

const QString OCR_SYSTEM_PROMPT = QStringLiteral(
    "角色=>语文教材录入助手\n"
    "任务=>识别用户提供的课本页面图片，提取课文信息并输出JSON\n"
    "要求=>\n"
    "- 只输出图片中可见的文字，不得改写、补写或翻译；\n"
    "- 忽略拼音标注、页码、页眉页脚、插图说明和装饰性文字；\n"
    "- 正文保持原有顺序和段落，段落之间用换行分隔；\n"
    "- \u201C识字表\u201D和\u201C写字表\u201D只输出汉字，按原文顺序去重，用空格分隔，不要拼音；\n"
    "- \u201C积累\u201D收录词语表、好词好句、课后积累等内容；\n"
    "- 无法辨认的字用□代替；\n"
    "- 多张图片按上传顺序视为同一篇课文，合并去重；\n"
    "- 课文名称形如\u201C1 春天\u201D或\u201C第1课 春天\u201D；题目是不含课序的标题；\n"
    "- 只输出JSON，不要解释，不要Markdown。\n"
    "标准结果格式=>\n"
    "{\"name\":\"\",\"title\":\"\",\"content\":\"\",\"readingWords\":\"\",\"writingWords\":\"\","
    "\"accumulation\":\"\",\"warnings\":[]}\n");

namespace {

const QString kUserPrompt = QStringLiteral("请识别所附图片中的课文内容，按标准结果格式输出 JSON。");
// Appended on a new line to kUserPrompt, and only for the second attempt, after the first answer
// failed to parse.
const QString kRetryReminder =
    QStringLiteral("上一次返回不是有效 JSON，请只输出标准结果格式的 JSON。");
// The first attempt uses this token limit; the single retry uses kRetryTokenLimit, twice as many.
constexpr int kFirstTokenLimit = 8192;
constexpr int kRetryTokenLimit = 16384;
constexpr int kForceThink = 100;
constexpr int kOcrTimeoutMs = 180000;
constexpr int kAnswerDetailLength = 4000;

// A model whose name contains "glm" in any case gets the bare base64 text. All others get a data
// URL; for example, mimeType "image/png" gives "data:image/png;base64,<base64>".
QString imageString(const PreparedImage &image, const ServiceModel &model)
{
    const QString base64 = QString::fromLatin1(image.bytes.toBase64());
    if (model.model.contains(QStringLiteral("glm"), Qt::CaseInsensitive))
        return base64;
    return QStringLiteral("data:%1;base64,%2").arg(image.mimeType, base64);
}

// Prepares the pictures in order and turns them into the request's image
// strings. Stops at the first picture that fails or that pushes the total
// over the upload limit, so the rest are never encoded. Safe on any thread.
Result<QStringList> prepareUpload(const QList<LessonOcrSource> &sources, const ServiceModel &model)
{
    QStringList images;
    qsizetype total = 0;
    for (const LessonOcrSource &source : sources) {
        const Result<PreparedImage> image = prepareImage(source);
        if (!image.ok)
            return Result<QStringList>::failure(image.error);
        // The limit counts the prepared bytes before base64 encoding. The check comes after
        // adding, so a total exactly at kMaxOcrUploadBytes passes, while the picture that crosses
        // it fails the whole upload.
        total += image.value.bytes.size();
        if (total > kMaxOcrUploadBytes) {
            return Result<QStringList>::failure(
                {ErrorKind::InvalidInput,
                 QStringLiteral("图片总大小过大，请减少图片数量或压缩后重试")});
        }
        images.append(imageString(image.value, model));
    }
    return Result<QStringList>::success(images);
}

} // namespace

LessonOcrService::LessonOcrService(IApiClient *api, SettingsStore *settings, QObject *parent)
    : QObject(parent), m_api(api), m_settings(settings)
{
}

LessonOcrService::~LessonOcrService() = default;

QString LessonOcrService::lastModelLabel() const
{
    return m_modelLabel;
}

// Bumping the generation makes every pending callback of this service return without reporting,
// even one the abort itself triggers with an error. The abort also stops image requests already in
// flight at the API client.
void LessonOcrService::cancel()
{
    ++m_generation;
    m_api->abortImageRequests();
}

// Once a load has succeeded, this answers synchronously from m_models. force only clears the flag,
// so the old list stays until a new load succeeds. A failed load leaves the flag false, so the
// next call tries again. If the service is destroyed before the answer arrives, the callback is
// never called.
void LessonOcrService::requestModels(Callback<QList<ServiceModel>> callback, bool force)
{
    if (force)
        m_modelsLoaded = false;
    if (m_modelsLoaded) {
        callback(Result<QList<ServiceModel>>::success(m_models));
        return;
    }
    QPointer<LessonOcrService> self(this);
    m_api->getServiceModels(
        [self, callback = std::move(callback)](Result<QList<ServiceModel>> result) {
            if (!self)
                return;
            if (result.ok) {
                self->m_models = result.value;
                self->m_modelsLoaded = true;
            }
            callback(std::move(result));
        });
}

Result<ServiceModel> LessonOcrService::pickFromLoadedModels() const
{
    const ServiceModel chosen = pickAutoOcrModel(m_models);
    if (chosen.model.isEmpty()) {
        return Result<ServiceModel>::failure(
            {ErrorKind::Server, QStringLiteral("当前账号没有可用的识图模型，请联系管理员开通")});
    }
    return Result<ServiceModel>::success(chosen);
}

// A service and model both set in the settings are used without any network call. With either one
// empty, or with no settings, the model list is loaded (from the cache when possible) and the
// automatic choice is used. A list that cannot be loaded becomes a Network error carrying the list
// error's message.
void LessonOcrService::resolveModel(Callback<ServiceModel> callback)
{
    const QString service = m_settings ? m_settings->ocrService() : QString();
    const QString model = m_settings ? m_settings->ocrModel() : QString();
    if (!service.isEmpty() && !model.isEmpty()) {
        callback(Result<ServiceModel>::success(ServiceModel{service, model, model, 0, false, {}}));
        return;
    }
    QPointer<LessonOcrService> self(this);
    requestModels([self, callback = std::move(callback)](Result<QList<ServiceModel>> result) {
        if (!result.ok) {
            callback(Result<ServiceModel>::failure(
                {ErrorKind::Network,
                 QStringLiteral("无法获取识图模型：%1").arg(result.error.message)}));
            return;
        }
        callback(self->pickFromLoadedModels());
    }, false);
}

// An empty picture list fails at once, before the generation is bumped, so it does not cancel a
// recognition already running.
void LessonOcrService::recognize(const QList<LessonOcrSource> &sources,
                                 Callback<LessonOcrDraft> callback)
{
    if (sources.isEmpty()) {
        callback(Result<LessonOcrDraft>::failure(
            {ErrorKind::InvalidInput, QStringLiteral("请先添加图片")}));
        return;
    }
    const int generation = ++m_generation;
    QPointer<LessonOcrService> self(this);
    // The model is often known at once (fixed in the settings or cached);
    // the pictures are still prepared from the event loop so that the caller
    // never gets its answer before recognize() returns.
    resolveModel([self, generation, sources,
                  callback = std::move(callback)](Result<ServiceModel> resolved) mutable {
        if (!self)
            return;
        QTimer::singleShot(0, self, [self, generation, sources = std::move(sources),
                                     callback = std::move(callback),
                                     resolved = std::move(resolved)]() mutable {
            if (self && generation == self->m_generation)
                self->continueWithModel(resolved, sources, generation, std::move(callback));
        });
    });
}

// A failed model lookup is passed on unchanged as the draft's error, still from the event loop.
void LessonOcrService::continueWithModel(const Result<ServiceModel> &resolved,
                                         const QList<LessonOcrSource> &sources, int generation,
                                         Callback<LessonOcrDraft> callback)
{
    if (!resolved.ok) {
        callback(Result<LessonOcrDraft>::failure(resolved.error));
        return;
    }
    const ServiceModel model = resolved.value;
    // Decoding and encoding four phone photos takes a second or more, so it
    // runs on a worker thread; the answer comes back through the event loop
    // and is dropped when a newer recognition or a cancel came in between.
    QtConcurrent::run(prepareUpload, sources, model)
        .then(this, [this, model, generation,
                     callback = std::move(callback)](Result<QStringList> images) mutable {
            if (generation != m_generation)
                return;
            if (!images.ok) {
                callback(Result<LessonOcrDraft>::failure(images.error));
                return;
            }
            // The label is recorded only once the pictures are ready. So lastModelLabel() names
            // the model the last request went to, even if that request later fails.
            m_modelLabel = modelDisplayLabel(model);
            sendOcrRequest(model, images.value, kFirstTokenLimit, false, generation,
                           std::move(callback));
        });
}

// Checked again here because the retry is started from a reply callback; a request is never sent
// for a stale generation.
void LessonOcrService::sendOcrRequest(const ServiceModel &model, const QStringList &images,
                                      int tokenLimit, bool retry, int generation,
                                      Callback<LessonOcrDraft> callback)
{
    if (generation != m_generation)
        return;
    ChatOptions options;
    options.service = model.service;
    options.model = model.model;
    options.forceLimit = tokenLimit;
    options.forceThink = kForceThink;
    options.timeoutMs = kOcrTimeoutMs;
    options.path = QStringLiteral("AI/v2/Chat");
    const QString userPrompt =
        retry ? kUserPrompt + QLatin1Char('\n') + kRetryReminder : kUserPrompt;

    QPointer<LessonOcrService> self(this);
    m_api->chatWithImages(
        OCR_SYSTEM_PROMPT, userPrompt, images, options,
        [self, model, images, retry, generation,
         callback = std::move(callback)](Result<QString> reply) mutable {
            if (!self || generation != self->m_generation)
                return;
            if (!reply.ok) {
                callback(Result<LessonOcrDraft>::failure(reply.error));
                return;
            }
            Result<LessonOcrDraft> draft = parseLessonDraft(reply.value);
            if (draft.ok) {
                callback(std::move(draft));
                return;
            }
            // Only a parse failure is retried, and only once. The second call has retry set, so a
            // second bad answer ends with the parse error plus up to kAnswerDetailLength
            // characters of the raw answer in its detail. Request errors are reported straight
            // away.
            if (!retry) {
                self->sendOcrRequest(model, images, kRetryTokenLimit, true, generation,
                                     std::move(callback));
                return;
            }
            draft.error.detail = reply.value.left(kAnswerDetailLength);
            callback(std::move(draft));
        });
}

} // namespace bw
