/*
 * Turns message states into the flat rows that bubbles are drawn from. The overload with
 * BubbleTexts does the work and touches no translations; the other two extract the texts first and
 * call it. Within a row the attachment is filled in before the look is chosen, because the colours
 * depend on whether the bubble is only an image.
 */
#include "features/chat/bubblerows.h"

#include "features/chat/chatrules.h"
#include "db/roomenums.h"
#include "framework/json.h"
#include "gen/texts.h"
#include "i18n/translations.h"

namespace varnesk {

BubbleTexts BubbleTexts::from(const Translations &texts)
{
    // The values are matched by position, so their order has to be that of the fields in
    // BubbleTexts.
    return {texts.text(TextKey::chatOtherDevice), texts.text(TextKey::chatSending), texts.text(TextKey::chatSendFailed)};
}

BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const BubbleTexts &texts, TimelineKey order)
{
    BubbleRow row;
    row.messageId = message.messageId;
    row.order = order;
    row.isMine = message.isMine;
    // A message of this device leaves the sender unset; one from another device always gets a
    // name, the generic text standing in for an empty alias.
    if (!message.isMine)
        row.sender = message.senderAlias.isEmpty() ? texts.otherDevice : message.senderAlias;
    row.body = message.body;
    const RoomAttachmentState *first = message.attachments.isEmpty() ? nullptr : &message.attachments.first();
    row.hasAttachment = first != nullptr;
    if (first) {
        row.attachmentId = first->attachmentId;
        row.attachmentName = first->fileName;
        row.attachmentBytes = first->size;
        // The row has plain fields, so absence is encoded: an empty path for a file without a
        // local copy and, below, -1 for an unknown duration.
        row.attachmentPath = first->localPath.value_or(QString());
        row.attachmentState = enumName(first->transferState);
        row.attachmentDurationMs = first->durationMs.value_or(-1);
    }
    row.imageOnly = first && isImageOnly(message.body, first->fileName, first->localPath.has_value());
    // Without an attachment the kind is Text even for an empty body; "hi" with a file gives
    // TextAndFile, and an empty body with a file gives File.
    row.kind = !first ? BubbleRow::Kind::Text : message.body.isEmpty() ? BubbleRow::Kind::File : BubbleRow::Kind::TextAndFile;
    const BubbleLook look = bubbleLook(message.isMine, row.imageOnly, dark);
    row.bubbleColor = look.bubble;
    row.textColor = look.text;
    row.secondaryColor = look.secondary;
    row.linkColor = look.link;
    switch (message.sendState) {
    case MessageSendState::Sending: row.status = texts.sending; break;
    // A committed message keeps the status empty; only a pending or failed one has a text.
    case MessageSendState::Committed: break;
    case MessageSendState::Failed:
        row.status = texts.sendFailed;
        row.failed = true;
        // Another device's message can be marked failed but not sent again from here.
        row.canResend = message.isMine;
        break;
    }
    row.time = formatMessageTime(message.clientCreatedAt);
    return row;
}

BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const Translations &texts)
{
    return bubbleRow(message, dark, BubbleTexts::from(texts));
}

QList<BubbleRow> bubbleRows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts)
{
    // The texts are looked up once for the whole list rather than once per row.
    const BubbleTexts baked = BubbleTexts::from(texts);
    QList<BubbleRow> rows;
    rows.reserve(messages.size());
    // The size is read before the append, so it is the row's own index: the first row gets key 0,
    // the third key 2.
    for (const RoomMessageState &message : messages)
        rows.append(bubbleRow(message, dark, baked, TimelineKey{qint64(rows.size())}));
    return rows;
}

} // namespace varnesk
