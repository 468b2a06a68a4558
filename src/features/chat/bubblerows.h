#pragma once

#include "features/chat/messagelistmodel.h"
#include "models/group/state/roomstate.h"

#include <QHash>

namespace varnesk {

class Translations;

// The bubble of a message: only its first attachment is shown; status, time and colours as the
// theme wants them.
BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const Translations &texts);
QList<BubbleRow> bubbleRows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts);

// bubbleRows over a timeline that changes a message or two at a time: a message equal to the one
// seen last time keeps its row, so a new list costs a comparison per message, not a new row.
class BubbleRowCache
{
public:
    QList<BubbleRow> rows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts);

private:
    struct Entry
    {
        RoomMessageState message;
        BubbleRow row;
    };
    QHash<QString, Entry> m_entries;
    bool m_dark = false;
    const Translations *m_texts = nullptr;
};

} // namespace varnesk
