/*
 * Holds the current toast area under a provider key as a QPointer, which turns null when the area
 * is destroyed, and shows texts in it.
 */
#include "features/alerts/scaffoldmessenger.h"

#include "widgets/toastcenter.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const StateProvider<QPointer<ToastCenter>> scaffoldMessengerKey(u"appRootScaffoldMessenger"_s,
                                                                QPointer<ToastCenter>());

void showForegroundToast(const Ref &ref, const QString &text)
{
    ToastCenter::showWith(ref.read(scaffoldMessengerKey), text);
}

} // namespace varnesk
