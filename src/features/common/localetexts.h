#pragma once

#include "i18n/localesettings.h"

#include <QObject>

namespace varnesk {

// The locale of the provider scope that built the view object, or nullptr outside one.
LocaleSettings *scopeLocale(const QObject *viewObject);

// Moves a view-model to another locale, or to none: its change signal then follows that
// locale's changes, and is emitted once now. False when it already had that locale.
template <typename Owner, typename Pointer>
bool moveToLocale(Owner *owner, Pointer &current, LocaleSettings *next, void (Owner::*changed)())
{
    if (next == current)
        return false;
    if (current)
        QObject::disconnect(current, nullptr, owner, nullptr);
    current = next;
    if (current)
        QObject::connect(current, &LocaleSettings::localeChanged, owner, changed);
    Q_EMIT (owner->*changed)();
    return true;
}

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

// The same for a view-model that can be given its locale more than once: current becomes next,
// and the texts follow next alone. Nothing happens when current is next already.
template <typename Texts, typename Owner>
void followLocaleTexts(Owner *owner, LocaleSettings *&current, LocaleSettings &next, Texts &texts,
                       void (Owner::*changed)())
{
    if (current == &next)
        return;
    if (current)
        QObject::disconnect(current, nullptr, owner, nullptr);
    current = &next;
    followLocaleTexts(owner, next, texts, changed);
}

} // namespace varnesk
