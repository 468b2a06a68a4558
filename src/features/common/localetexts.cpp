/*
 * Reaches the locale settings by way of the view object's provider scope, and gives nullptr when
 * there is no scope.
 */
#include "features/common/localetexts.h"

#include "features/common/providerscope.h"
#include "framework/provider/providercontainer.h"
#include "providers/settingsproviders.h"

namespace varnesk {

LocaleSettings *scopeLocale(const QObject *viewObject)
{
    ProviderContainer *scope = providerScope(viewObject);
    return scope ? scope->read(localeSettingsProvider) : nullptr;
}

} // namespace varnesk
