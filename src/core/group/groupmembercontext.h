#pragma once

#include "core/group/groupmemberservice.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace varnesk {

// What the parts of the member service share: its configuration, the owner device known for
// each room, and whether the service was disposed. Each part holds it in shared ownership, so
// work that outlives dispose() still finds it; every coroutine checks disposed after each
// suspension.
struct GroupMemberContext
{
    explicit GroupMemberContext(GroupMemberServiceConfig config);

    AppDatabase &db() const;
    GroupHttpClient &http() const;
    std::chrono::milliseconds now() const;

    std::optional<Device> ownerForRoom(const QString &roomId) const;
    QCoro::Task<bool> isActiveMemberRoom(QString roomId) const;

    GroupMemberServiceConfig config;
    QHash<QString, Device> roomOwners;
    bool disposed = false;
};

bool isActiveMember(const Room &room);
// The owner device stored with a member room, when its endpoint is known.
std::optional<Device> ownerFromRow(const Room &room);

} // namespace varnesk
