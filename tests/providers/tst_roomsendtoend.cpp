// Two devices on a private LAN of network namespaces, each a process of its own on the real
// start-up steps and providers (varnesk_roomdevice): one finds the other, joins its room with the
// owner's approval, and they chat and swap files; alias changes and a removal follow. The test
// drives each device through its standard input and reads both stores with sqlite3.

#include "support/filetree.h"
#include "support/netns.h"
#include "support/sqlitecli.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::contentOf;
using varnesk::test::sha256Of;
using varnesk::test::writeFile;

namespace {

// Waits generously for what a device process says; a loaded machine may take long to get there.
constexpr int startLimitMs = 120'000;
constexpr int eventLimitMs = 90'000;

} // namespace

class TestRoomsEndToEnd : public QObject
{
    Q_OBJECT

    struct Peer
    {
        QProcess *process = nullptr;
        QString home;
        QString fingerprint;
        QString store;
        QStringList seen;
    };

    static std::optional<QString> awaitSaid(Peer &peer, const QString &prefix, int limitMs = eventLimitMs)
    {
        return test::waitForLine(
            *peer.process, [&](const QString &line) { return line.startsWith(prefix); }, limitMs, &peer.seen);
    }
    // Gives the command's result; absent when it failed.
    static std::optional<QString> tell(Peer &peer, const QString &command)
    {
        const QString name = command.section(u' ', 0, 0);
        peer.process->write(command.toUtf8() + '\n');
        const auto answer = test::waitForLine(
            *peer.process,
            [&](const QString &line) {
                return line == u"OK "_s + name || line.startsWith(u"OK "_s + name + u' ')
                    || line.startsWith(u"ERROR "_s + name + u' ');
            },
            eventLimitMs, &peer.seen);
        if (!answer || !answer->startsWith(u"OK"_s)) {
            qWarning("%s: %s", qPrintable(command), qPrintable(answer.value_or(u"no answer"_s)));
            return std::nullopt;
        }
        return answer->section(u' ', 2);
    }
    // Polls a store until the query gives the rows expected.
    static bool storeShows(const QString &store, const QString &sql, const QStringList &rows)
    {
        if (QTest::qWaitFor([&] { return test::sqliteRows(store, sql) == rows; }, eventLimitMs))
            return true;
        qWarning("%s gives %s", qPrintable(sql), qPrintable(test::sqliteRows(store, sql).join(u", "_s)));
        return false;
    }
    static QString numbered(const QString &store, const QString &body)
    {
        return test::sqliteRows(store, u"SELECT room_seq || '|' || send_state FROM room_messages WHERE body = '"_s
                                           + body + u"'"_s)
            .value(0);
    }

private Q_SLOTS:
    void twoDevicesMeetAndChat()
    {
        if (QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty())
            QSKIP("sqlite3 is missing");
        test::NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        QTemporaryDir homes;
        Peer a, b;
        const auto start = [&](Peer &peer, int host, const QString &name) {
            peer.home = homes.filePath(name);
            // Each device in a home of its own, without a session bus (its key then sits in a file).
            peer.process = lan.start(host, u"env"_s,
                                     {u"-u"_s, u"DBUS_SESSION_BUS_ADDRESS"_s, u"HOME="_s + peer.home,
                                      u"XDG_DATA_HOME="_s + peer.home + u"/data"_s,
                                      u"XDG_CONFIG_HOME="_s + peer.home + u"/config"_s,
                                      u"XDG_CACHE_HOME="_s + peer.home + u"/cache"_s,
                                      QStringLiteral(VARNESK_ROOMDEVICE)});
            peer.store = peer.home + u"/data/varnesk/"_s + u"varnesk_rooms.sqlite"_s;
            const auto ready = awaitSaid(peer, u"READY "_s, startLimitMs);
            if (ready)
                peer.fingerprint = ready->section(u' ', 1, 1);
            return ready.has_value();
        };
        QVERIFY(start(a, 1, u"alpha"_s));
        QVERIFY(start(b, 2, u"bravo"_s));
        QVERIFY(tell(a, u"alias Alpha"_s));
        QVERIFY(tell(b, u"alias Bravo"_s));

        // A hosts its own room; B finds A on the LAN and asks to join it.
        QVERIFY(storeShows(a.store, u"SELECT local_role, status FROM rooms"_s, {u"owner|active"_s}));
        const QString roomId = test::sqliteRows(a.store, u"SELECT room_id FROM rooms"_s).value(0);
        QVERIFY2(QTest::qWaitFor([&] { return tell(b, u"nearby"_s).value_or(QString()).contains(a.fingerprint); },
                                 eventLimitMs),
                 "B never saw A on the LAN");
        b.process->write("join " + test::NetnsLan::address(1).toUtf8() + "\n");
        const auto request = awaitSaid(a, u"JOIN_REQUEST "_s);
        QVERIFY(request);
        QCOMPARE(request->section(u' ', 2, 2), b.fingerprint);
        QCOMPARE(request->section(u' ', 3), u"Bravo"_s);
        QVERIFY(tell(a, u"approve"_s));
        const auto joined = awaitSaid(b, u"OK join "_s);
        QVERIFY(joined);
        QCOMPARE(joined->section(u' ', 2, 2), roomId);
        QVERIFY(storeShows(b.store, u"SELECT status, local_role FROM rooms WHERE room_id = '"_s + roomId + u"'"_s,
                           {u"active|member"_s}));

        // Texts both ways carry one positive number in both stores.
        QVERIFY(tell(b, u"send "_s + roomId + u" hello from bravo"_s));
        QVERIFY(storeShows(b.store, u"SELECT send_state FROM room_messages WHERE body = 'hello from bravo'"_s,
                           {u"committed"_s}));
        const QString fromB = numbered(b.store, u"hello from bravo"_s);
        QVERIFY2(fromB.section(u'|', 0, 0).toLongLong() > 0, qPrintable(fromB));
        QCOMPARE(numbered(a.store, u"hello from bravo"_s), fromB);
        QVERIFY(tell(a, u"send "_s + roomId + u" hello from alpha"_s));
        const QString fromA = numbered(a.store, u"hello from alpha"_s);
        QVERIFY2(fromA.section(u'|', 0, 0).toLongLong() > 0, qPrintable(fromA));
        QVERIFY(storeShows(b.store,
                           u"SELECT room_seq || '|' || send_state FROM room_messages WHERE body = 'hello from alpha'"_s,
                           {fromA}));

        // B's file reaches A's cache whole; A's file is fetched by B and checked.
        const QByteArray bBytes = QByteArray(120'000, 'b') + "end";
        const QString bFile = homes.filePath(u"bravo-notes.bin"_s);
        QVERIFY(writeFile(bFile, bBytes));
        QVERIFY(tell(b, u"sendfile "_s + roomId + u' ' + bFile));
        QVERIFY(storeShows(a.store,
                           u"SELECT transfer_state, sha256 FROM room_attachments WHERE file_name = 'bravo-notes.bin'"_s,
                           {u"ready|"_s + sha256Of(bBytes)}));
        QCOMPARE(contentOf(test::sqliteRows(a.store, u"SELECT owner_cache_path FROM room_attachments WHERE file_name = "
                                                    u"'bravo-notes.bin'"_s)
                               .value(0)),
                 bBytes);
        const QByteArray aBytes = QByteArray(90'000, 'a') + "end";
        const QString aFile = homes.filePath(u"alpha-photo.jpg"_s);
        QVERIFY(writeFile(aFile, aBytes));
        QVERIFY(tell(a, u"sendfile "_s + roomId + u' ' + aFile));
        QVERIFY(storeShows(b.store,
                           u"SELECT transfer_state FROM room_attachments WHERE file_name = 'alpha-photo.jpg'"_s,
                           {u"ready"_s}));
        const QString downloaded = test::sqliteRows(b.store, u"SELECT local_path FROM room_attachments WHERE "
                                                             u"file_name = 'alpha-photo.jpg'"_s)
                                       .value(0);
        QVERIFY2(downloaded.startsWith(b.home + u"/Documents/Varnesk/"_s + roomId + u'/'), qPrintable(downloaded));
        QCOMPARE(contentOf(downloaded), aBytes);

        // After A's alias change B hears A's next message.
        QVERIFY(tell(a, u"alias Alpha2"_s));
        QVERIFY(tell(a, u"send "_s + roomId + u" after alpha renamed"_s));
        QVERIFY(storeShows(b.store, u"SELECT send_state FROM room_messages WHERE body = 'after alpha renamed'"_s,
                           {u"committed"_s}));
        QCOMPARE(numbered(b.store, u"after alpha renamed"_s), numbered(a.store, u"after alpha renamed"_s));

        // After B's alias change B is back without a scan, and A's roster names it anew.
        const auto scans = [&] { return b.seen.filter(u"Starting discovery scan"_s).size(); };
        const qsizetype scansBefore = scans();
        const QString bMember = u" FROM room_members WHERE peer_id = '"_s + b.fingerprint + u"'"_s;
        const QString seenBefore = test::sqliteRows(a.store, u"SELECT last_seen_at"_s + bMember).value(0);
        QVERIFY(tell(b, u"alias Bravo2"_s));
        QVERIFY(storeShows(a.store, u"SELECT alias FROM room_members WHERE peer_id = '"_s + b.fingerprint + u"'"_s,
                           {u"Bravo2"_s}));
        QVERIFY(tell(a, u"send "_s + roomId + u" after bravo renamed"_s));
        QVERIFY(storeShows(b.store, u"SELECT send_state FROM room_messages WHERE body = 'after bravo renamed'"_s,
                           {u"committed"_s}));
        // Online again by a subscription made after the change.
        QVERIFY(storeShows(a.store, u"SELECT member_status, last_seen_at > "_s + seenBefore + bMember,
                           {u"online|1"_s}));
        QCOMPARE(scans(), scansBefore);

        // A removes B: B's room is marked left.
        QVERIFY(tell(a, u"remove "_s + b.fingerprint + u' ' + roomId));
        QVERIFY(storeShows(b.store, u"SELECT status FROM rooms WHERE room_id = '"_s + roomId + u"'"_s, {u"left"_s}));
        tell(a, u"quit"_s);
        tell(b, u"quit"_s);
    }
};

QTEST_GUILESS_MAIN(TestRoomsEndToEnd)
#include "tst_roomsendtoend.moc"
