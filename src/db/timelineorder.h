#pragma once

#include "db/roomenums.h"

#include <QList>

#include <algorithm>
#include <tuple>

namespace varnesk {

// Where a message stands in a timeline: what the order of rows is made of.
struct TimelineKey
{
    qint64 roomSeq = 0;
    qint64 clientCreatedAt = 0;
    MessageSendState sendState = MessageSendState::Committed;

    bool operator==(const TimelineKey &) const = default;
};

// The order the rows are read in: numbered rows (0 and up) by number, then provisional ones by
// client time, then number.
inline bool readBefore(const TimelineKey &a, const TimelineKey &b)
{
    const bool aProvisional = a.roomSeq < 0;
    const bool bProvisional = b.roomSeq < 0;
    if (aProvisional != bProvisional)
        return bProvisional;
    if (aProvisional && a.clientCreatedAt != b.clientCreatedAt)
        return a.clientCreatedAt < b.clientCreatedAt;
    return a.roomSeq < b.roomSeq;
}

// The timeline's order where no failed row takes part: committed rows as read, then the rows
// still on their way by client time. A total order, so a row finds its place by search.
inline bool shownBefore(const TimelineKey &a, const TimelineKey &b)
{
    const bool aSending = a.sendState == MessageSendState::Sending;
    const bool bSending = b.sendState == MessageSendState::Sending;
    if (aSending != bSending)
        return bSending;
    if (aSending && a.clientCreatedAt != b.clientCreatedAt)
        return a.clientCreatedAt < b.clientCreatedAt;
    return readBefore(a, b);
}

// Rows given in read order (readBefore) put in timeline order: committed rows as read form the
// base; each failed row, oldest first, after the last row written no later than it (at the
// front when there is none); rows still on their way last, by client time.
template <typename T, typename KeyOf>
QList<T> arrangeTimeline(QList<T> all, KeyOf keyOf)
{
    QList<T> base;
    QList<T> failed;
    QList<T> sending;
    base.reserve(all.size());
    for (auto &row : all) {
        switch (keyOf(row).sendState) {
        case MessageSendState::Committed: base.push_back(std::move(row)); break;
        case MessageSendState::Failed: failed.push_back(std::move(row)); break;
        case MessageSendState::Sending: sending.push_back(std::move(row)); break;
        }
    }
    const auto byClientTime = [&](const T &a, const T &b) {
        return keyOf(a).clientCreatedAt < keyOf(b).clientCreatedAt;
    };
    std::stable_sort(failed.begin(), failed.end(), byClientTime);
    std::stable_sort(sending.begin(), sending.end(), byClientTime);
    for (auto &row : failed) {
        qsizetype at = base.size();
        while (at > 0 && keyOf(base[at - 1]).clientCreatedAt > keyOf(row).clientCreatedAt)
            --at;
        base.insert(at, std::move(row));
    }
    for (auto &row : sending)
        base.push_back(std::move(row));
    return base;
}

} // namespace varnesk
