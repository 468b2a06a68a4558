#include "features/chat/timelinefollower.h"

#include "features/chat/chatrules.h"

#include <algorithm>

namespace varnesk {

TimelineFollower::TimelineFollower(QObject *parent)
    : QObject(parent)
{
}

template<typename T>
bool TimelineFollower::update(T &field, T value)
{
    if (field == value)
        return false;
    field = value;
    Q_EMIT geometryChanged();
    return true;
}

void TimelineFollower::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    setPositioned(false);
    setPinned(true);
    setHeldAtEnd(false);
    Q_EMIT keyChanged();
}

void TimelineFollower::setCount(int count)
{
    if (!update(m_count, count))
        return;
    // After a change of the rows, the pin taken before it decides.
    if (m_pinned)
        followLater();
    nearOldest();
}

void TimelineFollower::setContentY(qreal y)
{
    if (update(m_contentY, y))
        nearOldest();
}

// Real bubble heights replace estimated ones after a jump and move the end without any change
// of the rows; a list the user has not moved since follows them.
void TimelineFollower::setOriginY(qreal y)
{
    if (update(m_originY, y) && m_heldAtEnd)
        followLater();
}

void TimelineFollower::setContentHeight(qreal height)
{
    if (update(m_contentHeight, height) && m_heldAtEnd)
        followLater();
}

void TimelineFollower::setHeight(qreal height)
{
    if (update(m_height, height) && m_heldAtEnd)
        followLater();
}

void TimelineFollower::setTopMargin(qreal margin)
{
    update(m_topMargin, margin);
}

void TimelineFollower::setBottomMargin(qreal margin)
{
    update(m_bottomMargin, margin);
}

void TimelineFollower::setMoving(bool moving)
{
    update(m_moving, moving);
}

// The scroll bar held is a movement of the user's as a drag is.
void TimelineFollower::setHeld(bool held)
{
    if (!update(m_held, held))
        return;
    if (held)
        setHeldAtEnd(false);
    else
        letGo();
}

void TimelineFollower::setAtStart(bool atStart)
{
    update(m_atStart, atStart);
}

void TimelineFollower::setHoldingTop(bool holding)
{
    update(m_holdingTop, holding);
}

qreal TimelineFollower::maxExtent() const
{
    return std::max<qreal>(0, m_contentHeight + m_topMargin + m_bottomMargin - m_height);
}

bool TimelineFollower::pinnedNow() const
{
    return m_heldAtEnd || isPinnedToBottom(m_positioned, offset() + m_topMargin, maxExtent());
}

void TimelineFollower::takePin()
{
    setPinned(pinnedNow());
    // The view tells its new count only as it lays the rows out for a frame, which would show
    // them short of the end: a list held at its end goes there once they are in.
    if (m_heldAtEnd)
        followLater(true);
}

void TimelineFollower::rowsChanged()
{
    setPinned(pinnedNow());
    if (m_pinned)
        followLater();
}

void TimelineFollower::movementStarted()
{
    setHeldAtEnd(false);
}

void TimelineFollower::movementEnded()
{
    letGo();
}

void TimelineFollower::letGo()
{
    if (m_count > 0)
        setPositioned(true);
    setPinned(pinnedNow());
    nearOldest();
}

void TimelineFollower::jumpToEnd()
{
    Q_EMIT jumpRequested();
    setPinned(true);
    setHeldAtEnd(true);
}

void TimelineFollower::focusEntered()
{
    m_focusPin = pinnedNow();
}

void TimelineFollower::focusSettled()
{
    if (m_focusPin && m_count > 0)
        jumpToEnd();
}

void TimelineFollower::follow(bool jump)
{
    // The user holds the list: their position stands until they let go.
    if (m_count == 0 || !m_pinned || m_moving || m_held)
        return;
    if (jump || shouldFollowEnd(m_pinned, true, offset() + m_topMargin, maxExtent()))
        jumpToEnd();
    else
        // At its end already, but rows just told of may not be laid out yet: the end they make
        // is followed too.
        setHeldAtEnd(true);
    setPositioned(true);
}

// Once the events now queued ran: the view lays the rows out in between.
void TimelineFollower::followLater(bool jump)
{
    m_jumpQueued = m_jumpQueued || jump;
    if (m_followQueued)
        return;
    m_followQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_followQueued = false;
            follow(std::exchange(m_jumpQueued, false));
        },
        Qt::QueuedConnection);
}

// Within a screen of the oldest row held, the page above it is read: only once the list has
// stood at its end and been left, and not while rows just read are placed above the row held.
void TimelineFollower::nearOldest()
{
    if (m_positioned && (m_moving || !m_pinned) && !m_holdingTop && m_count > 0 && !m_atStart && offset() < m_height)
        Q_EMIT olderWanted();
}

void TimelineFollower::setPinned(bool pinned)
{
    if (pinned == m_pinned)
        return;
    m_pinned = pinned;
    Q_EMIT pinnedChanged();
}

void TimelineFollower::setHeldAtEnd(bool held)
{
    if (held == m_heldAtEnd)
        return;
    m_heldAtEnd = held;
    Q_EMIT stateChanged();
}

void TimelineFollower::setPositioned(bool positioned)
{
    if (positioned == m_positioned)
        return;
    m_positioned = positioned;
    Q_EMIT stateChanged();
}

} // namespace varnesk
