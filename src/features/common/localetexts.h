#pragma once

#include "i18n/localesettings.h"

#include <QObject>

namespace varnesk {

// The locale of the provider scope that built the view object, or nullptr outside one.
LocaleSettings *scopeLocale(const QObject *viewObject);

// Fills a view-model's texts from the locale now and again after every locale change, each
// time followed by the view-model's change signal. Texts is a gadget with a static
// from(const Translations &). The connection ends with the view-model or the locale.
template <typename Texts, typename Owner>
void followLocaleTexts(Owner *owner, LocaleSettings &locale, Texts &texts, void (Owner::*changed)())
{
    const auto refill = [owner, &locale, &texts, changed] {
        texts = Texts::from(locale.translations());
        Q_EMIT (owner->*changed)();
    };
    refill();
    QObject::connect(&locale, &LocaleSettings::localeChanged, owner, refill);
}

} // namespace varnesk
