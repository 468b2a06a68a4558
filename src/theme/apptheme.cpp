/*
 * Turns the chosen mode, the desktop's preference and the application palette into a target
 * brightness, then moves one number, m_darkness, towards it. A new mode or a SystemColorScheme
 * signal enters through update(), which starts the animation; its steps go through setDarkness(),
 * whose colorsChanged makes views read their colours again. Getters keep no blended colours: they
 * mix the light and dark tables at the current m_darkness on each read.
 */
#include "theme/apptheme.h"

#include "theme/iconfont.h"
#include "theme/systemcolorscheme.h"

#include <QGuiApplication>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Declared without a body on purpose of use by blendRole(): a table type with no specialisation
// below fails at link time. The specialisations build both variants on first use and hand out
// references to them.
template<typename Table>
const Table &table(Brightness brightness);

template<>
const ThemePalette &table<ThemePalette>(Brightness b)
{
    static const ThemePalette light = themePalette(Brightness::light);
    static const ThemePalette dark = themePalette(Brightness::dark);
    return b == Brightness::dark ? dark : light;
}

template<>
const ColorSchemeRoles &table<ColorSchemeRoles>(Brightness b)
{
    static const ColorSchemeRoles light = colorSchemeRoles(Brightness::light);
    static const ColorSchemeRoles dark = colorSchemeRoles(Brightness::dark);
    return b == Brightness::dark ? dark : light;
}

template<>
const ControlColors &table<ControlColors>(Brightness b)
{
    static const ControlColors light = controlColors(Brightness::light);
    static const ControlColors dark = controlColors(Brightness::dark);
    return b == Brightness::dark ? dark : light;
}

template<>
const DrawerColors &table<DrawerColors>(Brightness b)
{
    static const DrawerColors light = drawerColors(Brightness::light);
    static const DrawerColors dark = drawerColors(Brightness::dark);
    return b == Brightness::dark ? dark : light;
}

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
bool paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

AppTheme::AppTheme(QObject *parent)
    : AppTheme(SystemColorScheme::session(), parent)
{
}

AppTheme::AppTheme(SystemColorScheme &system, QObject *parent)
    : QObject(parent)
    , m_system(system)
{
    m_animation.setDuration(animationMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setDarkness(value.toDouble()); });
    connect(&m_system, &SystemColorScheme::valueChanged, this, [this] { update(true); });
    // No animation here: on a dark desktop m_darkness goes straight from 0 to 1, so the first
    // screen does not fade in from light.
    update(false);
}

QString AppTheme::mode() const
{
    return enumName(m_mode);
}

void AppTheme::setMode(const QString &mode)
{
    // An unknown name selects system instead of being refused.
    setThemeMode(enumByName<ThemeMode>(mode).value_or(ThemeMode::system));
}

void AppTheme::setThemeMode(ThemeMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    update(true);
}

QString AppTheme::iconFontFamily() const
{
    return iconFont().family;
}

void AppTheme::update(bool animate)
{
    const Brightness target = effectiveBrightness(m_mode, m_system.value(), paletteIsDark());
    const double end = target == Brightness::dark ? 1.0 : 0.0;
    const bool changed = target != m_target;
    m_target = target;
    if (changed)
        Q_EMIT darkChanged();
    // A running change must stop first, or its next step would overwrite the value set below.
    m_animation.stop();
    if (!animate || m_darkness == end) {
        setDarkness(end);
        return;
    }
    // Starts from the present mix, not from the old end: a change reversed at 0.4 runs from 0.4
    // back to 0 without a jump.
    m_animation.setStartValue(m_darkness);
    m_animation.setEndValue(end);
    m_animation.start();
}

void AppTheme::setDarkness(double value)
{
    if (value == m_darkness)
        return;
    m_darkness = value;
    Q_EMIT colorsChanged();
}

// The member pointer's type selects the pair of tables, so a role can't be looked up in the wrong
// one.
template<typename Table>
QColor blendRole(QColor Table::*role, double darkness)
{
    return blendColors(table<Table>(Brightness::light).*role, table<Table>(Brightness::dark).*role,
                       darkness);
}

QColor AppTheme::blend(QColor ThemePalette::*role) const
{
    return blendRole(role, m_darkness);
}

QColor AppTheme::blend(QColor ColorSchemeRoles::*role) const
{
    return blendRole(role, m_darkness);
}

QColor AppTheme::blend(QColor ControlColors::*role) const
{
    return blendRole(role, m_darkness);
}

QColor AppTheme::blend(QColor DrawerColors::*role) const
{
    return blendRole(role, m_darkness);
}

// Only the colour depends on darkness; size, weight and line height come from the role's entry
// unchanged.
TextStyle AppTheme::style(TextRole role) const
{
    const TextStyleSpec entry = textStyleSpec(role);
    const QColor light = textColor(table<ThemePalette>(Brightness::light), entry.color);
    const QColor dark = textColor(table<ThemePalette>(Brightness::dark), entry.color);
    return {entry.pixelSize, entry.weight, entry.lineHeight, blendColors(light, dark, m_darkness)};
}

} // namespace varnesk
