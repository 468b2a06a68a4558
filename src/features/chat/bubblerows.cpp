#include "features/chat/bubblerows.h"

#include "features/chat/chatrules.h"
#include "db/roomenums.h"
#include "framework/json.h"
#include "gen/texts.h"
#include "i18n/translations.h"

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

QList<BubbleRow> BubbleRowCache::rows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts)
{
    // Colours and texts are baked into the rows.
    if (dark != m_dark || &texts != m_texts) {
        m_entries.clear();
        m_dark = dark;
        m_texts = &texts;
    }
    QHash<QString, Entry> next;
    next.reserve(messages.size());
    QList<BubbleRow> rows;
    rows.reserve(messages.size());
    for (const RoomMessageState &message : messages) {
        const auto seen = m_entries.constFind(message.messageId);
        Entry entry = seen != m_entries.cend() && seen->message == message
            ? *seen
            : Entry{message, bubbleRow(message, dark, texts)};
        rows.append(entry.row);
        next.insert(message.messageId, std::move(entry));
    }
    m_entries = std::move(next);
    return rows;
}

} // namespace varnesk
