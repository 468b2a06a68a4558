#pragma once

#include "db/keyedchangewatch.h"
#include "models/group/state/roomstate.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace varnesk {

// What one change of the store did to the rooms list.
struct RoomStatesStep
{
    QStringList changed; // rooms whose state is new: added, or different from the one held
    QStringList removed;
    bool moved = false; // a room kept its state but took another place

    bool isEmpty() const { return changed.isEmpty() && removed.isEmpty() && !moved; }
};

// The rooms list kept from one change of the store to the next. A room whose state did not
// change keeps the very object it had, so a message in one room costs that room, not the list.
// The order is the store's: this device's own rooms first, then by creation time; a room that
// comes or moves later goes after those of the same place.
class RoomStateList
{
public:
    using State = std::shared_ptr<const RoomState>;
    using Make = std::function<RoomState(const RoomWithOwnerStatus &)>;

    // With change.whole the rooms are the new list, in order; otherwise they are the touched
    // rooms still listed, and change.gone those that are not.
    RoomStatesStep apply(const RoomsChange &change, const Make &make);

    const QList<State> &states() const { return m_states; }
    State state(const QString &roomId) const;
    QList<RoomState> values() const;

private:
    struct Place
    {
        bool own = false;
        qint64 createdAt = 0;
        bool operator==(const Place &) const = default;
        bool before(const Place &other) const
        {
            return own != other.own ? own : createdAt < other.createdAt;
        }
    };

    static Place placeOf(const RoomWithOwnerStatus &row, const RoomState &state);
    // The held state when it equals the new one, else the new one.
    static State kept(const State &held, RoomState next, bool *changed);
    void insertInPlace(const State &state, const Place &place);

    QList<State> m_states;
    QList<Place> m_places; // beside m_states
};

} // namespace varnesk
