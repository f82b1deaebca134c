/*
 * Turns a chat image part into bytes and a picture format. An optional data URL header is checked
 * for a base64 field and an allowed media type, the payload is Base64-decoded strictly, and the
 * format is then decided from the leading bytes of the result. decodeChatPictures does this for
 * each image part in order, stops at the first failure, and prefixes its message with the
 * picture's 1-based position.
 */
#include "server/ImagePart.h"

namespace bw::server {

namespace {

const QString kNotAPicture = QStringLiteral("图片数据无法读取（需要 Base64 编码的图片或 data URL）");
const QString kWrongFormat = QStringLiteral("只支持 JPEG、PNG 或 WebP 格式的图片");

Result<EncodedPicture> refused(const QString &message)
{
    return Result<EncodedPicture>::failure({ErrorKind::InvalidInput, message});
}

bool sniffFormat(const QByteArray &bytes, PictureFormat &format)
{
    // The leading signature bytes decide the format. WebP needs at least 12 bytes because its
    // marker sits at offset 8, after the RIFF tag.
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        format = PictureFormat::Jpeg;
        return true;
    }
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        format = PictureFormat::Png;
        return true;
    }
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        format = PictureFormat::Webp;
        return true;
    }
    return false;
}

bool isAllowedMediaType(const QByteArray &type)
{
    // image/jpg is accepted alongside image/jpeg. The declared type only gates the input;
    // sniffFormat still decides the format.
    return type == "image/jpeg" || type == "image/jpg" || type == "image/png" || type == "image/webp";
}

} // namespace

const char *formatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Webp: return "webp";
    }
    return "";
}

Result<EncodedPicture> decodeImagePart(const QString &part)
{
    QByteArray text = part.trimmed().toLatin1();
    if (text.isEmpty())
        return refused(QStringLiteral("图片内容为空"));
    // The scheme is compared case-insensitively and the whole header is lowered. For example,
    // "DATA:Image/PNG;BASE64,…" gives the fields ["image/png", "base64"], and the text after the
    // first comma becomes the payload.
    if (text.left(5).toLower() == "data:") {
        const qsizetype comma = text.indexOf(',');
        if (comma < 0)
            return refused(kNotAPicture);
        const QByteArray header = text.mid(5, comma - 5).toLower();
        const QList<QByteArray> fields = header.split(';');
        // base64 may stand in any field, so extra parameters between the type and it are
        // tolerated.
        if (!fields.contains("base64"))
            return refused(kNotAPicture);
        // The media type is always the first field, trimmed.
        if (!isAllowedMediaType(fields.first().trimmed()))
            return refused(kWrongFormat);
        text = text.mid(comma + 1);
    }
    // Line breaks are allowed inside Base64; nothing else outside its alphabet.
    text.replace('\n', QByteArray()).replace('\r', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // With AbortOnBase64DecodingErrors, a byte outside the alphabet (a space or tab, for instance)
    // fails the decode. A decode that yields no bytes is refused the same way.
    if (!decoded || decoded.decoded.isEmpty())
        return refused(kNotAPicture);
    EncodedPicture picture;
    if (!sniffFormat(decoded.decoded, picture.format))
        return refused(kWrongFormat);
    picture.bytes = decoded.decoded;
    return Result<EncodedPicture>::success(picture);
}

Result<QList<EncodedPicture>> decodeChatPictures(const QList<ChatMessage> &messages)
{
    using Pictures = Result<QList<EncodedPicture>>;
    const QStringList parts = imageParts(messages);
    QList<EncodedPicture> pictures;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto picture = decodeImagePart(parts.at(i));
        if (!picture.ok) {
            // For example, a failure of the part at index 1 is reported with 第 2 张图片： followed by
            // that part's own message.
            return Pictures::failure({ErrorKind::InvalidInput,
                                      QStringLiteral("第 %1 张图片：%2").arg(i + 1).arg(picture.error.message)});
        }
        pictures.append(picture.value);
    }
    return Pictures::success(pictures);
}

} // namespace bw::server
