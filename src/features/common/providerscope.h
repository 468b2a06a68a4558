#pragma once

class QObject;
class QQmlEngine;

namespace varnesk {

class ProviderContainer;

// The root provider scope of the view tree that an engine builds. The entry point sets it before
// it creates the root view; a view-model created by that engine finds it through any object of
// the tree. The container must outlive the engine's views.
void setProviderScope(QQmlEngine &engine, ProviderContainer *container);

// The scope of the engine that built the object, or nullptr when it has none.
ProviderContainer *providerScope(const QObject *viewObject);
// The scope the engine was given, or nullptr.
ProviderContainer *providerScope(const QQmlEngine &engine);

} // namespace varnesk
