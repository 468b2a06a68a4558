/*
 * Holds the theme's literal colours and text metrics, with the rules that choose among them. The
 * palette, scheme, drawer and control tables are built anew from a brightness on each call, while
 * fixedColors hands out one shared object. effectiveBrightness returns the Brightness that those
 * tables take. A text style names only a colour role, so textStyleSpec and textColor work as a
 * pair: the role from the first picks a colour in the palette given to the second.
 */
#include "theme/themetables.h"

#include <cmath>

namespace varnesk {

namespace {

// The value reads 0xAARRGGBB. fromRgba keeps the top byte as alpha; the QColor constructor that
// takes a QRgb ignores it and would turn the selection colour 0x4D07C160 opaque.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

ThemePalette themePalette(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    // Designated initialisers must follow the order in which the struct declares its fields. A
    // field left out here still compiles and becomes an invalid QColor, so a new field needs its
    // entry too.
    return {
        .brandGreen = argb(0xFF07C160),
        .accent = argb(dark ? 0xFF07C160 : 0xFF0A8243),
        .pageBackground = argb(dark ? 0xFF111111 : 0xFFFFFFFF),
        .cardSurface = argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF),
        .divider = argb(dark ? 0xFF2A2A2A : 0xFFE5E5E5),
        .primaryText = argb(dark ? 0xFFF5F5F5 : 0xFF111111),
        .secondaryText = argb(dark ? 0xFFB0B0B0 : 0xFF666666),
        .tertiaryText = argb(dark ? 0xFF909090 : 0xFF6B6B6B),
        .mutedFill = argb(dark ? 0xFF242424 : 0xFFF2F3F5),
        .error = argb(0xFFDC2626),
    };
}

// Several roles repeat palette values: primary equals accent, surface equals pageBackground,
// onSurface equals primaryText and outline equals divider. The numbers are written out in both
// tables, so a change in one has to be carried to the other to keep them equal.
ColorSchemeRoles colorSchemeRoles(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    return {
        .primary = argb(dark ? 0xFF07C160 : 0xFF0A8243),
        .onPrimary = argb(0xFFFFFFFF),
        .primaryContainer = argb(dark ? 0xFF1A3A2A : 0xFFE7F7ED),
        .onPrimaryContainer = argb(dark ? 0xFFA9EEC8 : 0xFF04522B),
        .surface = argb(dark ? 0xFF111111 : 0xFFFFFFFF),
        .onSurface = argb(dark ? 0xFFF5F5F5 : 0xFF111111),
        .onSurfaceVariant = argb(dark ? 0xFFB0B0B0 : 0xFF666666),
        .surfaceContainerLowest = argb(dark ? 0xFF161616 : 0xFFFFFFFF),
        .surfaceContainerLow = argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF),
        .surfaceContainerHigh = argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF),
        .surfaceContainerHighest = argb(dark ? 0xFF242424 : 0xFFF2F3F5),
        .outline = argb(dark ? 0xFF2A2A2A : 0xFFE5E5E5),
        .outlineVariant = argb(dark ? 0xFF232323 : 0xFFF0F0F0),
        .error = argb(0xFFDC2626),
    };
}

// selectedTile matches primaryContainer of the scheme, and the two owner colours match the
// presence colours of fixedColors; they are separate literals and stay alike only if edited
// together.
DrawerColors drawerColors(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    return {
        .strongTone = argb(dark ? 0xFFF5F5F5 : 0xFF111111),
        .dimTone = argb(dark ? 0xFF909090 : 0xFF6B6B6B),
        .joinLabel = argb(dark ? 0xFFB0B0B0 : 0xFF666666),
        .selectedTile = argb(dark ? 0xFF1A3A2A : 0xFFE7F7ED),
        .hoveredTile = argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF),
        .panel = argb(dark ? 0xFF141414 : 0xFFF7F8F9),
        .ownerOnline = argb(0xFF16A34A),
        .ownerOffline = argb(0xFF8C8C8C),
        .unreadDot = argb(0xFFDC2626),
    };
}

ControlColors controlColors(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    const ThemePalette palette = themePalette(brightness);
    // Taken from the palette, so a new tertiaryText reaches the scrollbar as well. Only the alpha
    // is replaced: 0.55 is about 140 of 255.
    QColor thumb = palette.tertiaryText;
    thumb.setAlphaF(0.55f);
    // The tooltip runs against the theme, light with dark text in the dark brightness and the
    // reverse in the light one. Both elevations drop to 0 in the dark.
    return {
        .appBarBackground = argb(dark ? 0xFF1A1A1A : 0xFFFFFFFF),
        .fieldFill = argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF),
        .dialogBackground = argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF),
        .tooltipBackground = argb(dark ? 0xF2ECECEC : 0xF2262626),
        .tooltipText = argb(dark ? 0xFF1B1B1B : 0xFFFFFFFF),
        .snackBackground = argb(0xCC2A2A2A),
        .snackText = argb(0xFFFFFFFF),
        .selection = argb(0x4D07C160),
        .cursor = argb(0xFF07C160),
        .progressTrack = argb(0x2407C160), // the brand green at 14 %
        .scrollbarThumb = thumb,
        .switchThumb = argb(0xFFFFFFFF),
        .dialogShadow = argb(0x2E000000), // black at 18 %
        .menuShadow = argb(0x29000000),   // black at 16 %
        .emptyStateHalo = QColor::fromRgbF(0.027f, 0.757f, 0.376f, dark ? 0.16f : 0.08f),
        .dialogElevation = dark ? 0 : 6,
        .menuElevation = dark ? 0 : 4,
    };
}

const FixedColors &fixedColors()
{
    // Built on the first call, and the language guards that initialisation against concurrent
    // callers. The returned reference stays valid after the call, unlike one to a local table.
    static const FixedColors colors{
        .deepGreen = argb(0xFF0A8243),
        .deepGreenHover = argb(0xFF076B38),
        .scrim = argb(0x52000000),
        .hoverFill = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.12f),
        .presenceOnline = argb(0xFF16A34A),
        .presenceOffline = argb(0xFF8C8C8C),
        .qrBackground = argb(0xFFFFFFFF),
        .overlayText = argb(0xFFFFFFFF),
        .overlayLabel = QColor::fromRgbF(0, 0, 0, 0.65f),
        .overlayBar = QColor::fromRgbF(0, 0, 0, 0.75f),
        .overlayTrack = QColor::fromRgbF(0, 0, 0, 0.4f),
        .imagePlaceholder = QColor::fromRgbF(0, 0, 0, 0.08f),
        .previewBackground = argb(0xFF000000),
        .previewBar = argb(0xFF1A1A1A),
        .previewText = argb(0xFFF5F5F5),
        .previewHint = QColor::fromRgbF(1, 1, 1, 0.54f),
        .dropOverlay = argb(0x1407C160), // the brand green at 8 %
    };
    return colors;
}

TextStyleSpec textStyleSpec(TextRole role)
{
    using C = TextColorRole;
    // Each row is positional: pixel size, weight, line height, colour role. Swapping the two int
    // fields of TextStyleSpec would still compile and exchange size with weight.
    switch (role) {
    case TextRole::headlineSmall: return {22, 600, 1.3, C::primary};
    case TextRole::titleLarge: return {18, 600, 1.3, C::primary};
    case TextRole::titleMedium: return {16, 600, 1.35, C::primary};
    case TextRole::titleSmall: return {15, 600, 1.35, C::primary};
    case TextRole::bodyLarge: return {15, 400, 1.5, C::primary};
    case TextRole::bodyMedium: return {14, 400, 1.5, C::primary};
    case TextRole::bodySmall: return {13, 400, 1.45, C::secondary};
    case TextRole::labelLarge: return {14, 600, 1.3, C::primary};
    case TextRole::labelMedium: return {12, 500, 1.35, C::secondary};
    case TextRole::labelSmall: return {11, 500, 1.3, C::tertiary};
    }
    // Reached only by a value outside the enumerators; the field defaults then give the same style
    // as bodyMedium.
    return {};
}

QColor textColor(const ThemePalette &palette, TextColorRole role)
{
    switch (role) {
    case TextColorRole::primary: return palette.primaryText;
    case TextColorRole::secondary: return palette.secondaryText;
    case TextColorRole::tertiary: return palette.tertiaryText;
    }
    return palette.primaryText;
}

// An explicit mode wins over everything, then the portal's answer, then the palette. With mode
// system, portal value 2 and a dark palette the result is light.
Brightness effectiveBrightness(ThemeMode mode, std::optional<uint> portalColorScheme,
                               bool paletteIsDark)
{
    switch (mode) {
    case ThemeMode::light: return Brightness::light;
    case ThemeMode::dark: return Brightness::dark;
    case ThemeMode::system: break;
    }
    // An empty optional compares unequal to any number, so a missing portal needs no check of its
    // own.
    if (portalColorScheme == 1u)
        return Brightness::dark;
    if (portalColorScheme == 2u)
        return Brightness::light;
    return paletteIsDark ? Brightness::dark : Brightness::light;
}

QColor blendColors(const QColor &from, const QColor &to, double t)
{
    // Both ends hand back the argument itself, without a round trip through floats, and a t beyond
    // 0 or 1 cannot push a channel outside its range.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    // From 0.2 to 0.6 at t = 0.25 gives 0.3. Alpha is mixed like the others and not premultiplied,
    // so opaque white towards transparent black at 0.5 is a half-transparent mid grey.
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

} // namespace varnesk
