/*
 * Moves a view's two callbacks from one feed to the next; a null feed still drops the old
 * connections and leaves a fresh, idle context.
 */
#include "features/rooms/feed.h"

namespace varnesk {

void connectFeed(QObject *owner, QObject *&context, const FeedBase *feed, std::function<void()> onStep,
                 std::function<void()> onStatus)
{
    delete context;
    context = new QObject(owner);
    if (!feed)
        return;
    QObject::connect(feed, &FeedBase::stepped, context, std::move(onStep));
    QObject::connect(feed, &FeedBase::statusChanged, context, std::move(onStatus));
}

} // namespace varnesk
