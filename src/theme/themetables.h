#pragma once

#include "models/persistence/preferenceenums.h"

#include <QColor>
#include <QString>

#include <optional>

namespace varnesk {

enum class Brightness { light, dark };

// The fixed greys and greens that screens use for their surfaces and texts.
struct ThemePalette
{
    QColor brandGreen;
    QColor accent;
    QColor pageBackground;
    QColor cardSurface;
    QColor divider;
    QColor primaryText;
    QColor secondaryText;
    QColor tertiaryText;
    QColor mutedFill;
    QColor error;

    bool operator==(const ThemePalette &) const = default;
};

// The roles of the controls' colour scheme that the theme sets itself.
struct ColorSchemeRoles
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor error;

    bool operator==(const ColorSchemeRoles &) const = default;
};

// Colours of single controls that differ by brightness.
struct ControlColors
{
    QColor appBarBackground;
    QColor fieldFill;
    QColor dialogBackground;
    QColor tooltipBackground;
    QColor tooltipText;
    QColor snackBackground;
    QColor snackText;
    QColor selection;
    QColor cursor;
    QColor progressTrack;
    QColor scrollbarThumb;
    QColor switchThumb;
    QColor dialogShadow;
    QColor menuShadow;
    // The brand green's disc behind an empty screen's icon.
    QColor emptyStateHalo;
    int dialogElevation = 0;
    int menuElevation = 0;

    bool operator==(const ControlColors &) const = default;
};

// The narrow-screen room drawer's colours that carry state.
struct DrawerColors
{
    QColor strongTone;
    QColor dimTone;
    QColor joinLabel;
    QColor selectedTile;
    QColor hoveredTile;
    QColor panel;
    QColor ownerOnline;
    QColor ownerOffline;
    QColor unreadDot;

    bool operator==(const DrawerColors &) const = default;
};

// Colours that stay the same in both brightnesses: media overlays over pictures and
// screenshots, presence, the deep green of filled actions and the scrim behind dialogs.
struct FixedColors
{
    QColor deepGreen;
    QColor deepGreenHover;
    QColor scrim;
    QColor hoverFill;
    QColor presenceOnline;
    QColor presenceOffline;
    QColor qrBackground;
    QColor overlayText;
    QColor overlayLabel;
    QColor overlayBar;
    QColor overlayTrack;
    QColor imagePlaceholder;
    QColor previewBackground;
    QColor previewBar;
    QColor previewText;
    QColor previewHint;
    // The brand green over the pane while files are dragged onto it.
    QColor dropOverlay;

    bool operator==(const FixedColors &) const = default;
};

enum class TextRole {
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

// Which palette colour a text style takes.
enum class TextColorRole { primary, secondary, tertiary };

struct TextStyleSpec
{
    int pixelSize = 14;
    int weight = 400;
    double lineHeight = 1.5;
    TextColorRole color = TextColorRole::primary;

    bool operator==(const TextStyleSpec &) const = default;
};

ThemePalette themePalette(Brightness brightness);
ColorSchemeRoles colorSchemeRoles(Brightness brightness);
ControlColors controlColors(Brightness brightness);
DrawerColors drawerColors(Brightness brightness);
const FixedColors &fixedColors();
TextStyleSpec textStyleSpec(TextRole role);
QColor textColor(const ThemePalette &palette, TextColorRole role);

// The brightness the screens show. "system" follows the desktop's colour scheme as the
// settings portal reports it (1 dark, 2 light); with no preference (0) or no portal, a window
// palette of low lightness means dark.
Brightness effectiveBrightness(ThemeMode mode, std::optional<uint> portalColorScheme,
                               bool paletteIsDark);

// Straight mix of two colours, each channel; t = 0 gives from, 1 gives to.
QColor blendColors(const QColor &from, const QColor &to, double t);

} // namespace varnesk
