/*
 * Keeps the rooms list in step with the store and tells the caller which rooms changed, went away
 * or merely moved. States are immutable shared objects, and a new state equal to the held one is
 * dropped in favour of it, so a pointer comparison is enough to see that a room is unchanged.
 * m_states and m_places run in parallel: every insert and removal has to hit both at the same
 * index.
 */
#include "providers/roomstatelist.h"

namespace varnesk {

RoomStateList::Place RoomStateList::placeOf(const RoomWithOwnerStatus &row, const RoomState &state)
{
    return Place{state.isOwner, row.room.createdAt};
}

RoomStateList::State RoomStateList::state(const QString &roomId) const
{
    for (const State &held : m_states)
        if (held->roomId == roomId)
            return held;
    return nullptr;
}

// With nothing held the room counts as changed, which is how an added room gets into step.changed.
RoomStateList::State RoomStateList::kept(const State &held, RoomState next, bool *changed)
{
    *changed = !held || *held != next;
    return *changed ? std::make_shared<const RoomState>(std::move(next)) : held;
}

void RoomStateList::insertInPlace(const State &state, const Place &place)
{
    // Walks back from the end while the new place sorts strictly before its neighbour. With own/5,
    // own/9, joined/3, a new own/7 passes two entries and lands at index 1; an equal place stops
    // the walk, so ties go last.
    qsizetype at = m_places.size();
    while (at > 0 && place.before(m_places[at - 1]))
        --at;
    m_states.insert(at, state);
    m_places.insert(at, place);
}

RoomStatesStep RoomStateList::apply(const RoomsChange &change, const Make &make)
{
    RoomStatesStep step;
    if (change.whole) {
        QHash<QString, State> held;
        for (const State &state : std::as_const(m_states))
            held.insert(state->roomId, state);
        QList<State> states;
        QList<Place> places;
        states.reserve(change.rooms.size());
        places.reserve(change.rooms.size());
        for (const RoomWithOwnerStatus &row : change.rooms) {
            bool changed = false;
            RoomState next = make(row);
            // Read before next is moved into kept.
            const Place place = placeOf(row, next);
            states.append(kept(held.take(row.room.roomId), std::move(next), &changed));
            places.append(place);
            if (changed)
                step.changed.append(row.room.roomId);
        }
        // What take() left in held is no longer in the store; walking m_states instead of the hash
        // reports it in list order.
        for (const State &state : std::as_const(m_states))
            if (held.contains(state->roomId))
                step.removed.append(state->roomId);
        // Here all pointers are the held ones, so a difference between the lists can only be their
        // order.
        if (step.changed.isEmpty() && step.removed.isEmpty() && states != m_states)
            step.moved = true;
        m_states = std::move(states);
        m_places = std::move(places);
        return step;
    }
    const auto drop = [this](const QString &roomId) {
        for (qsizetype i = 0; i < m_states.size(); ++i)
            if (m_states[i]->roomId == roomId) {
                m_states.removeAt(i);
                m_places.removeAt(i);
                return true;
            }
        return false;
    };
    for (const QString &roomId : change.gone)
        if (drop(roomId))
            step.removed.append(roomId);
    for (const RoomWithOwnerStatus &row : change.rooms) {
        const QString &roomId = row.room.roomId;
        bool changed = false;
        RoomState next = make(row);
        const Place place = placeOf(row, next);
        qsizetype at = 0;
        while (at < m_states.size() && m_states[at]->roomId != roomId)
            ++at;
        const State state = kept(at < m_states.size() ? m_states[at] : nullptr, std::move(next), &changed);
        if (changed)
            step.changed.append(roomId);
        // An unchanged place keeps its index; reinserting would push the room behind others with
        // the same place.
        if (at < m_states.size() && m_places[at] == place) {
            m_states[at] = state;
            continue;
        }
        if (at < m_states.size()) {
            m_states.removeAt(at);
            m_places.removeAt(at);
            // A changed room is already reported, so moved covers just those that kept their
            // state.
            if (!changed)
                step.moved = true;
        }
        insertInPlace(state, place);
    }
    return step;
}

QList<RoomState> RoomStateList::values() const
{
    QList<RoomState> values;
    values.reserve(m_states.size());
    for (const State &state : m_states)
        values.append(*state);
    return values;
}

} // namespace varnesk
