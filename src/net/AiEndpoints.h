#pragma once

#include "core/AppError.h"
#include "core/Result.h"
#include "net/ApiTypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

inline const QString kServiceModelsPath = QStringLiteral("AI/v2/GetServiceModel");
inline const QString kChatPath = QStringLiteral("AI/v2/Chat");
inline const QString kWordsPath = QStringLiteral("AI/v2/ScrivoWords");

// {"Prompts": [system message, user message]}; the user message holds the
// text part followed by one image part per image, in order.
QJsonObject chatBody(const QString &systemPrompt, const QString &userPrompt,
                     const QStringList &images = {});

// {"Context": context, "Chars": [chars...]}
QJsonObject wordsBody(const QString &context, const QStringList &chars);

// Reply readers; a transport or envelope failure is passed on unchanged.
Result<QString> chatReplyText(const Result<QByteArray> &reply);
Result<QList<ServiceModel>> serviceModelsReply(const Result<QByteArray> &reply);

// A server or AI failure that names a problem with the chosen model.
bool isModelSelectionError(const AppError &error);

// The model to fall back to: free models first, then the lowest rate, viewers
// only when nothing else is usable; never one the list offers for other
// jobs than chat.
std::optional<ServiceModel> pickFallbackModel(const QList<ServiceModel> &models);

} // namespace bw
