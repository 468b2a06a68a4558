/*
 * Checks the text that GroupApiRoute builds, first paths and then complete URLs. Both tests are
 * table driven: Qt Test runs the `_data` slot to fill the rows, then runs the slot of the same
 * name once per row. The path builders are called while the table is being filled, so paths() only
 * compares two stored strings. url() makes its call inside the test from the row's scheme, host,
 * port and query, then parses the result back to show that the encoding can be undone.
 */
#include "core/group/groupapiroute.h"

#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestGroupApiRoute : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paths_data();
    void paths();
    void url_data();
    void url();
};

namespace {
// Made of hex digits and hyphens, which percent-encoding leaves alone, so expected paths can be
// built by plain concatenation. Encoding of ids is covered by separate rows.
const QString room = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
const QString base = u"/api/kelmarin/v1/rooms/"_s + room;
} // namespace

void TestGroupApiRoute::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << GroupApiRoute::root() << u"/api/kelmarin/v1"_s;
    QTest::newRow("capabilities") << GroupApiRoute::capabilities() << u"/api/kelmarin/v1/capabilities"_s;
    QTest::newRow("rooms") << GroupApiRoute::rooms() << u"/api/kelmarin/v1/rooms"_s;
    QTest::newRow("default room") << GroupApiRoute::defaultRoom() << u"/api/kelmarin/v1/default-room"_s;
    QTest::newRow("events channel") << GroupApiRoute::events() << u"/api/kelmarin/v1/events"_s;
    QTest::newRow("join") << GroupApiRoute::join(room) << base + u"/join"_s;
    QTest::newRow("messages") << GroupApiRoute::messages(room) << base + u"/messages"_s;
    QTest::newRow("leave") << GroupApiRoute::leave(room) << base + u"/leave"_s;
    QTest::newRow("members") << GroupApiRoute::members(room) << base + u"/members"_s;
    QTest::newRow("profile") << GroupApiRoute::memberProfile(room) << base + u"/members/profile"_s;
    QTest::newRow("room events") << GroupApiRoute::events(room) << base + u"/events"_s;
    QTest::newRow("prepare") << GroupApiRoute::prepareAttachments(room) << base + u"/attachments/prepare"_s;
    QTest::newRow("upload") << GroupApiRoute::uploadAttachment(room) << base + u"/attachments/upload"_s;
    QTest::newRow("attachment") << GroupApiRoute::attachment(room, u"a-1"_s) << base + u"/attachments/a-1"_s;
    // Ids never leave their segment.
    QTest::newRow("traversal encoded") << GroupApiRoute::join(u"../../x?y#z"_s)
                                       << u"/api/kelmarin/v1/rooms/..%2F..%2Fx%3Fy%23z/join"_s;
    // The slash becomes %2F, so the id stays one segment, and the space becomes %20, not the plus
    // sign used in form encoding.
    QTest::newRow("attachment id encoded") << GroupApiRoute::attachment(room, u"a/b c"_s)
                                           << base + u"/attachments/a%2Fb%20c"_s;
}

void TestGroupApiRoute::paths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(path, expected);
}

void TestGroupApiRoute::url_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<std::optional<QueryParameters>>("query");
    QTest::addColumn<QString>("expected");

    const QString events = GroupApiRoute::events();
    QTest::newRow("https without query") << true << u"192.168.1.20"_s << qint64(53317)
        << std::optional<QueryParameters>() << u"https://192.168.1.20:53317/api/kelmarin/v1/events"_s;
    // An optional that holds an empty map must give the same URL as an empty optional, without a
    // dangling question mark.
    QTest::newRow("empty query map, no ?") << false << u"10.0.0.1"_s << qint64(8080)
        << std::optional<QueryParameters>(QueryParameters{}) << u"http://10.0.0.1:8080/api/kelmarin/v1/events"_s;
    QTest::newRow("since 0 is sent") << false << u"10.0.0.1"_s << qint64(1)
        << std::optional<QueryParameters>(QueryParameters{{u"since"_s, u"0"_s}})
        << u"http://10.0.0.1:1/api/kelmarin/v1/events?since=0"_s;
    // The order of the pairs matters here, so attachmentId must stay ahead of token. Unencoded, &
    // would end the value early, % would start an escape, and + could be decoded as a space.
    QTest::newRow("order kept, values encoded") << true << u"h"_s << qint64(2)
        << std::optional<QueryParameters>(QueryParameters{{u"attachmentId"_s, u"a"_s}, {u"token"_s, u"x+y&z=%"_s}})
        << u"https://h:2/api/kelmarin/v1/events?attachmentId=a&token=x%2By%26z%3D%25"_s;
    QTest::newRow("ipv6 in brackets") << false << u"fe80::1"_s << qint64(3)
        << std::optional<QueryParameters>() << u"http://[fe80::1]:3/api/kelmarin/v1/events"_s;
}

void TestGroupApiRoute::url()
{
    QFETCH(bool, https);
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(std::optional<QueryParameters>, query);
    QFETCH(QString, expected);
    const QString text = GroupApiRoute::url(https, host, GroupApiRoute::events(), port, query);
    QCOMPARE(text, expected);
    // Strict mode makes a badly encoded URL invalid, where the default tolerant mode would repair
    // it and hide the mistake.
    const QUrl parsed(text, QUrl::StrictMode);
    QVERIFY(parsed.isValid());
    if (query) {
        // What the server decodes is what was given.
        const QUrlQuery back(parsed);
        // An empty map runs this loop zero times. queryItemValue() returns the first match, so a
        // row that repeated a key would need another check.
        for (const auto &[key, value] : *query)
            QCOMPARE(back.queryItemValue(key, QUrl::FullyDecoded), value);
    }
}

QTEST_GUILESS_MAIN(TestGroupApiRoute)
#include "tst_groupapiroute.moc"
