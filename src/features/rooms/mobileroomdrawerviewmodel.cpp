/*
 * Supplies a narrow drawer with translated texts, a tile list and one error line, all derived from
 * a locale and a rail model handed in from outside. The error line depends on both, so a change of
 * the texts, of the rail or of the rail's state announces it again.
 */
#include "features/rooms/mobileroomdrawerviewmodel.h"

#include "features/common/localetexts.h"
#include "gen/texts.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// The failed list: the loading text, a line break and the error.
QString drawerErrorText(const Translations &texts, const QString &error)
{
    return texts.text(TextKey::mobileShellLoadingGroups) + u'\n' + error;
}

} // namespace

MobileRoomDrawerTexts MobileRoomDrawerTexts::from(const Translations &texts)
{
    MobileRoomDrawerTexts t;
    t.title = texts.text(TextKey::mobileShellHost);
    t.settings = texts.text(TextKey::mobileShellSettings);
    t.loading = texts.text(TextKey::mobileShellLoadingGroups);
    t.join = texts.text(TextKey::desktopShellJoinSharedGroup);
    return t;
}

MobileRoomDrawerViewModel::MobileRoomDrawerViewModel(QObject *parent)
    : QObject(parent)
{
    // errorText() contains a translated line, so new texts make it stale as well.
    connect(this, &MobileRoomDrawerViewModel::textsChanged, this, &MobileRoomDrawerViewModel::errorTextChanged);
}

void MobileRoomDrawerViewModel::setLocale(LocaleSettings &locale)
{
    m_tiles.setLocale(locale);
    followLocaleTexts(this, m_locale, locale, m_texts, &MobileRoomDrawerViewModel::textsChanged);
}

void MobileRoomDrawerViewModel::componentComplete()
{
    // A locale given earlier through setLocale() wins; the scope is asked only when there is none.
    if (LocaleSettings *locale = m_locale ? nullptr : scopeLocale(this))
        setLocale(*locale);
}

void MobileRoomDrawerViewModel::setRail(RoomRailViewModel *rail)
{
    if (rail == m_rail)
        return;
    // Without this, a rail that was replaced but still lives would keep signalling
    // errorTextChanged here.
    if (m_rail)
        disconnect(m_rail, nullptr, this, nullptr);
    m_rail = rail;
    m_tiles.setSourceModel(rail ? rail->rooms() : nullptr);
    if (rail)
        connect(rail, &RoomRailViewModel::stateChanged, this, &MobileRoomDrawerViewModel::errorTextChanged);
    Q_EMIT railChanged();
    Q_EMIT errorTextChanged();
}

QString MobileRoomDrawerViewModel::errorText() const
{
    // m_rail is a QPointer, so a destroyed rail reads as null and gives the empty text.
    return m_locale && m_rail && m_rail->failed() ? drawerErrorText(m_locale->translations(), m_rail->errorMessage())
                                                  : QString();
}

} // namespace varnesk
