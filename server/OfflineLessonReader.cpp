/*
 * Reads lesson photos offline. picturesOf checks the number of image parts in a chat and decodes
 * them. read hands the pictures to the recognition pool, where each one becomes a grey page image
 * and then recognised lines. The lines of all pages are then arranged into one lesson, whose
 * compact JSON is the answer text. Every failure reaches the same callback as an AiAnswer failure.
 */
#include "server/OfflineLessonReader.h"

#include "server/LessonLayout.h"
#include "server/PagePicture.h"
#include "server/RecognitionPool.h"

#include <QJsonDocument>

namespace bw::server {

namespace {

AiAnswer readLesson(const QList<EncodedPicture> &pictures, IPageReader &reader)
{
    QList<OcrPage> pages;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const auto picture = pagePicture(pictures.at(i));
        if (!picture.ok)
            return AiAnswer::failure(QStringLiteral("第 %1 张图片：%2").arg(i + 1).arg(picture.error.message));
        const auto page = reader.read(picture.value);
        if (!page.ok)
            return AiAnswer::failure(QStringLiteral("第 %1 张图片：%2").arg(i + 1).arg(page.error.message));
        pages.append(page.value);
    }
    const LessonText lesson = arrangeLesson(pages);
    // A lesson with nothing in it is reported as a failure that asks for a clearer, upright photo,
    // not returned as empty JSON.
    if (lesson.isEmpty()) {
        return AiAnswer::failure(
            QStringLiteral("没有从图片中识别出文字，请确认照片清晰、文字方向朝上后重试"));
    }
    return AiAnswer::text(QString::fromUtf8(QJsonDocument(lesson.toJson()).toJson(QJsonDocument::Compact)));
}

} // namespace

Result<QList<EncodedPicture>> OfflineLessonReader::picturesOf(const QList<ChatMessage> &messages)
{
    using Pictures = Result<QList<EncodedPicture>>;
    // Only the image parts are counted here, so a request with no pictures or too many is refused
    // before any picture is decoded.
    const qsizetype count = imageParts(messages).size();
    if (count == 0) {
        return Pictures::failure(
            {ErrorKind::InvalidInput, QStringLiteral("本地识别只能读取课本页面的照片，请附上图片")});
    }
    if (count > kMaxPictures) {
        return Pictures::failure(
            {ErrorKind::InvalidInput, QStringLiteral("本地识别一次最多读取 %1 张图片").arg(kMaxPictures)});
    }
    return decodeChatPictures(messages);
}

void OfflineLessonReader::read(QList<EncodedPicture> pictures, AnswerCallback done)
{
    // The pictures move into the job, and done is copied into both handlers. The second handler
    // turns a message from the pool into a failed answer.
    m_pool.submit(
        [pictures = std::move(pictures), done](IPageReader &reader) {
            AiAnswer answer;
            try {
                answer = readLesson(pictures, reader);
            } catch (const std::exception &) {
                answer = AiAnswer::failure(QStringLiteral("文字识别失败，请稍后重试"));
            }
            done(answer);
        },
        [done](const QString &message) { done(AiAnswer::failure(message)); });
}

} // namespace bw::server
