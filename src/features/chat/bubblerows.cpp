#include "features/chat/bubblerows.h"

#include "features/chat/chatrules.h"
#include "db/roomenums.h"
#include "framework/json.h"
#include "gen/texts.h"
#include "i18n/translations.h"

#include <QHash>

namespace varnesk {

BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const Translations &texts)
{
    BubbleRow row;
    row.messageId = message.messageId;
    row.isMine = message.isMine;
    if (!message.isMine)
        row.sender = message.senderAlias.isEmpty() ? texts.text(TextKey::chatOtherDevice) : message.senderAlias;
    row.body = message.body;
    const RoomAttachmentState *first = message.attachments.isEmpty() ? nullptr : &message.attachments.first();
    row.hasAttachment = first != nullptr;
    if (first) {
        row.attachmentId = first->attachmentId;
        row.attachmentName = first->fileName;
        row.attachmentBytes = first->size;
        row.attachmentPath = first->localPath.value_or(QString());
        row.attachmentState = enumName(first->transferState);
        row.attachmentDurationMs = first->durationMs.value_or(-1);
    }
    row.imageOnly = first && isImageOnly(message.body, first->fileName, first->localPath.has_value());
    const BubbleLook look = bubbleLook(message.isMine, row.imageOnly, dark);
    row.bubbleColor = look.bubble;
    row.textColor = look.text;
    row.secondaryColor = look.secondary;
    row.linkColor = look.link;
    switch (message.sendState) {
    case MessageSendState::Sending: row.status = texts.text(TextKey::chatSending); break;
    case MessageSendState::Committed: break;
    case MessageSendState::Failed:
        row.status = texts.text(TextKey::chatSendFailed);
        row.failed = true;
        row.canResend = message.isMine;
        break;
    }
    row.time = formatMessageTime(message.clientCreatedAt);
    return row;
}

QList<BubbleRow> bubbleRows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts)
{
    QList<BubbleRow> rows;
    rows.reserve(messages.size());
    for (const RoomMessageState &message : messages)
        rows.append(bubbleRow(message, dark, texts));
    return rows;
}

const QList<BubbleRow> &BubbleRowCache::rows(const QList<RoomMessageState> &messages, bool dark,
                                             const Translations &texts)
{
    // Colours and texts are baked into the rows.
    if (dark != m_dark || &texts != m_texts) {
        m_messages.clear();
        m_rows.clear();
        m_dark = dark;
        m_texts = &texts;
    }
    qsizetype kept = 0;
    while (kept < m_messages.size() && kept < messages.size()
           && m_messages.at(kept).messageId == messages.at(kept).messageId)
        ++kept;
    if (kept < m_messages.size()) {
        // Removed or moved rows: each message finds its old row by id.
        QHash<QString, qsizetype> places;
        places.reserve(m_messages.size());
        for (qsizetype i = 0; i < m_messages.size(); ++i)
            places.insert(m_messages.at(i).messageId, i);
        QList<RoomMessageState> nextMessages;
        QList<BubbleRow> nextRows;
        nextMessages.reserve(messages.size());
        nextRows.reserve(messages.size());
        for (const RoomMessageState &message : messages) {
            const qsizetype at = places.value(message.messageId, -1);
            nextRows.append(at >= 0 && m_messages.at(at) == message ? std::move(m_rows[at])
                                                                    : bubbleRow(message, dark, texts));
            nextMessages.append(message);
        }
        m_messages = std::move(nextMessages);
        m_rows = std::move(nextRows);
        return m_rows;
    }
    for (qsizetype i = 0; i < kept; ++i) {
        if (m_messages.at(i) == messages.at(i))
            continue;
        m_messages[i] = messages.at(i);
        m_rows[i] = bubbleRow(messages.at(i), dark, texts);
    }
    for (qsizetype i = kept; i < messages.size(); ++i) {
        m_messages.append(messages.at(i));
        m_rows.append(bubbleRow(messages.at(i), dark, texts));
    }
    return m_rows;
}

} // namespace varnesk
