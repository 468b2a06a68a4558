#pragma once

#include <QList>
#include <QStringList>

namespace varnesk {

// One structural step of a keyed list, applied in order to the rows as they stand after the
// steps before it.
struct ListStep
{
    enum class Kind { remove, insert, move };

    Kind kind = Kind::insert;
    int row = 0; // remove: first row; insert: where; move: the row that moves
    int count = 1; // remove and insert
    int to = 0; // move: its place once moved (its index in the target)

    bool operator==(const ListStep &) const = default;
};

// The steps that turn the ids `current` into `target` (ids unique in each): removes from the
// bottom up, then, top down, each row either in place, moved up from below, or inserted.
QList<ListStep> planListSteps(QStringList current, const QStringList &target);

} // namespace varnesk
