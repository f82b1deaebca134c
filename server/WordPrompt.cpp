/*
 * Builds the two-message chat for an upstream word request. The system message is a fixed
 * instruction giving the role, the rules and the result JSON. The user message gives the lesson
 * text, if there is one, and then the characters separated by spaces.
 */
#include "server/WordPrompt.h"

namespace bw::server {

namespace {

const QString kWordInstruction = QStringLiteral(
    "角色=>小学语文组词助手\n"
    "任务=>为用户给出的每个生字组词\n"
    "要求=>\n"
    "- 每个生字给出 3 到 5 个包含这个字的常用词语，每个词语 2 到 4 个汉字；\n"
    "- 优先选用课文里出现的词语，其次是小学生熟悉的常用词语；\n"
    "- 只用汉字，不要拼音、标点、解释或 Markdown；\n"
    "- 按生字给出的顺序输出，每个生字一项；\n"
    "- 只输出 JSON。\n"
    "标准结果格式=>\n"
    "{\"词语\":[{\"生字\":\"春\",\"词汇\":[\"春天\",\"春风\",\"春雨\"]}]}\n");

ChatMessage textMessage(const QString &role, const QString &text)
{
    return ChatMessage{role, {ChatPart{false, text}}};
}

} // namespace

QList<ChatMessage> wordRequestMessages(const QString &context, const QList<QChar> &characters)
{
    QStringList listed;
    for (const QChar c : characters)
        listed.append(QString(c));
    QString user;
    // The context is cut to kMaxPromptContextLength before trimming, so context that is only
    // whitespace adds no lesson section.
    const QString lesson = context.left(kMaxPromptContextLength).trimmed();
    if (!lesson.isEmpty())
        user += QStringLiteral("课文=>\n") + lesson + QStringLiteral("\n");
    user += QStringLiteral("生字=>") + listed.join(QLatin1Char(' '))
            + QStringLiteral("\n请按标准结果格式输出 JSON。");
    return {textMessage(QStringLiteral("system"), kWordInstruction), textMessage(QStringLiteral("user"), user)};
}

} // namespace bw::server
