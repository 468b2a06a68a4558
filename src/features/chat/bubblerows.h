#pragma once

#include "features/chat/messagelistmodel.h"
#include "models/group/state/roomstate.h"

namespace varnesk {

class Translations;

// The bubble of a message: only its first attachment is shown; status, time and colours as the
// theme wants them.
BubbleRow bubbleRow(const RoomMessageState &message, bool dark, const Translations &texts);
QList<BubbleRow> bubbleRows(const QList<RoomMessageState> &messages, bool dark, const Translations &texts);

} // namespace varnesk
