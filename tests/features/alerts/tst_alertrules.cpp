/*
 * Checks the rules that turn an incoming message or a newly joined member into an unread mark, a
 * notification or a toast, and the words shown in it. A slot ending in _data fills a table and Qt
 * Test then runs the slot of the same name once per row. The rules get their whole context as
 * arguments, so a row is plain values and needs no store or window. Expected wording comes from
 * the real translation tables, so a changed translation shows up here too.
 */
#include "features/alerts/alertrules.h"
#include "i18n/translations.h"
#include "support/applocaletest.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The peer id the rules are told is this device. A sender, owner or joining peer counts as one's
// own when it equals this.
const QString me = u"ME"_s;

// Builds both tables on the first call and keeps them in statics, so the returned reference stays
// valid across rows. A locale other than zhCn gets English.
const Translations &textsOf(AppLocale locale)
{
    static const auto en = buildTranslations(AppLocale::en);
    static const auto zh = buildTranslations(AppLocale::zhCn);
    return locale == AppLocale::zhCn ? *zh : *en;
}

// Owner and role are separate arguments and nothing ties them together, so a row can have this
// device in the Owner role while another peer id is stored as owner.
Room room(const QString &name, const QString &ownerPeerId, std::optional<QString> ownerAlias,
          LocalRole role = LocalRole::Member, RoomStatus status = RoomStatus::Active)
{
    Room r;
    r.roomId = u"r1"_s;
    r.name = name;
    r.ownerPeerId = ownerPeerId;
    r.ownerAlias = std::move(ownerAlias);
    r.localRole = role;
    r.status = status;
    return r;
}

RoomMember member(const QString &peerId, const QString &alias)
{
    RoomMember m;
    m.roomId = u"r1"_s;
    m.peerId = peerId;
    m.alias = alias;
    return m;
}

} // namespace

// Lets addColumn and QFETCH carry these types. The macro has to stand at global scope, hence the
// qualified names.
Q_DECLARE_METATYPE(varnesk::Room)
Q_DECLARE_METATYPE(varnesk::MemberAlertKind)

class TestAlertRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The message arrives in r1 in each row, so "r1" as selection means its chat is the open one.
    // Unread follows from sender and selection alone; notify also needs the background and
    // notifications switched on.
    void decision_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("selected"); // empty: no room selected
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("notificationsOn");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("notify");
        QTest::newRow("own, other room, background") << me << u"r2"_s << false << true << false << false;
        QTest::newRow("own, no selection") << me << QString() << false << true << false << false;
        // The two answers are independent: the open room gains no unread mark, yet the user is
        // told because the application is in the background.
        QTest::newRow("selected room, background") << u"ANN"_s << u"r1"_s << false << true << false << true;
        QTest::newRow("other room, foreground") << u"ANN"_s << u"r2"_s << true << true << true << false;
        QTest::newRow("no selection, foreground") << u"ANN"_s << QString() << true << true << true << false;
        QTest::newRow("other room, background") << u"ANN"_s << u"r2"_s << false << true << true << true;
        QTest::newRow("notifications off") << u"ANN"_s << u"r2"_s << false << false << true << false;
        QTest::newRow("selected, notifications off") << u"ANN"_s << u"r1"_s << false << false << false << false;
    }

    void decision()
    {
        QFETCH(QString, sender);
        QFETCH(QString, selected);
        QFETCH(bool, foreground);
        QFETCH(bool, notificationsOn);
        QFETCH(bool, unread);
        QFETCH(bool, notify);
        // Passes an empty cell on as no selection, not as a room whose id is empty.
        const auto selection = selected.isEmpty() ? std::nullopt : std::optional<QString>(selected);
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(messageAlertDecision(sender, me, u"r1"_s, selection, foreground, notificationsOn),
                 (MessageAlertDecision{unread, notify}));
    }

    // Rows follow the order of fallback: this device's name, the owner's alias, the room name,
    // then a fixed text. Ownership is read from the owner's peer id here, as the role stays Member
    // throughout.
    void title_data()
    {
        QTest::addColumn<Room>("room");
        QTest::addColumn<QString>("title");
        QTest::newRow("owned: this device's name") << room(u"Team"_s, me, u"Old"_s) << u"My PC"_s;
        QTest::newRow("owner's alias, trimmed") << room(u"Team"_s, u"O"_s, u"  Ann  "_s) << u"Ann"_s;
        // Only the alias is trimmed. The room name keeps its outer spaces.
        QTest::newRow("blank alias: room name as stored") << room(u" Team "_s, u"O"_s, u"  "_s) << u" Team "_s;
        QTest::newRow("no alias") << room(u"Team"_s, u"O"_s, std::nullopt) << u"Team"_s;
        QTest::newRow("nothing: New message") << room(QString(), u"O"_s, std::nullopt) << u"New message"_s;
    }

    void title()
    {
        // QFETCH needs a variable named like the column, so this one hides the room() helper
        // within the slot.
        QFETCH(Room, room);
        QFETCH(QString, title);
        QCOMPARE(messageAlertTitle(room, me, u"My PC"_s, textsOf(AppLocale::en)), title);
    }

    // The match is by peer id, not position, and the alias is trimmed. An unknown peer gives an
    // empty name, which the body rules take as no sender.
    void senderName()
    {
        const QList<RoomMember> members{member(u"BO"_s, u"Bo"_s), member(u"ANN"_s, u"  Ann "_s)};
        QCOMPARE(alertSenderName(members, u"ANN"_s), u"Ann"_s);
        QCOMPARE(alertSenderName(members, u"CY"_s), QString());
    }

    // Trimmed text comes first, then file names, then the sender alone, then the fixed text. The
    // "Ann: " prefix appears only when something follows it.
    void body_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("body");
        const AppLocale en = AppLocale::en;
        QTest::newRow("text") << en << u"Ann"_s << u"  hi  "_s << QStringList() << u"Ann: hi"_s;
        QTest::newRow("no sender row") << en << QString() << u"  hi  "_s << QStringList() << u"hi"_s;
        QTest::newRow("nothing, named") << en << u"Ann"_s << u" "_s << QStringList() << u"Ann"_s;
        QTest::newRow("nothing at all") << en << QString() << QString() << QStringList() << u"New message"_s;
        QTest::newRow("one file") << en << u"Ann"_s << QString() << QStringList{u"a.png"_s} << u"Ann: [File] a.png"_s;
        QTest::newRow("two files") << en << u"Ann"_s << QString() << QStringList{u"a.png"_s, u"b.txt"_s}
                                   << u"Ann: [File] a.png, b.txt"_s;
        // Two names at most are written out; a third file is only hinted at by the ellipsis.
        QTest::newRow("three files") << en << u"Ann"_s << QString()
                                     << QStringList{u"a.png"_s, u"b.txt"_s, u"c.zip"_s}
                                     << u"Ann: [File] a.png, b.txt \u2026"_s;
        QTest::newRow("files, no name") << en << QString() << QString() << QStringList{u"a.png"_s}
                                        << u"[File] a.png"_s;
        QTest::newRow("text wins over files") << en << u"Ann"_s << u"look"_s << QStringList{u"a.png"_s}
                                              << u"Ann: look"_s;
        QTest::newRow("zh files") << AppLocale::zhCn << u"Ann"_s << QString() << QStringList{u"a.png"_s}
                                  << u"Ann: [文件] a.png"_s;
        QTest::newRow("zh nothing") << AppLocale::zhCn << QString() << QString() << QStringList() << u"新消息"_s;
    }

    void body()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        QFETCH(QString, body);
        QCOMPARE(messageAlertBody(name, text, files, textsOf(locale)), body);
        // Attachments matter only when the trimmed text is empty, since text wins over files. The
        // expectation is worked out from the text, so both functions must agree on what blank
        // means.
        QCOMPARE(messageAlertNeedsAttachments(text), text.trimmed().isEmpty());
    }

    void memberJoin_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("roomStored");
        QTest::addColumn<Room>("room");
        QTest::addColumn<bool>("alerts");
        // The rows below depart from this room or from the joining peer to turn the alert off.
        const Room owned = room(u"Team"_s, me, std::nullopt, LocalRole::Owner);
        QTest::newRow("a device joins an owned room") << u"CY"_s << true << owned << true;
        QTest::newRow("this device") << me << true << owned << false;
        QTest::newRow("room not stored") << u"CY"_s << false << owned << false;
        QTest::newRow("not owned") << u"CY"_s << true << room(u"Team"_s, u"O"_s, std::nullopt) << false;
        QTest::newRow("not active") << u"CY"_s << true
                                    << room(u"Team"_s, me, std::nullopt, LocalRole::Owner, RoomStatus::Left) << false;
        // The joining peer is the stored owner but not this device, so this row tests the owner
        // check apart from the self check.
        QTest::newRow("the owner's row") << u"OWNER2"_s << true
                                         << room(u"Team"_s, u"OWNER2"_s, std::nullopt, LocalRole::Owner) << false;
    }

    void memberJoin()
    {
        QFETCH(QString, peer);
        QFETCH(bool, roomStored);
        QFETCH(Room, room);
        QFETCH(bool, alerts);
        const RoomMemberEvent event{u"r1"_s, peer, u"Cy"_s};
        QCOMPARE(memberJoinAlerts(event, roomStored ? std::optional<Room>(room) : std::nullopt, me), alerts);
    }

    void memberTexts_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("roomName");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("en") << AppLocale::en << u" Cy "_s << u" Team "_s << u"“Cy” joined “Team”"_s
                            << u"New device joined"_s << u"Cy joined \"Team\""_s;
        // Both names share one fallback, so a blank room name also reads "Unknown device".
        QTest::newRow("en blanks") << AppLocale::en << u"  "_s << QString()
                                   << u"“Unknown device” joined “Unknown device”"_s << u"New device joined"_s
                                   << u"Unknown device joined \"Unknown device\""_s;
        QTest::newRow("zh") << AppLocale::zhCn << u"Cy"_s << u"Team"_s << u"设备「Cy」加入了共享群「Team」"_s
                            << u"新设备加入"_s << u"Cy 加入了共享群「Team」"_s;
        QTest::newRow("zh blank") << AppLocale::zhCn << QString() << u"Team"_s << u"设备「未知设备」加入了共享群「Team」"_s
                                  << u"新设备加入"_s << u"未知设备 加入了共享群「Team」"_s;
    }

    void memberTexts()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, alias);
        QFETCH(QString, roomName);
        QFETCH(QString, toast);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const Translations &texts = textsOf(locale);
        // Trimming and fallbacks happen once here; toast and notification body then use the same
        // resolved names.
        const MemberAlertNames names =
            memberAlertNames({u"r1"_s, u"CY"_s, alias}, room(roomName, me, std::nullopt, LocalRole::Owner), texts);
        QCOMPARE(memberJoinedToastText(names, texts), toast);
        QCOMPARE(memberJoinedTitle(texts), title);
        QCOMPARE(memberJoinedBody(names, texts), body);
    }

    // Switched-off notifications win over everything. Otherwise the foreground gets a toast and
    // the background a notification.
    void memberKind_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("notificationsOn");
        QTest::addColumn<MemberAlertKind>("kind");
        QTest::newRow("foreground") << true << true << MemberAlertKind::toast;
        QTest::newRow("background") << false << true << MemberAlertKind::notification;
        QTest::newRow("off, foreground") << true << false << MemberAlertKind::none;
        QTest::newRow("off, background") << false << false << MemberAlertKind::none;
    }

    void memberKind()
    {
        QFETCH(bool, foreground);
        QFETCH(bool, notificationsOn);
        QFETCH(MemberAlertKind, kind);
        QCOMPARE(memberAlertKind(foreground, notificationsOn), kind);
    }
};

// Runs on a QCoreApplication, so no display is needed; a rule that touched fonts or windows could
// not be tested here.
QTEST_GUILESS_MAIN(TestAlertRules)

#include "tst_alertrules.moc"
