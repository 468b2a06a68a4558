/*
 * Ties the icon font to the screens: constants name its code points, iconFont() loads the font and
 * gives its family, and Icons hands the glyphs to QML as one-character texts. A view needs both
 * parts, the text from Icons and the family that iconFont() reports, since these code points have
 * no standard meaning in other fonts.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace varnesk {

// The code points of the icon font that the screens use, by role.
namespace icons {
// The values lie in Unicode's private use area, U+E000 to U+F8FF, where the font alone decides
// what is drawn. They fit one UTF-16 unit, so a char16_t holds a whole icon.
inline constexpr char16_t paste = 0xE3E8;
inline constexpr char16_t cut = 0xE14E;
inline constexpr char16_t copy = 0xE09E;
inline constexpr char16_t selectAll = 0xE16A;
inline constexpr char16_t upload = 0xE0B2;
inline constexpr char16_t file = 0xE0C0;
inline constexpr char16_t joinGroup = 0xE1A2;
inline constexpr char16_t nearbyDevices = 0xE497;
inline constexpr char16_t deviceMobile = 0xE163;
inline constexpr char16_t deviceDesktop = 0xE1CD;
inline constexpr char16_t deviceWeb = 0xE0FE;
inline constexpr char16_t deviceServer = 0xE153;
inline constexpr char16_t plus = 0xE13D;
inline constexpr char16_t settings = 0xE154;
inline constexpr char16_t loadError = 0xE077;
inline constexpr char16_t trash = 0xE18E;
inline constexpr char16_t search = 0xE151;
inline constexpr char16_t refresh = 0xE145;
inline constexpr char16_t member = 0xE19F;
inline constexpr char16_t ownerBadge = 0xE158;
inline constexpr char16_t emptyMembers = 0xE46E;
inline constexpr char16_t room = 0xE1A4;
inline constexpr char16_t scanQr = 0xE258;
// The same glyph as emptyMembers, so usedIconCodePoints() contains 0xE46E twice; its entries are
// not unique.
inline constexpr char16_t deviceList = 0xE46E;
inline constexpr char16_t invite = 0xE1DF;
inline constexpr char16_t leave = 0xE10E;
inline constexpr char16_t clearHistory = 0xE28F;
} // namespace icons

// Every code point above, for the check that the font has them all.
QList<char16_t> usedIconCodePoints();

// The outcome of loading the font; family and loaded are set together, so an empty family goes
// with loaded being false.
struct IconFontInfo
{
    QString family; // empty when the font is not in this build
    bool loaded = false;
};

// The icon font built into the executable, added to the application's fonts on first use.
const IconFontInfo &iconFont();
// The leading ":/" makes this a path in Qt's resource system, not on disk. It must match the place
// where the build puts the font.
inline constexpr const char *iconFontResource = ":/Varnesk/fonts/lucide.ttf";

// The code points as texts for the views: Icons.paste.
class Icons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString paste READ paste CONSTANT)
    Q_PROPERTY(QString cut READ cut CONSTANT)
    Q_PROPERTY(QString copy READ copy CONSTANT)
    Q_PROPERTY(QString selectAll READ selectAll CONSTANT)
    Q_PROPERTY(QString upload READ upload CONSTANT)
    Q_PROPERTY(QString file READ file CONSTANT)
    Q_PROPERTY(QString joinGroup READ joinGroup CONSTANT)
    Q_PROPERTY(QString nearbyDevices READ nearbyDevices CONSTANT)
    Q_PROPERTY(QString plus READ plus CONSTANT)
    Q_PROPERTY(QString settings READ settings CONSTANT)
    Q_PROPERTY(QString loadError READ loadError CONSTANT)
    Q_PROPERTY(QString trash READ trash CONSTANT)
    Q_PROPERTY(QString search READ search CONSTANT)
    Q_PROPERTY(QString refresh READ refresh CONSTANT)
    Q_PROPERTY(QString member READ member CONSTANT)
    Q_PROPERTY(QString ownerBadge READ ownerBadge CONSTANT)
    Q_PROPERTY(QString emptyMembers READ emptyMembers CONSTANT)
    Q_PROPERTY(QString room READ room CONSTANT)
    Q_PROPERTY(QString scanQr READ scanQr CONSTANT)

public:
    using QObject::QObject;
    // Static, so C++ code can also turn a constant without a property here, such as icons::invite,
    // into text. 0xE13D becomes a string of length 1.
    static QString glyph(char16_t code) { return QString(QChar(code)); }

    // The getters return fixed texts, hence the CONSTANT properties. A new icon for the views
    // needs its constant, a getter and a property.
    QString paste() const { return glyph(icons::paste); }
    QString cut() const { return glyph(icons::cut); }
    QString copy() const { return glyph(icons::copy); }
    QString selectAll() const { return glyph(icons::selectAll); }
    QString upload() const { return glyph(icons::upload); }
    QString file() const { return glyph(icons::file); }
    QString joinGroup() const { return glyph(icons::joinGroup); }
    QString nearbyDevices() const { return glyph(icons::nearbyDevices); }
    QString plus() const { return glyph(icons::plus); }
    QString settings() const { return glyph(icons::settings); }
    QString loadError() const { return glyph(icons::loadError); }
    QString trash() const { return glyph(icons::trash); }
    QString search() const { return glyph(icons::search); }
    QString refresh() const { return glyph(icons::refresh); }
    QString member() const { return glyph(icons::member); }
    QString ownerBadge() const { return glyph(icons::ownerBadge); }
    QString emptyMembers() const { return glyph(icons::emptyMembers); }
    QString room() const { return glyph(icons::room); }
    QString scanQr() const { return glyph(icons::scanQr); }
};

} // namespace varnesk
