#pragma once

#include "core/Result.h"
#include "server/ChatMessages.h"

#include <QByteArray>
#include <QString>

namespace bw::server {

// The picture formats the AI endpoints take.
enum class PictureFormat { Jpeg, Png, Webp };

struct EncodedPicture {
    QByteArray bytes;
    PictureFormat format = PictureFormat::Jpeg;
};

// Reads an image part of a chat: a data URL ("data:image/png;base64,…") or
// bare Base64. The format is decided by the bytes, never by the declared
// type; anything but JPEG, PNG or WebP is refused (InvalidInput, with the
// reason as a message to show).
Result<EncodedPicture> decodeImagePart(const QString &part);

const char *formatName(PictureFormat format); // "jpeg", "png", "webp"

// Every image part of a chat, decoded in order; a failure names the picture
// ("第 2 张图片：…").
Result<QList<EncodedPicture>> decodeChatPictures(const QList<ChatMessage> &messages);

} // namespace bw::server
