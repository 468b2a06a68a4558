/*
 * Supplies the invitation dialog's fixed texts and has them follow a locale, either one handed in
 * or the one found from the scope at completion.
 */
#include "features/rooms/roominviteviewmodel.h"

#include "features/common/localetexts.h"

namespace varnesk {

RoomInviteTexts RoomInviteTexts::from(const Translations &texts)
{
    RoomInviteTexts t;
    t.title = texts.text(TextKey::desktopShellRoomInviteTitle);
    t.qrLabel = texts.text(TextKey::desktopShellRoomInviteQrLabel);
    t.done = texts.text(TextKey::desktopShellRoomInviteDone);
    return t;
}

void RoomInviteViewModel::setLocale(LocaleSettings &locale)
{
    followLocaleTexts(this, m_locale, locale, m_texts, &RoomInviteViewModel::textsChanged);
}

void RoomInviteViewModel::componentComplete()
{
    // With m_locale already set the scope is not asked; with no locale at all the texts stay
    // empty.
    if (LocaleSettings *locale = m_locale ? nullptr : scopeLocale(this))
        setLocale(*locale);
}

} // namespace varnesk
