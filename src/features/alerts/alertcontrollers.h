#pragma once

class QObject;

namespace varnesk {

class ProviderContainer;

// What the root view does for the alerts: gives its engine's message area to the messenger key
// and keeps both alert controllers built while root lives, so they follow the store from start
// to end of the run.
void startAlertControllers(ProviderContainer &scope, QObject *root);

} // namespace varnesk
