/*
 * Gives the shell's two providers their starting values: a foreground flag of true and a base
 * TrayHandle.
 */
#include "providers/shellproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const StateProvider<bool> appForegroundProvider(u"appForegroundProvider"_s, true);

const Provider<std::shared_ptr<TrayHandle>> trayHandleProvider(
    u"trayHandleProvider"_s, [](Ref) { return std::make_shared<TrayHandle>(); });

} // namespace varnesk
