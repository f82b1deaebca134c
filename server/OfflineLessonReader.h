#pragma once

#include "core/Result.h"
#include "server/AiAnswer.h"
#include "server/ChatMessages.h"
#include "server/ImagePart.h"

#include <QList>

namespace bw::server {

class RecognitionPool;

// The built-in service "本地识别": reads photos of a textbook page offline
// and answers with the lesson JSON the client's lesson form takes, whatever
// the prompt says.
class OfflineLessonReader {
public:
    static constexpr int kMaxPictures = 10;

    explicit OfflineLessonReader(RecognitionPool &pool) : m_pool(pool) {}

    // The image parts of a chat, decoded and checked; an InvalidInput
    // failure says what is wrong with which picture.
    static Result<QList<EncodedPicture>> picturesOf(const QList<ChatMessage> &messages);

    // Reads the pictures in order on the pool and arranges them as one lesson.
    void read(QList<EncodedPicture> pictures, AnswerCallback done);

private:
    RecognitionPool &m_pool;
};

} // namespace bw::server
