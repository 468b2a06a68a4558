/*
 * Pins down the room rules that can be checked as plain function calls: hashing, avatar colours,
 * names and initials, button looks, invitations, join errors, the room to show after leaving, and
 * the grouping of conversations, members and rail rows. Most slots come in pairs, where the one
 * ending in _data fills a table and its partner runs once per row, fetching columns by name.
 * Results are often flattened to strings or string lists so that one comparison covers content,
 * order and headings together. No store is involved, and the two translation sets are the only
 * state the slots share.
 */
#include "core/group/grouphttpclient.h"
#include "core/groupinvite.h"
#include "features/rooms/roomflows.h"
#include "features/rooms/roomraillistmodel.h"
#include "features/rooms/roomrules.h"
#include "framework/errors.h"
#include "framework/fnv1a.h"
#include "i18n/translations.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The defaults describe an ordinary HTTPS device on port 53317, so a test row spells out port and
// scheme only when they matter. A null address stands for a device that cannot be reached.
Device device(const QString &fingerprint, const QString &alias, std::optional<QString> ip,
              qint64 port = 53317, bool https = true)
{
    Device d;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.ip = std::move(ip);
    d.port = port;
    d.https = https;
    return d;
}

// Flattens sections into one list, with each title in brackets before its entries, such as "[本机]",
// "ME". A section without entries would still show its bare title, so comparisons also prove that
// empty sections are left out.
QStringList fingerprints(const QList<ConversationSection> &sections)
{
    QStringList out;
    for (const auto &section : sections) {
        out.append(u"["_s + section.title + u"]"_s);
        for (const auto &entry : section.entries)
            out.append(entry.device.fingerprint);
    }
    return out;
}

} // namespace

class TestRoomRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<Translations> en = buildTranslations(AppLocale::en);
    // Used where a text must be checked in Chinese; the other translated texts are checked in
    // English.
    std::unique_ptr<Translations> zh = buildTranslations(AppLocale::zhCn);

private Q_SLOTS:
    // The empty string leaves FNV-1a's 32-bit starting value untouched, so its row checks that
    // constant alone; the other rows add the xor and multiply steps.
    void fnvVectors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("hash");
        // Code units below 256 hash like the bytes of the published vectors.
        QTest::newRow("empty") << QString() << quint32(0x811C9DC5);
        QTest::newRow("a") << u"a"_s << quint32(0xE40C292C);
        QTest::newRow("foobar") << u"foobar"_s << quint32(0xBF9CF968);
        // A surrogate pair is two units, each taken whole.
        QTest::newRow("emoji") << u"😀"_s << quint32(0xCB31C4B8);
    }
    void fnvVectors()
    {
        // QFETCH needs the very type given to addColumn for that name; a mismatch aborts the test.
        QFETCH(QString, text);
        QFETCH(quint32, hash);
        QCOMPARE(fnv1a32(text), hash);
    }

    // Each of the ten hues on both themes; the ids were picked to land on each index.
    void avatarColours_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<int>("hue");
        // Each entry holds id, hue, dark colour, light colour and two foreground marks. For
        // "room-5" the marks "#d" mean white on the dark theme's #2d8059 but near-black on the
        // light theme's #3dae79.
        const QList<std::tuple<const char *, int, const char *, const char *, const char *>> rows{
            {"room-7", 210, "#2d5780", "#3d75ae", "##"},   {"room-4", 262, "#4c2d80", "#663dae", "##"},
            {"room-5", 152, "#2d8059", "#3dae79", "#d"},   {"room-13", 14, "#80412d", "#ae573d", "##"},
            {"room-12", 188, "#2d7580", "#3d9fae", "#d"},  {"room-2", 286, "#6d2d80", "#933dae", "##"},
            {"room-3", 36, "#805f2d", "#ae813d", "#d"},    {"room-0", 128, "#2d8038", "#3dae4c", "#d"},
            {"room-1", 330, "#802d57", "#ae3d75", "##"},   {"room-6", 248, "#382d80", "#4c3dae", "##"},
        };
        for (const auto &[id, hue, dark, light, fg] : rows) {
            // fg: dark theme's foreground then light theme's; '#' white, 'd' 0xFF212121.
            const auto fgName = [](char c) { return c == 'd' ? u"#ff212121"_s : u"#ffffffff"_s; };
            // The hue goes into the row name, so the ten entries become twenty distinct rows such
            // as "152 dark" and "152 light".
            QTest::addRow("%d dark", hue) << QString::fromLatin1(id) << true << QString::fromLatin1(dark) << fgName(fg[0]) << hue;
            QTest::addRow("%d light", hue) << QString::fromLatin1(id) << false << QString::fromLatin1(light) << fgName(fg[1]) << hue;
        }
    }
    void avatarColours()
    {
        QFETCH(QString, roomId);
        QFETCH(bool, dark);
        QFETCH(QString, colour);
        QFETCH(QString, foreground);
        QFETCH(int, hue);
        const QColor c = roomAvatarColor(roomId, dark);
        QCOMPARE(c.name(), colour);
        QCOMPARE(c.alpha(), 255);
        // The foreground is worked out from the background colour alone, without being told the
        // theme.
        QCOMPARE(roomAvatarForeground(c).name(QColor::HexArgb), foreground);
        // The same conversion as Qt's own, once rounded to 8 bits.
        const QColor qt = QColor::fromHslF(hue / 360.0f, 0.48f, dark ? 0.34f : 0.46f);
        // For hue 210 on the dark theme, saturation 0.48 and lightness 0.34 give channels of about
        // 0.177, 0.34 and 0.503. Times 255 these round to 45, 87 and 128, which is #2d5780.
        QCOMPARE(qt.name(), colour);
    }

    // Guards the mapping from id to colour: a change to the hash or to the order of the hues would
    // repaint existing rooms. Different ids may share a hue, as "general" and the empty id do, and
    // an empty id is valid input.
    void pinnedIds_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("dark");
        QTest::newRow("uuid") << u"a1b2c3d4-0000-4000-8000-000000000001"_s << u"#805f2d"_s;
        QTest::newRow("general") << u"general"_s << u"#4c2d80"_s;
        QTest::newRow("empty") << QString() << u"#4c2d80"_s;
    }
    void pinnedIds()
    {
        QFETCH(QString, roomId);
        QFETCH(QString, dark);
        QCOMPARE(roomAvatarColor(roomId, true).name(), dark);
    }

    void contrastTies()
    {
        // Equal contrast with both candidates cannot be reached by an 8-bit colour; a fully
        // symmetric case of the rule (the ratio of a colour with itself) is 1.
        QCOMPARE(contrastRatio(Qt::white, Qt::white), 1.0);
        // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21.
        // Rounding absorbs floating-point error.
        QCOMPARE(qRound(contrastRatio(Qt::white, Qt::black)), 21);
        QCOMPARE(roomAvatarForeground(QColor(45, 87, 128)), QColor(Qt::white));
        // This is #3dae79, the light colour of hue 152. White reaches a contrast of only about 2.8
        // on it and #212121 about 5.8, so the dark text wins.
        QCOMPARE(roomAvatarForeground(QColor(61, 174, 121)).rgba(), 0xFF212121u);
    }

    void displayNames_data()
    {
        QTest::addColumn<bool>("isOwner");
        QTest::addColumn<std::optional<QString>>("localAlias");
        QTest::addColumn<std::optional<QString>>("ownerAlias");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        using O = std::optional<QString>;
        // The values are wrapped in O because the stream operator records the type it is given,
        // and a bare QString would not match the optional column.
        QTest::newRow("owned") << true << O(u" Desk "_s) << O(u"Other"_s) << u"Room"_s << u"Desk"_s;
        QTest::newRow("owned, blank alias") << true << O(u"  "_s) << O() << u"Room"_s << u"Room"_s;
        // The owner alias is present but ignored: an owned room looks at the local alias only,
        // then falls back to the room name.
        QTest::newRow("owned, alias unknown") << true << O() << O(u"Other"_s) << u"Room"_s << u"Room"_s;
        QTest::newRow("joined") << false << O(u"Desk"_s) << O(u" Kitchen "_s) << u"Room"_s << u"Kitchen"_s;
        QTest::newRow("joined, no owner alias") << false << O(u"Desk"_s) << O() << u"Room"_s << u"Room"_s;
        // The room name is the last resort and is returned as it is, even when empty.
        QTest::newRow("joined, blank, no name") << false << O() << O(u" "_s) << QString() << QString();
    }
    void displayNames()
    {
        QFETCH(bool, isOwner);
        QFETCH(std::optional<QString>, localAlias);
        QFETCH(std::optional<QString>, ownerAlias);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(roomOwnerDisplayName(isOwner, localAlias, ownerAlias, name), shown);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        // With nothing left after trimming, the avatar shows a question mark instead of staying
        // blank.
        QTest::newRow("empty") << QString() << u"?"_s;
        QTest::newRow("spaces") << u"  "_s << u"?"_s;
        QTest::newRow("lower") << u" kitchen"_s << u"K"_s;
        // The emoji is two UTF-16 units; taking just the first would leave half a surrogate pair
        // that cannot be drawn.
        QTest::newRow("emoji") << u"😀x"_s << u"😀"_s;
        QTest::newRow("cjk") << u"客厅"_s << u"客"_s;
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(roomInitial(name), initial);
    }

    void actionLooks_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("icon");
        // HexArgb puts alpha first, so 1f is an opacity of 31/255, about 12 percent. Both themes
        // share this tint and differ in the icon colour.
        QTest::newRow("active light") << true << false << false << u"#1f07c160"_s << u"#ff0a8243"_s;
        QTest::newRow("active dark") << true << false << true << u"#1f07c160"_s << u"#ff07c160"_s;
        QTest::newRow("hovered light") << false << true << false << u"#ffffffff"_s << u"#ff111111"_s;
        // Hovering wins over active: the tint and green icon give way to the hover colours.
        QTest::newRow("active hovered dark") << true << true << true << u"#ff1e1e1e"_s << u"#fff5f5f5"_s;
        // The idle background is fully transparent, so whatever lies beneath the button shows
        // through.
        QTest::newRow("idle light") << false << false << false << u"#00000000"_s << u"#ff666666"_s;
        QTest::newRow("idle dark") << false << false << true << u"#00000000"_s << u"#ffb0b0b0"_s;
    }
    void actionLooks()
    {
        QFETCH(bool, active);
        QFETCH(bool, hovered);
        QFETCH(bool, dark);
        QFETCH(QString, background);
        QFETCH(QString, icon);
        const ActionButtonLook look = actionButtonLook(active, hovered, dark);
        QCOMPARE(look.background.name(QColor::HexArgb), background);
        QCOMPARE(look.icon.name(QColor::HexArgb), icon);
    }

    void noScannerOnDesktop()
    {
        QVERIFY(!supportsRoomQrScanner());
    }

    void inviteEndpoints_data()
    {
        QTest::addColumn<std::optional<InviteRoom>>("room");
        QTest::addColumn<std::optional<Device>>("local");
        QTest::addColumn<QList<Device>>("nearby");
        QTest::addColumn<std::optional<Device>>("remembered");
        // An empty fact doubles as the marker for rows that expect the "not available yet" text in
        // place of a dialog.
        QTest::addColumn<QString>("fact"); // empty: unavailable
        QTest::addColumn<QString>("owner");
        // Three rooms cover the cases: one owned by this device, one joined with a stored address,
        // and one joined without.
        const InviteRoom owned{true, u"ME"_s, {}, {}, {}};
        const InviteRoom joined{false, u"OWNER"_s, u"192.168.1.20"_s, 53317, true};
        const InviteRoom bare{false, u"OWNER"_s, {}, {}, {}};
        using R = std::optional<InviteRoom>;
        using D = std::optional<Device>;
        QTest::newRow("owned, local loading") << R(owned) << D() << QList<Device>() << D() << QString() << QString();
        // A loopback address is accepted for the owned room; it does not count as unavailable.
        QTest::newRow("owned, no IPv4") << R(owned) << D(device(u"ME"_s, u"Me"_s, u"127.0.0.1"_s)) << QList<Device>()
                                        << D() << u"127.0.0.1:53317"_s << u"ME"_s;
        QTest::newRow("nearby owner") << R(joined) << D() << QList<Device>{device(u"OWNER"_s, u"O"_s, u"10.0.0.5"_s, 4000, false)}
                                      << D(device(u"OWNER"_s, u"O"_s, u"10.0.0.9"_s)) << u"10.0.0.5:4000"_s << u"OWNER"_s;
        // The nearby device belongs to someone else, so it is skipped and the remembered owner is
        // used.
        QTest::newRow("owner for room") << R(bare) << D() << QList<Device>{device(u"ELSE"_s, u"E"_s, u"10.0.0.1"_s)}
                                        << D(device(u"OWNER"_s, u"O"_s, u"10.0.0.9"_s)) << u"10.0.0.9:53317"_s << u"OWNER"_s;
        QTest::newRow("stored address") << R(joined) << D() << QList<Device>() << D() << u"192.168.1.20:53317"_s
                                        << u"OWNER"_s;
        QTest::newRow("stored, no address") << R(bare) << D() << QList<Device>() << D() << QString() << QString();
        // Knowing this device's address is not enough when the room itself is missing.
        QTest::newRow("no room") << R() << D(device(u"ME"_s, u"Me"_s, u"10.0.0.2"_s)) << QList<Device>() << D()
                                 << QString() << QString();
    }
    void inviteEndpoints()
    {
        QFETCH(std::optional<InviteRoom>, room);
        QFETCH(std::optional<Device>, local);
        QFETCH(QList<Device>, nearby);
        QFETCH(std::optional<Device>, remembered);
        QFETCH(QString, fact);
        QFETCH(QString, owner);
        const InvitePreparation prepared = prepareInvite(*en, u"r1"_s, room, local, nearby, remembered);
        if (fact.isEmpty()) {
            // The result is a variant: a QString is a message to show, InviteDialogContent fills
            // the dialog. std::get throws if the other alternative is held, which fails the test.
            QCOMPARE(std::get<QString>(prepared),
                     u"The local network address is not available yet. Try again shortly."_s);
            return;
        }
        const auto &content = std::get<InviteDialogContent>(prepared);
        QCOMPARE(content.factText, fact);
        // Parses the link back instead of comparing its text, so parameter order does not matter
        // while owner, room and endpoint are still checked.
        const auto invite = GroupInvite::parseJoinUri(content.inviteUri);
        QVERIFY(invite);
        QCOMPARE(invite->ownerPeerId, owner);
        QCOMPARE(invite->roomId, std::optional<QString>(u"r1"_s));
        // The address shown to the user and the one inside the link must agree.
        QCOMPARE(invite->host + u':' + QString::number(invite->port), fact);
    }

    void inviteUris()
    {
        // The port is written only when it is not the scheme's default: 53317 stays, while 443 for
        // https and 80 for http are dropped. An IPv6 host needs brackets, or its colons would read
        // as a port separator.
        QCOMPARE(inviteEndpointUri({u"192.168.1.20"_s, 53317, true, u"X"_s}), u"https://192.168.1.20:53317"_s);
        QCOMPARE(inviteEndpointUri({u"10.0.0.1"_s, 443, true, u"X"_s}), u"https://10.0.0.1"_s);
        QCOMPARE(inviteEndpointUri({u"fe80::1"_s, 80, false, u"X"_s}), u"http://[fe80::1]"_s);
        QCOMPARE(inviteFactText(u"https://10.0.0.1:53317"_s), u"10.0.0.1:53317"_s);
        // The stored HTTPS flag reaches the invitation.
        const InviteRoom joined{false, u"OWNER"_s, u"192.168.1.20"_s, 53317, true};
        const auto content = std::get<InviteDialogContent>(prepareInvite(*en, u"r1"_s, joined, {}, {}, {}));
        QVERIFY(content.inviteUri.contains(u"https=1"_s));
        // An owner without an identity cannot be invited to: no dialog, no toast.
        const InviteRoom anonymous{false, QString(), {}, {}, {}};
        QVERIFY(std::holds_alternative<std::monostate>(
            prepareInvite(*en, u"r1"_s, anonymous, {}, {}, device(QString(), u"O"_s, u"10.0.0.9"_s))));
    }

    void joinFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Statuses 403, 408 and 409 have sentences of their own. Others, like 500, get the general
        // text followed by the exception's description, where a missing server message reads "No
        // message".
        QTest::newRow("403") << 403 << u"The group owner declined your join request."_s;
        QTest::newRow("408") << 408 << u"The group owner did not respond in time."_s;
        QTest::newRow("409") << 409 << u"The group owner is handling another join request. Try again shortly."_s;
        QTest::newRow("500") << 500 << u"Could not join: GroupHttpException [500]: No message"_s;
        QTest::newRow("state") << 0 << u"Could not join: Bad state: No Varnesk owner found at 10.0.0.1:53317"_s;
    }
    void joinFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Kind 0 is not a status but selects a StateError. Errors travel as exception_ptr, so one
        // function can take unrelated exception types.
        const std::exception_ptr error = kind
            ? std::make_exception_ptr(GroupHttpException(kind, std::nullopt))
            : std::make_exception_ptr(StateError(u"No Varnesk owner found at 10.0.0.1:53317"_s));
        QCOMPARE(joinFailureText(*en, error), text);
    }

    void afterLeave_data()
    {
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<QStringList>>("rooms");
        QTest::addColumn<std::optional<QString>>("next");
        using S = std::optional<QString>;
        using L = std::optional<QStringList>;
        // The room being left is "b" in every row; the columns vary the selection and the list of
        // rooms.
        QTest::newRow("left the selected") << S(u"b"_s) << L({u"a"_s, u"b"_s, u"c"_s}) << S(u"a"_s);
        // The replacement is the first remaining room in list order, so "c" is chosen although "a"
        // sorts before it.
        QTest::newRow("first other") << S(u"b"_s) << L({u"b"_s, u"c"_s, u"a"_s}) << S(u"c"_s);
        // Leaving a room that is not selected keeps the selection.
        QTest::newRow("other selected") << S(u"a"_s) << L({u"a"_s, u"b"_s}) << S(u"a"_s);
        QTest::newRow("last room") << S(u"b"_s) << L(QStringList{u"b"_s}) << S();
        // With no room list to choose from, the selection is cleared even though other rooms may
        // exist.
        QTest::newRow("not loaded") << S(u"b"_s) << L() << S();
        QTest::newRow("none selected") << S() << L(QStringList{u"a"_s}) << S();
    }
    void afterLeave()
    {
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<QStringList>, rooms);
        QFETCH(std::optional<QString>, next);
        QCOMPARE(roomAfterLeave(selected, u"b"_s, rooms), next);
    }

    void conversations_data()
    {
        QTest::addColumn<bool>("withLocal");
        QTest::addColumn<NearbyInput>("nearby");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // Having an address decides online or offline. L carries a loopback address so that one
        // search can match both it and this device.
        const QList<Device> peers{device(u"K"_s, u"kitchen-pc"_s, u"192.168.1.7"_s),
                                  device(u"L"_s, u"Laptop"_s, u"127.0.0.5"_s),
                                  device(u"P"_s, u"Phone"_s, std::nullopt)};
        const NearbyInput found{false, false, peers};
        QTest::newRow("all") << true << found << QString()
                             << QStringList{u"[本机]"_s, u"ME"_s, u"[在线设备]"_s, u"K"_s, u"L"_s, u"[离线设备]"_s, u"P"_s};
        QTest::newRow("capitals") << true << found << u"KITCHEN"_s << QStringList{u"[在线设备]"_s, u"K"_s};
        QTest::newRow("address, this device too") << true << found << u"127.0"_s
                                                  << QStringList{u"[本机]"_s, u"ME"_s, u"[在线设备]"_s, u"L"_s};
        // The leading space is part of the search text, and no name contains " kitchen", so
        // nothing is found.
        QTest::newRow("not trimmed") << true << found << u" kitchen"_s << QStringList();
        QTest::newRow("nothing") << true << found << u"zzz"_s << QStringList();
        // While loading, this device is held back as well, although it is already known.
        QTest::newRow("loading") << true << NearbyInput{true, false, {}} << QString() << QStringList();
        // On an error the peers are ignored even though the input still carries them; this device
        // stays visible.
        QTest::newRow("error") << true << NearbyInput{false, true, peers} << QString()
                               << QStringList{u"[本机]"_s, u"ME"_s};
        QTest::newRow("this device unknown") << false << NearbyInput{} << QString() << QStringList();
    }
    void conversations()
    {
        QFETCH(bool, withLocal);
        QFETCH(NearbyInput, nearby);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        const std::optional<Device> local = withLocal ? std::optional(device(u"ME"_s, u"Desk"_s, u"127.0.0.1"_s)) : std::nullopt;
        // No translations are passed in, so the section titles are the same whatever the language.
        QCOMPARE(fingerprints(groupConversations(local, nearby, search)), shown);
    }

    void members_data()
    {
        QTest::addColumn<bool>("isOwner");
        QTest::addColumn<QStringList>("shown"); // peer:name:canRemove
        // Removal needs both conditions: the viewer owns the room and the tile is not the owner's.
        // O therefore ends in 0 in both rows, while A and B change from 1 to 0.
        QTest::newRow("owner") << true
                               << QStringList{u"[主机]"_s, u"O:Owner:0"_s, u"[其它设备]"_s, u"A:未知设备:1"_s, u"B:Bee:1"_s};
        QTest::newRow("member") << false
                                << QStringList{u"[主机]"_s, u"O:Owner:0"_s, u"[其它设备]"_s, u"A:未知设备:0"_s, u"B:Bee:0"_s};
    }
    void members()
    {
        QFETCH(bool, isOwner);
        QFETCH(QStringList, shown);
        // The owner comes second to show that it is lifted into the first section, A has no name
        // to trigger the fallback title, and R is removed and must not appear.
        const QList<MemberRow> rows{{u"A"_s, QString(), false, MemberPresence::online},
                                    {u"O"_s, u"Owner"_s, true, MemberPresence::online},
                                    {u"R"_s, u"Gone"_s, false, MemberPresence::removed},
                                    {u"B"_s, u"Bee"_s, false, MemberPresence::offline}};
        QStringList out;
        // Only B's device type is supplied, so B gets a device icon and A the general member
        // glyph.
        const auto sections = groupMembers(rows, isOwner, {{u"B"_s, DeviceType::mobile}});
        for (const auto &section : sections) {
            out.append(u"["_s + section.title + u"]"_s);
            for (const auto &tile : section.tiles)
                out.append(tile.member.peerId + u':' + tile.name + u':' + QString::number(tile.canRemove));
        }
        // Must stay ahead of the icon checks: a failed comparison leaves the function, so the
        // fixed indexes below are used only when both sections have their expected tiles.
        QCOMPARE(out, shown);
        // The device's icon when it is known, else the member glyph.
        QCOMPARE(sections[1].tiles[1].icon, QString(QChar(0xE163)));
        QCOMPARE(sections[1].tiles[0].icon, QString(QChar(0xE19F)));
    }

    void allRemoved()
    {
        // When no member is left to show, there are no sections at all, rather than headings with
        // nothing under them.
        QVERIFY(groupMembers({{u"R"_s, u"Gone"_s, false, MemberPresence::removed}}, true, {}).isEmpty());
    }

    void approvalTexts_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("message");
        // The alias is trimmed before it enters the sentence; one made only of spaces is replaced
        // by the translated "Unknown device".
        QTest::newRow("en") << false << u" Bee "_s << u"Bee wants to join “Lab”."_s;
        QTest::newRow("en, spaces") << false << u"   "_s << u"Unknown device wants to join “Lab”."_s;
        QTest::newRow("zh") << true << u"Bee"_s << u"设备“Bee”申请加入共享群“Lab”。"_s;
    }
    void approvalTexts()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, alias);
        QFETCH(QString, message);
        QCOMPARE(joinRequestMessage(chinese ? *zh : *en, alias, u"Lab"_s), message);
    }

    void railRowsFollowRooms()
    {
        // The owner alias "Stale" is a trap: an owned room must take its name from this device's
        // alias, passed to railRows as "Desk".
        RoomSummary owned{u"r1"_s, u"Mine"_s, u"ME"_s, true, true, 0, {}, {}, {}, u"Stale"_s, 0, {}};
        RoomSummary joined{u"r2"_s, u"Lab"_s, u"O"_s, false, false, 3, {}, {}, {}, u"😀 Team"_s, 0, {}};
        const auto rows = railRows({owned, joined}, u"r2"_s, u"Desk"_s, true);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, u"Desk"_s);
        QVERIFY(!rows[0].hasMenu && !rows[0].unread && !rows[0].selected);
        // The initial comes from the owner alias "😀 Team", not from the room name "Lab", which
        // would give "L".
        QCOMPARE(rows[1].initial, u"😀"_s);
        // Building the rows does not clear unread: the selected room still shows its three unread
        // items. Only the joined room has a menu.
        QVERIFY(rows[1].hasMenu && rows[1].unread && rows[1].selected && !rows[1].ownerOnline);
        QCOMPARE(rows[1].color, roomAvatarColor(u"r2"_s, true));
        // The alias drives the owned room's name alone.
        QCOMPARE(railRows({owned}, std::nullopt, u""_s, false)[0].name, u"Mine"_s);
    }
};

// No GUI application is needed, because QColor works as a plain value type without one.
QTEST_GUILESS_MAIN(TestRoomRules)
#include "tst_roomrules.moc"
