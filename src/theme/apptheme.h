/*
 * Exposes the theme to QML as one singleton of colour and text style properties. Writing the mode
 * or a change of the desktop's preference leads to update(), which sets the target brightness and
 * lets the animation carry m_darkness from 0 (light) to 1 (dark) or back. Blended getters compute
 * their result from m_darkness when read, and share the single signal colorsChanged, which makes
 * bindings read them again. Colours from fixedColors() do not depend on the brightness and are
 * declared CONSTANT. Mode, target and darkness are separate states: during a change the target is
 * already new while the colours are still on their way.
 */
#pragma once

#include "theme/themetables.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantAnimation>

namespace varnesk {

// A forward declaration is enough here, since the class holds only a reference; the header with
// its signal is included by the implementation.
class SystemColorScheme;

// One text style as views apply it.
struct TextStyle
{
    // A value type: views receive a copy, so its properties can be CONSTANT although the colour
    // changes with the theme. The change arrives as a whole new TextStyle, announced by the
    // colorsChanged of the AppTheme property it was read from.
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(int pixelSize MEMBER pixelSize CONSTANT)
    Q_PROPERTY(int weight MEMBER weight CONSTANT)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)

public:
    // These defaults show only in a TextStyle built without values; AppTheme::style() fills in the
    // four fields.
    int pixelSize = 14;
    int weight = 400;
    qreal lineHeight = 1.5;
    QColor color;

    // Compares field by field. The same role read at darkness 0 and at 1 is equal only if its two
    // text colours are, since the other fields do not move.
    bool operator==(const TextStyle &) const = default;
};

// The look of every screen, one instance per engine. The brightness follows `mode` ("system",
// "light" or "dark"; "system" follows the desktop); on a change every colour blends from the
// old table to the new one in 200 ms.
class AppTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(QColor brandGreen READ brandGreen NOTIFY colorsChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY colorsChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor cardSurface READ cardSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY colorsChanged)
    Q_PROPERTY(QColor mutedFill READ mutedFill NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY colorsChanged)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor tooltipBackground READ tooltipBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor tooltipText READ tooltipText NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBackground READ snackBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackText READ snackText NOTIFY colorsChanged)
    Q_PROPERTY(QColor selection READ selection NOTIFY colorsChanged)
    Q_PROPERTY(QColor cursor READ cursor NOTIFY colorsChanged)
    Q_PROPERTY(QColor progressTrack READ progressTrack NOTIFY colorsChanged)
    Q_PROPERTY(QColor scrollbarThumb READ scrollbarThumb NOTIFY colorsChanged)
    Q_PROPERTY(QColor switchThumb READ switchThumb NOTIFY colorsChanged)
    Q_PROPERTY(QColor dialogShadow READ dialogShadow NOTIFY colorsChanged)
    Q_PROPERTY(QColor menuShadow READ menuShadow NOTIFY colorsChanged)
    Q_PROPERTY(QColor emptyStateHalo READ emptyStateHalo NOTIFY colorsChanged)
    Q_PROPERTY(QColor deepGreen READ deepGreen CONSTANT)
    Q_PROPERTY(QColor deepGreenHover READ deepGreenHover CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor hoverFill READ hoverFill CONSTANT)
    Q_PROPERTY(QColor presenceOnline READ presenceOnline CONSTANT)
    Q_PROPERTY(QColor presenceOffline READ presenceOffline CONSTANT)
    Q_PROPERTY(QColor qrBackground READ qrBackground CONSTANT)
    Q_PROPERTY(QColor overlayText READ overlayText CONSTANT)
    Q_PROPERTY(QColor overlayLabel READ overlayLabel CONSTANT)
    Q_PROPERTY(QColor overlayBar READ overlayBar CONSTANT)
    Q_PROPERTY(QColor overlayTrack READ overlayTrack CONSTANT)
    Q_PROPERTY(QColor imagePlaceholder READ imagePlaceholder CONSTANT)
    Q_PROPERTY(QColor previewBackground READ previewBackground CONSTANT)
    Q_PROPERTY(QColor previewBar READ previewBar CONSTANT)
    Q_PROPERTY(QColor previewText READ previewText CONSTANT)
    Q_PROPERTY(QColor previewHint READ previewHint CONSTANT)
    Q_PROPERTY(QColor dropOverlay READ dropOverlay CONSTANT)
    Q_PROPERTY(QColor drawerStrongTone READ drawerStrongTone NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerDimTone READ drawerDimTone NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerJoinLabel READ drawerJoinLabel NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerSelectedTile READ drawerSelectedTile NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerHoveredTile READ drawerHoveredTile NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerPanel READ drawerPanel NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerOwnerOnline READ drawerOwnerOnline NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerOwnerOffline READ drawerOwnerOffline NOTIFY colorsChanged)
    Q_PROPERTY(QColor drawerUnreadDot READ drawerUnreadDot NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle headlineSmall READ headlineSmall NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle titleLarge READ titleLarge NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle titleMedium READ titleMedium NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle titleSmall READ titleSmall NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle bodyLarge READ bodyLarge NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle bodyMedium READ bodyMedium NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle bodySmall READ bodySmall NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle labelLarge READ labelLarge NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle labelMedium READ labelMedium NOTIFY colorsChanged)
    Q_PROPERTY(varnesk::TextStyle labelSmall READ labelSmall NOTIFY colorsChanged)

public:
    // The length of a change whatever distance is left: from 0.4 back to 0 takes as long as from 1
    // to 0. The animation keeps its default linear curve, so a full change stands at 0.5 after 100
    // ms.
    static constexpr int animationMs = 200;

    // The constructor the QML engine uses to create the singleton, so it has to work without
    // arguments. It passes the process-wide SystemColorScheme on to the other one.
    explicit AppTheme(QObject *parent = nullptr);
    // Follows the given source of the desktop's preference instead of the session bus's.
    AppTheme(SystemColorScheme &system, QObject *parent = nullptr);

    // The choice, not its outcome: with "system" on a dark desktop this stays "system" while
    // dark() is true.
    QString mode() const;
    // Looks the name up and goes on to setThemeMode(); a name that matches no mode acts as
    // "system", so mode() may then return something other than what was written.
    void setMode(const QString &mode);
    // Does nothing when the mode is already set. Otherwise it stores the mode, emits modeChanged
    // and lets update() animate to the new brightness, if that differs.
    void setThemeMode(ThemeMode mode);
    // Reads the target, not the colours: it turns true as a change to dark begins, while
    // darkness() may still be 0. Use darkness() for whatever has to move together with the
    // colours.
    bool dark() const { return m_target == Brightness::dark; }
    // 0 light to 1 dark; between the two while the change animates.
    double darkness() const { return m_darkness; }
    // Empty when the icon font could not be loaded. It can be CONSTANT because iconFont() makes
    // its one attempt to load and keeps the result.
    QString iconFontFamily() const;

    // The type of the member pointer picks the blend() overload, and through it the light and dark
    // table. A new blended colour needs a field in its table, a getter here and a property with
    // NOTIFY colorsChanged; without the signal a binding would keep the colour it read first.
    QColor brandGreen() const { return blend(&ThemePalette::brandGreen); }
    QColor accent() const { return blend(&ThemePalette::accent); }
    QColor pageBackground() const { return blend(&ThemePalette::pageBackground); }
    QColor cardSurface() const { return blend(&ThemePalette::cardSurface); }
    QColor divider() const { return blend(&ThemePalette::divider); }
    QColor primaryText() const { return blend(&ThemePalette::primaryText); }
    QColor secondaryText() const { return blend(&ThemePalette::secondaryText); }
    QColor tertiaryText() const { return blend(&ThemePalette::tertiaryText); }
    QColor mutedFill() const { return blend(&ThemePalette::mutedFill); }
    QColor error() const { return blend(&ThemePalette::error); }
    // From here the roles come from ColorSchemeRoles. They move with the same m_darkness as the
    // palette above, so a surface and the text on it are at the same point of a change.
    QColor primary() const { return blend(&ColorSchemeRoles::primary); }
    QColor onPrimary() const { return blend(&ColorSchemeRoles::onPrimary); }
    QColor primaryContainer() const { return blend(&ColorSchemeRoles::primaryContainer); }
    QColor onPrimaryContainer() const { return blend(&ColorSchemeRoles::onPrimaryContainer); }
    QColor surface() const { return blend(&ColorSchemeRoles::surface); }
    QColor onSurface() const { return blend(&ColorSchemeRoles::onSurface); }
    QColor onSurfaceVariant() const { return blend(&ColorSchemeRoles::onSurfaceVariant); }
    QColor surfaceContainerLowest() const { return blend(&ColorSchemeRoles::surfaceContainerLowest); }
    QColor surfaceContainerLow() const { return blend(&ColorSchemeRoles::surfaceContainerLow); }
    QColor surfaceContainerHigh() const { return blend(&ColorSchemeRoles::surfaceContainerHigh); }
    QColor surfaceContainerHighest() const { return blend(&ColorSchemeRoles::surfaceContainerHighest); }
    QColor outline() const { return blend(&ColorSchemeRoles::outline); }
    QColor outlineVariant() const { return blend(&ColorSchemeRoles::outlineVariant); }
    // From here the colours come from ControlColors, kept apart from the general roles: a
    // control's colour can be changed in its table without moving surfaces or text.
    QColor appBarBackground() const { return blend(&ControlColors::appBarBackground); }
    QColor fieldFill() const { return blend(&ControlColors::fieldFill); }
    QColor dialogBackground() const { return blend(&ControlColors::dialogBackground); }
    QColor tooltipBackground() const { return blend(&ControlColors::tooltipBackground); }
    QColor tooltipText() const { return blend(&ControlColors::tooltipText); }
    QColor snackBackground() const { return blend(&ControlColors::snackBackground); }
    QColor snackText() const { return blend(&ControlColors::snackText); }
    QColor selection() const { return blend(&ControlColors::selection); }
    QColor cursor() const { return blend(&ControlColors::cursor); }
    QColor progressTrack() const { return blend(&ControlColors::progressTrack); }
    QColor scrollbarThumb() const { return blend(&ControlColors::scrollbarThumb); }
    QColor switchThumb() const { return blend(&ControlColors::switchThumb); }
    QColor dialogShadow() const { return blend(&ControlColors::dialogShadow); }
    QColor menuShadow() const { return blend(&ControlColors::menuShadow); }
    QColor emptyStateHalo() const { return blend(&ControlColors::emptyStateHalo); }
    // From here to dropOverlay() the colours are the same in light and dark. A colour that is to
    // differ between them has to move to a blended table, and its property from CONSTANT to NOTIFY
    // colorsChanged.
    QColor deepGreen() const { return fixedColors().deepGreen; }
    QColor deepGreenHover() const { return fixedColors().deepGreenHover; }
    QColor scrim() const { return fixedColors().scrim; }
    QColor hoverFill() const { return fixedColors().hoverFill; }
    QColor presenceOnline() const { return fixedColors().presenceOnline; }
    QColor presenceOffline() const { return fixedColors().presenceOffline; }
    QColor qrBackground() const { return fixedColors().qrBackground; }
    QColor overlayText() const { return fixedColors().overlayText; }
    QColor overlayLabel() const { return fixedColors().overlayLabel; }
    QColor overlayBar() const { return fixedColors().overlayBar; }
    QColor overlayTrack() const { return fixedColors().overlayTrack; }
    QColor imagePlaceholder() const { return fixedColors().imagePlaceholder; }
    QColor previewBackground() const { return fixedColors().previewBackground; }
    QColor previewBar() const { return fixedColors().previewBar; }
    QColor previewText() const { return fixedColors().previewText; }
    QColor previewHint() const { return fixedColors().previewHint; }
    QColor dropOverlay() const { return fixedColors().dropOverlay; }
    // The table's fields lack the prefix that the properties carry: drawerPanel reads
    // DrawerColors::panel.
    QColor drawerStrongTone() const { return blend(&DrawerColors::strongTone); }
    QColor drawerDimTone() const { return blend(&DrawerColors::dimTone); }
    QColor drawerJoinLabel() const { return blend(&DrawerColors::joinLabel); }
    QColor drawerSelectedTile() const { return blend(&DrawerColors::selectedTile); }
    QColor drawerHoveredTile() const { return blend(&DrawerColors::hoveredTile); }
    QColor drawerPanel() const { return blend(&DrawerColors::panel); }
    QColor drawerOwnerOnline() const { return blend(&DrawerColors::ownerOnline); }
    QColor drawerOwnerOffline() const { return blend(&DrawerColors::ownerOffline); }
    QColor drawerUnreadDot() const { return blend(&DrawerColors::unreadDot); }
    // The text styles notify through colorsChanged although their metrics are fixed, because the
    // colour inside them blends. A step of the animation therefore gives views a new style with
    // the same size, weight and line height.
    TextStyle headlineSmall() const { return style(TextRole::headlineSmall); }
    TextStyle titleLarge() const { return style(TextRole::titleLarge); }
    TextStyle titleMedium() const { return style(TextRole::titleMedium); }
    TextStyle titleSmall() const { return style(TextRole::titleSmall); }
    TextStyle bodyLarge() const { return style(TextRole::bodyLarge); }
    TextStyle bodyMedium() const { return style(TextRole::bodyMedium); }
    TextStyle bodySmall() const { return style(TextRole::bodySmall); }
    TextStyle labelLarge() const { return style(TextRole::labelLarge); }
    TextStyle labelMedium() const { return style(TextRole::labelMedium); }
    TextStyle labelSmall() const { return style(TextRole::labelSmall); }

Q_SIGNALS:
    // Emitted before the brightness is worked out again, so a handler that reads dark() still sees
    // the value for the previous mode.
    void modeChanged();
    // Emitted when the target flips, before the colours start to move. Going from "system" on a
    // dark desktop to "dark" emits modeChanged but not this, since the target stays dark.
    void darkChanged();
    // One signal for the whole set of blended colours and text styles, emitted for each new value
    // of m_darkness and so repeatedly during a change.
    void colorsChanged();

private:
    // The one place that sets the target. It is called with false only by the constructor; later
    // calls animate unless the colours are already at the end value.
    void update(bool animate);
    // The only writer of m_darkness. An unchanged value returns early, so views are not made to
    // read their colours again for nothing.
    void setDarkness(double value);
    // One overload per table type, each handing over to a template in the implementation. A new
    // table type needs an overload here and a specialisation of table() there.
    QColor blend(QColor ThemePalette::*role) const;
    QColor blend(QColor ColorSchemeRoles::*role) const;
    QColor blend(QColor ControlColors::*role) const;
    QColor blend(QColor DrawerColors::*role) const;
    // Blends the role's light and dark text colours at m_darkness and takes the metrics from its
    // entry.
    TextStyle style(TextRole role) const;

    // Not owned: the object must outlive this one, because update() reads it at each change of
    // mode. The session-wide instance is never deleted; one passed to the constructor is the
    // caller's to keep alive.
    SystemColorScheme &m_system;
    // Being the start value, setting "system" on a new theme is no change and emits nothing.
    ThemeMode m_mode = ThemeMode::system;
    // Has to agree with m_darkness at the start: light goes with 0. The constructor's update()
    // then has nothing to change when the brightness turns out light, and moves both when it is
    // dark.
    Brightness m_target = Brightness::light;
    double m_darkness = 0;
    // One animation, stopped and started again for a new target, so two changes never write
    // m_darkness at the same time.
    QVariantAnimation m_animation;
};

} // namespace varnesk
