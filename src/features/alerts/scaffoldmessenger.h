#pragma once

#include "framework/provider/provider.h"

#include <QPointer>

namespace varnesk {

class ToastCenter;

// The main view's message area, for code with no view of its own (alerts). The entry point sets
// it once the view tree exists; until then, and without a main view, it is null and such toasts
// are dropped.
extern const StateProvider<QPointer<ToastCenter>> scaffoldMessengerKey;

// Shows text in the area the key holds now, for the default duration; nothing without one.
void showForegroundToast(const Ref &ref, const QString &text);

} // namespace varnesk
