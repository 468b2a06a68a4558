#pragma once

#include "features/chat/messagelistmodel.h"
#include "models/group/state/roomstate.h"

#include <QList>

namespace varnesk {

class Translations;

// The texts a bubble's row bakes in, taken from the translations on the GUI thread so that rows
// can be made on any thread.
struct BubbleTexts
{
    QString otherDevice;
    QString sending;
    QString sendFailed;

    static BubbleTexts from(const Translations &texts);
    bool operator==(const BubbleTexts &) const = default;
};

// The bubble of a message: only its first attachment is shown; status, time and colours as the
// theme wants them. The row stands where order puts it.
BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const BubbleTexts &texts, TimelineKey order = {});
BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const Translations &texts);
// The rows of a list given in timeline order, keyed by their place in it.
QList<BubbleRow> bubbleRows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts);

} // namespace varnesk
