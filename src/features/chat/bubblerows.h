#pragma once

#include "features/chat/messagelistmodel.h"
#include "models/group/state/roomstate.h"

#include <QList>

namespace varnesk {

class Translations;

// The bubble of a message: only its first attachment is shown; status, time and colours as the
// theme wants them.
BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const Translations &texts);
QList<BubbleRow> bubbleRows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts);

// bubbleRows over a timeline that changes a message or two at a time: a message equal to the one
// seen last time keeps its row, and a list that only grew or changed in place is brought up to
// date where it stands, without new lists of every row.
class BubbleRowCache
{
public:
    // Valid until the next call.
    const QList<BubbleRow> &rows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts);

private:
    // In step: the message each row was made from.
    QList<RoomMessageState> m_messages;
    QList<BubbleRow> m_rows;
    bool m_dark = false;
    const Translations *m_texts = nullptr;
};

} // namespace varnesk
