/*
 * Fills the empty pane's texts from the translations, apart from two fixed hints, and has them
 * follow the locale once one is set.
 */
#include "features/shell/emptystateviewmodel.h"

#include "features/common/localetexts.h"

using namespace Qt::StringLiterals;

namespace varnesk {

EmptyStateTexts EmptyStateTexts::from(const Translations &texts)
{
    EmptyStateTexts t;
    t.appName = texts.text(TextKey::appName);
    t.noRoom = texts.text(TextKey::desktopShellNoGroupSelected);
    t.noRoomHint = texts.text(TextKey::desktopShellNoGroupSelectedHint);
    t.join = texts.text(TextKey::desktopShellJoinSharedGroup);
    t.nearby = texts.text(TextKey::desktopShellNearbyDevices);
    t.dropHint = u"拖放文件到此处发送"_s;
    t.dropHintDetail = u"或选择左侧共享群开始聊天"_s;
    return t;
}

void EmptyStateViewModel::setLocale(LocaleSettings &locale)
{
    followLocaleTexts(this, m_locale, locale, m_texts, &EmptyStateViewModel::textsChanged);
}

void EmptyStateViewModel::componentComplete()
{
    // A locale given earlier wins. Otherwise the scope's locale is used, and when there is none
    // the texts stay empty.
    if (LocaleSettings *locale = m_locale ? nullptr : scopeLocale(this))
        setLocale(*locale);
}

} // namespace varnesk
