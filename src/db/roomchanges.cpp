/*
 * Folds a later set of touched rows into an earlier one, in place; a reset on either side replaces
 * all the ids.
 */
#include "db/roomchanges.h"

namespace varnesk {

void RoomRowsTouched::merge(const RoomRowsTouched &later)
{
    if (reset)
        return;
    if (later.reset) {
        *this = RoomRowsTouched{roomId};
        reset = true;
        return;
    }
    for (const QString &id : later.added) {
        removed.remove(id);
        changed.remove(id);
        added.insert(id);
    }
    for (const QString &id : later.changed) {
        // A row added since the last load stays added, even if it changed again.
        if (!added.contains(id))
            changed.insert(id);
    }
    for (const QString &id : later.removed) {
        // An id added and then removed is still reported as removed.
        added.remove(id);
        changed.remove(id);
        removed.insert(id);
    }
    attachments.unite(later.attachments);
}

} // namespace varnesk
