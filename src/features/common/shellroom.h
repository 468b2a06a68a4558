#pragma once

#include "framework/provider/asyncvalue.h"

#include <QList>
#include <QString>

namespace varnesk {

// The little the shell needs of a room: its id and its name for the plain page.
struct ShellRoom
{
    QString roomId;
    QString name;

    bool operator==(const ShellRoom &) const = default;
};

using ShellRoomList = AsyncValue<QList<ShellRoom>>;

} // namespace varnesk
