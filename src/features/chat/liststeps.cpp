/*
 * Plans the removes, moves and inserts between two id lists by replaying each step on its own copy
 * of the current list. For a, b, c, d to become c, x, a it removes row 3, then row 1, moves row 1
 * to 0 and inserts one row at 1. The copy has to follow each step, because the next row numbers
 * are read from it.
 */
#include "features/chat/liststeps.h"

#include <QSet>

namespace varnesk {

QList<ListStep> planListSteps(QStringList current, const QStringList &target)
{
    QList<ListStep> steps;
    const QSet<QString> wanted(target.begin(), target.end());
    // Walking up leaves the rows still to be checked at their old numbers.
    for (int row = int(current.size()) - 1; row >= 0;) {
        if (wanted.contains(current[row])) {
            --row;
            continue;
        }
        // A run of rows that go, removed as one.
        int first = row;
        while (first > 0 && !wanted.contains(current[first - 1]))
            --first;
        steps.append({ListStep::Kind::remove, first, row - first + 1, 0});
        current.remove(first, row - first + 1);
        row = first - 1;
    }
    const QSet<QString> kept(current.begin(), current.end());
    for (int i = 0; i < int(target.size()); ++i) {
        if (i < current.size() && current[i] == target[i])
            continue;
        if (kept.contains(target[i])) {
            // Rows above i already match the target, so the search starts at i and the move goes
            // upwards.
            const int from = int(current.indexOf(target[i], i));
            steps.append({ListStep::Kind::move, from, 1, i});
            current.move(from, i);
            continue;
        }
        // A run of new ids, inserted as one.
        int end = i;
        while (end < target.size() && !kept.contains(target[end]))
            ++end;
        steps.append({ListStep::Kind::insert, i, end - i, 0});
        for (int k = i; k < end; ++k)
            current.insert(k, target[k]);
        i = end - 1;
    }
    return steps;
}

} // namespace varnesk
