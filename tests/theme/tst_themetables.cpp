/*
 * Pins the theme's colour tables, text styles and choice of brightness to literal values, then
 * checks a live AppTheme against them. Qt Test runs each test slot once per row of the slot of the
 * same name ending in _data, and QFETCH reads the row's columns by name. The first tests call
 * plain lookup functions; the last two change the mode of an AppTheme and must wait for its
 * colours to settle before they compare.
 */
#include "theme/apptheme.h"
#include "theme/themetables.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// The data tables carry these enums as column types, which addColumn() and QFETCH handle through
// the meta-type system.
Q_DECLARE_METATYPE(varnesk::Brightness)
Q_DECLARE_METATYPE(varnesk::TextRole)
Q_DECLARE_METATYPE(varnesk::ThemeMode)

class TestThemeTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void palette_data()
    {
        QTest::addColumn<Brightness>("brightness");
        // The colours are matched by position alone, so this list and the one in palette() must
        // change together.
        QTest::addColumn<QList<QRgb>>("expected");
        // brand, accent, page, card, divider, primary, secondary, tertiary, muted, error
        QTest::newRow("light") << Brightness::light
                               << QList<QRgb>{0xFF07C160, 0xFF0A8243, 0xFFFFFFFF, 0xFFFFFFFF,
                                              0xFFE5E5E5, 0xFF111111, 0xFF666666, 0xFF6B6B6B,
                                              0xFFF2F3F5, 0xFFDC2626};
        // In dark the accent is the brand green itself, while in light it is a deeper green, so
        // the first two values differ only in the light row.
        QTest::newRow("dark") << Brightness::dark
                              << QList<QRgb>{0xFF07C160, 0xFF07C160, 0xFF111111, 0xFF1E1E1E,
                                             0xFF2A2A2A, 0xFFF5F5F5, 0xFFB0B0B0, 0xFF909090,
                                             0xFF242424, 0xFFDC2626};
    }

    void palette()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QList<QRgb>, expected);
        const ThemePalette p = themePalette(brightness);
        const QList<QColor> got{p.brandGreen,  p.accent,        p.pageBackground, p.cardSurface,
                                p.divider,     p.primaryText,   p.secondaryText,  p.tertiaryText,
                                p.mutedFill,   p.error};
        // Compared as QRgb, which holds alpha and 8-bit channels, because QColor's own equality
        // also looks at how the colour was specified.
        QList<QRgb> rgba;
        for (const QColor &c : got)
            rgba.append(c.rgba());
        QCOMPARE(rgba, expected);
    }

    void drawer_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QList<QRgb>>("expected");
        // strong, dim, join label, selected, hovered, panel, online, offline, unread
        QTest::newRow("light") << Brightness::light
                               << QList<QRgb>{0xFF111111, 0xFF6B6B6B, 0xFF666666, 0xFFE7F7ED, 0xFFFFFFFF,
                                              0xFFF7F8F9, 0xFF16A34A, 0xFF8C8C8C, 0xFFDC2626};
        QTest::newRow("dark") << Brightness::dark
                              << QList<QRgb>{0xFFF5F5F5, 0xFF909090, 0xFFB0B0B0, 0xFF1A3A2A, 0xFF1E1E1E,
                                             0xFF141414, 0xFF16A34A, 0xFF8C8C8C, 0xFFDC2626};
    }

    void drawer()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QList<QRgb>, expected);
        // The loop below reads the fields in the order that the comment in drawer_data() gives; a
        // new field needs its place in both.
        const DrawerColors d = drawerColors(brightness);
        QList<QRgb> rgba;
        for (const QColor &c : {d.strongTone, d.dimTone, d.joinLabel, d.selectedTile, d.hoveredTile, d.panel,
                                d.ownerOnline, d.ownerOffline, d.unreadDot})
            rgba.append(c.rgba());
        QCOMPARE(rgba, expected);
    }

    void schemeRoles_data()
    {
        QTest::addColumn<Brightness>("brightness");
        // The values stand in the order in which schemeRoles() reads the fields: the fourth is
        // onPrimaryContainer, 0xFF04522B in light, and the eleventh is surfaceContainerHighest,
        // 0xFFF2F3F5 in light.
        QTest::addColumn<QList<QRgb>>("expected");
        QTest::newRow("light") << Brightness::light
                               << QList<QRgb>{0xFF0A8243, 0xFFFFFFFF, 0xFFE7F7ED, 0xFF04522B,
                                              0xFFFFFFFF, 0xFF111111, 0xFF666666, 0xFFFFFFFF,
                                              0xFFFFFFFF, 0xFFFFFFFF, 0xFFF2F3F5, 0xFFE5E5E5,
                                              0xFFF0F0F0, 0xFFDC2626};
        // This row tells surface and surfaceContainerLowest apart from the low and high containers
        // (0xFF111111 and 0xFF161616 against 0xFF1E1E1E); in light all four are white.
        QTest::newRow("dark") << Brightness::dark
                              << QList<QRgb>{0xFF07C160, 0xFFFFFFFF, 0xFF1A3A2A, 0xFFA9EEC8,
                                             0xFF111111, 0xFFF5F5F5, 0xFFB0B0B0, 0xFF161616,
                                             0xFF1E1E1E, 0xFF1E1E1E, 0xFF242424, 0xFF2A2A2A,
                                             0xFF232323, 0xFFDC2626};
    }

    void schemeRoles()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QList<QRgb>, expected);
        const ColorSchemeRoles s = colorSchemeRoles(brightness);
        // Keep this order in step with the lists in schemeRoles_data(), since a swapped pair would
        // be compared with each other's values.
        const QList<QColor> got{s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer,
                                s.surface, s.onSurface, s.onSurfaceVariant, s.surfaceContainerLowest,
                                s.surfaceContainerLow, s.surfaceContainerHigh,
                                s.surfaceContainerHighest, s.outline, s.outlineVariant, s.error};
        QList<QRgb> rgba;
        for (const QColor &c : got)
            rgba.append(c.rgba());
        QCOMPARE(rgba, expected);
    }

    void textStyles_data()
    {
        QTest::addColumn<TextRole>("role");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<QRgb>("lightColor");
        QTest::addColumn<QRgb>("darkColor");
        // Values are streamed in column order and must have the exact column types, so the line
        // height is written as a double and the weight as an int.
        QTest::newRow("headlineSmall") << TextRole::headlineSmall << 22 << 600 << 1.3 << 0xFF111111u << 0xFFF5F5F5u;
        QTest::newRow("titleLarge") << TextRole::titleLarge << 18 << 600 << 1.3 << 0xFF111111u << 0xFFF5F5F5u;
        QTest::newRow("titleMedium") << TextRole::titleMedium << 16 << 600 << 1.35 << 0xFF111111u << 0xFFF5F5F5u;
        QTest::newRow("titleSmall") << TextRole::titleSmall << 15 << 600 << 1.35 << 0xFF111111u << 0xFFF5F5F5u;
        QTest::newRow("bodyLarge") << TextRole::bodyLarge << 15 << 400 << 1.5 << 0xFF111111u << 0xFFF5F5F5u;
        QTest::newRow("bodyMedium") << TextRole::bodyMedium << 14 << 400 << 1.5 << 0xFF111111u << 0xFFF5F5F5u;
        // The colour pairs are those of the palette rows: here the secondary text, 0xFF666666 and
        // 0xFFB0B0B0; labelSmall takes the tertiary text, and the headline and titles the primary.
        QTest::newRow("bodySmall") << TextRole::bodySmall << 13 << 400 << 1.45 << 0xFF666666u << 0xFFB0B0B0u;
        QTest::newRow("labelLarge") << TextRole::labelLarge << 14 << 600 << 1.3 << 0xFF111111u << 0xFFF5F5F5u;
        QTest::newRow("labelMedium") << TextRole::labelMedium << 12 << 500 << 1.35 << 0xFF666666u << 0xFFB0B0B0u;
        QTest::newRow("labelSmall") << TextRole::labelSmall << 11 << 500 << 1.3 << 0xFF6B6B6Bu << 0xFF909090u;
    }

    void textStyles()
    {
        QFETCH(TextRole, role);
        QFETCH(int, size);
        QFETCH(int, weight);
        QFETCH(double, lineHeight);
        QFETCH(QRgb, lightColor);
        QFETCH(QRgb, darkColor);
        const TextStyleSpec style = textStyleSpec(role);
        QCOMPARE(style.pixelSize, size);
        QCOMPARE(style.weight, weight);
        // QCOMPARE compares doubles with a small relative tolerance, not bit by bit.
        QCOMPARE(style.lineHeight, lineHeight);
        // The style names a colour role rather than a colour, so one style is resolved here
        // against both palettes.
        QCOMPARE(textColor(themePalette(Brightness::light), style.color).rgba(), lightColor);
        QCOMPARE(textColor(themePalette(Brightness::dark), style.color).rgba(), darkColor);
    }

    // Mode against the portal's answer (none, 0, 1, 2) and the window palette.
    void brightness_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<int>("portal"); // -1: no portal
        QTest::addColumn<bool>("paletteDark");
        QTest::addColumn<Brightness>("expected");
        const auto L = Brightness::light;
        const auto D = Brightness::dark;
        // Four portal answers, two palettes and three modes make 24 rows; the tail keeps their
        // names distinct.
        for (int portal : {-1, 0, 1, 2}) {
            for (bool paletteDark : {false, true}) {
                const QByteArray tail = QByteArray("portal ") + QByteArray::number(portal)
                    + (paletteDark ? " dark palette" : " light palette");
                QTest::newRow(QByteArray("light, " + tail).constData()) << ThemeMode::light << portal << paletteDark << L;
                QTest::newRow(QByteArray("dark, " + tail).constData()) << ThemeMode::dark << portal << paletteDark << D;
                // Only 1 and 2 decide by themselves. With -1 or 0 the palette does: portal 0 with
                // a dark palette expects dark, while portal 2 with the same palette expects light.
                const Brightness system = portal == 1 ? D : portal == 2 ? L : (paletteDark ? D : L);
                QTest::newRow(QByteArray("system, " + tail).constData()) << ThemeMode::system << portal << paletteDark << system;
            }
        }
    }

    void brightness()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(int, portal);
        QFETCH(bool, paletteDark);
        QFETCH(Brightness, expected);
        // The sign is tested before the cast, as -1 would otherwise wrap to a huge uint instead of
        // meaning no answer.
        const auto value = portal < 0 ? std::nullopt : std::optional<uint>(uint(portal));
        QCOMPARE(effectiveBrightness(mode, value, paletteDark), expected);
    }

    // The named colours views read, by the name QML uses, in each brightness.
    void namedColors_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QRgb>("light");
        QTest::addColumn<QRgb>("dark");
        // The name is wrapped in a QByteArray to match its column; Qt Test would store a bare char
        // pointer as a QString.
        const auto row = [](const char *name, QRgb light, QRgb dark) {
            QTest::newRow(name) << QByteArray(name) << light << dark;
        };
        row("deepGreen", 0xFF0A8243, 0xFF0A8243);
        row("deepGreenHover", 0xFF076B38, 0xFF076B38);
        // The top byte is alpha: 0x52 is 82 of 255, about 32 % black.
        row("scrim", 0x52000000, 0x52000000);
        row("hoverFill", 0x1F808080, 0x1F808080);
        row("presenceOnline", 0xFF16A34A, 0xFF16A34A);
        row("presenceOffline", 0xFF8C8C8C, 0xFF8C8C8C);
        row("qrBackground", 0xFFFFFFFF, 0xFFFFFFFF);
        row("overlayText", 0xFFFFFFFF, 0xFFFFFFFF);
        row("overlayLabel", 0xA6000000, 0xA6000000);
        row("overlayBar", 0xBF000000, 0xBF000000);
        row("overlayTrack", 0x66000000, 0x66000000);
        row("imagePlaceholder", 0x14000000, 0x14000000);
        row("previewBackground", 0xFF000000, 0xFF000000);
        row("previewBar", 0xFF1A1A1A, 0xFF1A1A1A);
        row("previewText", 0xFFF5F5F5, 0xFFF5F5F5);
        row("previewHint", 0x8AFFFFFF, 0x8AFFFFFF);
        row("dropOverlay", 0x1407C160, 0x1407C160);
        // The one row whose colours differ by brightness: the brand green at alpha 0x14 (20 of
        // 255, about 8 %) in light and 0x29 (41, about 16 %) in dark.
        row("emptyStateHalo", 0x1407C160, 0x2907C160);
    }

    void namedColors()
    {
        QFETCH(QByteArray, name);
        QFETCH(QRgb, light);
        QFETCH(QRgb, dark);
        AppTheme theme;
        theme.setThemeMode(ThemeMode::light);
        // Colours blend after a change of mode, so the page background's end value serves as the
        // sign that the blend is over; QTRY_COMPARE keeps the event loop running meanwhile. The
        // value is the page entry of palette_data().
        QTRY_COMPARE(theme.pageBackground().rgba(), 0xFFFFFFFFu);
        QCOMPARE(theme.property(name.constData()).value<QColor>().rgba(), light);
        theme.setThemeMode(ThemeMode::dark);
        // Without this wait the next line could read a colour that is still on its way from light.
        QTRY_COMPARE(theme.pageBackground().rgba(), 0xFF111111u);
        QCOMPARE(theme.property(name.constData()).value<QColor>().rgba(), dark);
    }

    // A change of mode blends every colour within the animation, ending on the other table.
    void modeChangeBlends()
    {
        AppTheme theme;
        theme.setThemeMode(ThemeMode::light);
        // Light must have settled before the spy is attached, or signals of the first change could
        // be counted with those of the switch to dark.
        QTRY_COMPARE(theme.pageBackground().rgba(), 0xFFFFFFFFu);
        QSignalSpy colors(&theme, &AppTheme::colorsChanged);
        theme.setMode(u"dark"_s);
        // Checked without waiting: the flag flips with the call, while the colours follow over the
        // animation.
        QVERIFY(theme.dark());
        QTRY_COMPARE(theme.pageBackground().rgba(), 0xFF111111u);
        // Compared at once, so the text colour has to arrive together with the page background.
        QCOMPARE(theme.bodySmall().color.rgba(), 0xFFB0B0B0u);
        QCOMPARE(theme.titleMedium().pixelSize, 16);
        // A blend signals at least one step between and the end; a direct jump would signal once.
        QVERIFY2(colors.size() >= 2, "the change went in one step");
        QCOMPARE(theme.mode(), u"dark"_s);
    }
};

// Supplies main(); the moc file is included after it because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_MAIN(TestThemeTables)
#include "tst_themetables.moc"
