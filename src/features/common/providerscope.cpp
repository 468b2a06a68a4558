/*
 * Maps each QML engine to its provider container in one table for the whole process, which view
 * objects search through the engine that made them. The containers are not owned here.
 */
#include "features/common/providerscope.h"

#include <QHash>
#include <QQmlEngine>

namespace varnesk {

namespace {

QHash<const QQmlEngine *, ProviderContainer *> &scopes()
{
    static QHash<const QQmlEngine *, ProviderContainer *> table;
    return table;
}

} // namespace

void setProviderScope(QQmlEngine &engine, ProviderContainer *container)
{
    const bool known = scopes().contains(&engine);
    if (!container) {
        scopes().remove(&engine);
        return;
    }
    scopes().insert(&engine, container);
    // Connected only for an engine not yet in the table, so replacing a container adds no second
    // handler. The pointer serves purely as a key.
    if (!known)
        QObject::connect(&engine, &QObject::destroyed, [key = &engine] { scopes().remove(key); });
}

ProviderContainer *providerScope(const QObject *viewObject)
{
    const QQmlEngine *engine = viewObject ? qmlEngine(viewObject) : nullptr;
    return engine ? providerScope(*engine) : nullptr;
}

ProviderContainer *providerScope(const QQmlEngine &engine)
{
    return scopes().value(&engine);
}

} // namespace varnesk
