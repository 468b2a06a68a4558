/*
 * Checks the URI form of a group invite in both directions, the endpoint an invite leads to, and
 * the clean-up of an address typed by hand. Each test has a table function that Qt Test runs
 * first, and the test body then runs once per row. Failures travel through the same tables as
 * results: a FormatException or a missing invite is written as text or as the word "error" in the
 * expected column. Encoding rows that succeed are also parsed back, so the two directions are held
 * to the same fields.
 */
#include "core/groupinvite.h"
#include "framework/errors.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestGroupInvite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: encode_data() fills the rows for encode(), and so on.
    // Renaming one of a pair without the other leaves the test without its table.
    void encode_data();
    void encode();
    void parse_data();
    void parse();
    void endpoint_data();
    void endpoint();
    void normalizeEndpoint_data();
    void normalizeEndpoint();
};

namespace {

// 64 characters, "AB" written 32 times. Other rows use short ids such as "P", which the encoder
// and the parser accept as well.
const QString peer = u"AB"_s.repeated(32);
const QString room = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

// Gives a missing invite a text of its own, so that one string column can hold both outcomes and a
// failed comparison prints the fields.
QString inviteText(const std::optional<GroupJoinInvite> &invite)
{
    return invite ? invite->toString() : u"none"_s;
}

} // namespace

void TestGroupInvite::encode_data()
{
    // The values of a row are streamed in the order of these columns and must have exactly their
    // types, hence the qint64(...) around the ports.
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("ownerPeerId");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("expected"); // the URI, or "error: " and the message
    // Left empty in the error rows, which tells encode() that there is no URI to parse.
    QTest::addColumn<QString>("parsedBack");

    // The expected text fixes the order of the keys too: host, port, https, ownerPeerId, and
    // roomId last when there is one.
    const QString base = u"kelmarin://join/v1?host=192.168.1.20&port=53317&https=1&ownerPeerId="_s + peer;
    QTest::newRow("with room") << u"192.168.1.20"_s << true << peer << qint64(53317) << room
        << base + u"&roomId="_s + room
        << u"GroupJoinInvite(host: 192.168.1.20, port: 53317, https: true, ownerPeerId: "_s + peer
               + u", roomId: "_s + room + u')';
    // Blanks and tabs around the host are cut off. A null room id leaves the key out altogether,
    // and the parsed invite then prints its room as null.
    QTest::newRow("without room") << u" 192.168.1.20\t"_s << true << peer << qint64(53317) << QString()
        << base
        << u"GroupJoinInvite(host: 192.168.1.20, port: 53317, https: true, ownerPeerId: "_s + peer
               + u", roomId: null)"_s;
    // "[fe80::1]" loses its brackets before it is encoded, and each colon becomes %3A. Parsing
    // returns the bare address, so brackets are a matter for endpoint(), not for the invite.
    QTest::newRow("ipv6 brackets dropped, colons encoded") << u"[fe80::1]"_s << false << u"P"_s
        << qint64(1) << QString() << u"kelmarin://join/v1?host=fe80%3A%3A1&port=1&https=0&ownerPeerId=P"_s
        << u"GroupJoinInvite(host: fe80::1, port: 1, https: false, ownerPeerId: P, roomId: null)"_s;
    // Unlike the host, the peer id is not trimmed: " P Q " becomes "+P+Q+". Since + stands for a
    // blank, a real plus has to be written %2B, or "a+b" would come back as "a b". 65535 is the
    // highest port accepted.
    QTest::newRow("blanks of the peer id kept, as +") << u"h"_s << false << u" P Q "_s
        << qint64(65535) << u"a+b&c=d"_s
        << u"kelmarin://join/v1?host=h&port=65535&https=0&ownerPeerId=+P+Q+&roomId=a%2Bb%26c%3Dd"_s
        << u"GroupJoinInvite(host: h, port: 65535, https: false, ownerPeerId:  P Q , roomId: a+b&c=d)"_s;
    // The ô becomes its two UTF-8 bytes, %C3%B4. An unescaped # would start the fragment and cut
    // off the rest of the query, while ~ . _ and - go through as they are.
    QTest::newRow("utf-8 and reserved characters") << u"hôte#1"_s << false << u"%/?"_s << qint64(80)
        << u"~x.y_z-"_s
        << u"kelmarin://join/v1?host=h%C3%B4te%231&port=80&https=0&ownerPeerId=%25%2F%3F&roomId=~x.y_z-"_s
        << u"GroupJoinInvite(host: hôte#1, port: 80, https: false, ownerPeerId: %/?, roomId: ~x.y_z-)"_s;
    QTest::newRow("port zero") << u"h"_s << false << peer << qint64(0) << QString()
        << u"error: Invite owner port is invalid"_s << QString();
    QTest::newRow("port above range") << u"h"_s << false << peer << qint64(65536) << QString()
        << u"error: Invite owner port is invalid"_s << QString();
    QTest::newRow("blank host") << u"   "_s << false << peer << qint64(1) << QString()
        << u"error: Invite owner host is empty"_s << QString();
    // The host is tested for emptiness after both trimming and the removal of brackets: " [] "
    // becomes "[]" and then nothing.
    QTest::newRow("empty brackets") << u" [] "_s << false << peer << qint64(1) << QString()
        << u"error: Invite owner host is empty"_s << QString();
    // This row and the next two fix the order of the checks, host, then port, then identity, by
    // breaking several fields at once and expecting the message of the first.
    QTest::newRow("host checked before port") << u" "_s << false << QString() << qint64(0) << QString()
        << u"error: Invite owner host is empty"_s << QString();
    QTest::newRow("port checked before identity") << u"h"_s << false << QString() << qint64(-1)
        << QString() << u"error: Invite owner port is invalid"_s << QString();
    QTest::newRow("empty identity") << u"h"_s << false << QString() << qint64(1) << QString()
        << u"error: Invite owner identity is empty"_s << QString();
}

void TestGroupInvite::encode()
{
    QFETCH(QString, host);
    QFETCH(bool, https);
    QFETCH(QString, ownerPeerId);
    QFETCH(qint64, port);
    QFETCH(QString, roomId);
    QFETCH(QString, expected);
    QFETCH(QString, parsedBack);
    QString uri;
    // Turns the exception into text, so that the message is compared along with the fact that
    // encoding failed.
    try {
        uri = GroupInvite::encodeJoinUri(host, https, ownerPeerId, port, roomId);
    } catch (const FormatException &e) {
        uri = u"error: "_s + e.message();
    }
    QCOMPARE(uri, expected);
    if (!parsedBack.isEmpty())
        QCOMPARE(inviteText(GroupInvite::parseJoinUri(uri)), parsedBack);
}

void TestGroupInvite::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the invite's text form, or "none"

    // Builds the text that inviteText() should give. A room id of "null" here stands for an invite
    // without a room, since that is how a missing one is printed.
    const auto invite = [](const char *host, int port, bool https, const QString &peerId,
                           const char *roomId) -> QString {
        return u"GroupJoinInvite(host: "_s + QLatin1StringView(host) + u", port: "_s
            + QString::number(port) + u", https: "_s + (https ? u"true"_s : u"false"_s)
            + u", ownerPeerId: "_s + peerId + u", roomId: "_s + QLatin1StringView(roomId) + u')';
    };
    QTest::newRow("plain") << u"kelmarin://join/v1?host=10.0.0.2&port=53317&https=0&ownerPeerId=P&roomId=r"_s
        << invite("10.0.0.2", 53317, false, u"P"_s, "r");
    // Scheme and host are compared without regard to case, and blanks or a line end around the
    // text are dropped. The path is stricter: see the row with /V1 below.
    QTest::newRow("scheme and host in any case, blanks around")
        << u"  KELMARIN://JOIN/v1?host=h&port=1&https=1&ownerPeerId=P\n"_s << invite("h", 1, true, u"P"_s, "null");
    QTest::newRow("keys in any order, fragment ignored")
        << u"kelmarin://join/v1?ownerPeerId=P&https=1&port=2&host=h#x"_s << invite("h", 2, true, u"P"_s, "null");
    // A later value replaces an earlier one even when it is empty: roomId=x&roomId= ends as no
    // room at all, not as x.
    QTest::newRow("last of repeated keys") << u"kelmarin://join/v1?host=a&port=9&https=0&ownerPeerId=P&host=b&port=7&roomId=x&roomId="_s
        << invite("b", 7, false, u"P"_s, "null");
    // "+A+%2B" decodes to " A +", and the blank in front stays, because peer ids are not trimmed
    // on this side either.
    QTest::newRow("plus is a blank, %2B a plus") << u"kelmarin://join/v1?host=h&port=1&https=0&ownerPeerId=+A+%2B&roomId=a+b"_s
        << invite("h", 1, false, u" A +"_s, "a b");
    QTest::newRow("encoded ipv6 host") << u"kelmarin://join/v1?host=fe80%3A%3A1&port=53317&https=0&ownerPeerId=P"_s
        << invite("fe80::1", 53317, false, u"P"_s, "null");
    // Decodes to " [fe80::1] ", which is trimmed and stripped of its brackets, just as the encoder
    // treats a host.
    QTest::newRow("bracketed host, blanks around") << u"kelmarin://join/v1?host=+%5Bfe80::1%5D+&port=1&https=0&ownerPeerId=P"_s
        << invite("fe80::1", 1, false, u"P"_s, "null");
    // 0x1F90 is 4096 + 3840 + 144 = 8080.
    QTest::newRow("hex port") << u"kelmarin://join/v1?host=h&port=0x1F90&https=0&ownerPeerId=P"_s
        << invite("h", 8080, false, u"P"_s, "null");
    // Decodes to " +8080 ": blanks around the number and a plus sign are allowed.
    QTest::newRow("signed port with blanks") << u"kelmarin://join/v1?host=h&port=+%2B8080+&https=0&ownerPeerId=P"_s
        << invite("h", 8080, false, u"P"_s, "null");
    QTest::newRow("port 65535") << u"kelmarin://join/v1?host=h&port=65535&https=0&ownerPeerId=P"_s
        << invite("h", 65535, false, u"P"_s, "null");
    QTest::newRow("port 0") << u"kelmarin://join/v1?host=h&port=0&https=0&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("port 65536") << u"kelmarin://join/v1?host=h&port=65536&https=0&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("negative port") << u"kelmarin://join/v1?host=h&port=-1&https=0&ownerPeerId=P"_s << u"none"_s;
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would pass as port 1, so the range has to be
    // checked on the full number.
    QTest::newRow("huge port") << u"kelmarin://join/v1?host=h&port=4294967297&https=0&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("port with letters") << u"kelmarin://join/v1?host=h&port=80a&https=0&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("bare 0x") << u"kelmarin://join/v1?host=h&port=0x&https=0&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("no port") << u"kelmarin://join/v1?host=h&https=0&ownerPeerId=P"_s << u"none"_s;
    // The flag is written as 1 or 0; other spellings and a missing flag make the whole invite
    // unusable and do not fall back to plain http.
    QTest::newRow("https true") << u"kelmarin://join/v1?host=h&port=1&https=true&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("https 2") << u"kelmarin://join/v1?host=h&port=1&https=2&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("no https") << u"kelmarin://join/v1?host=h&port=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("empty identity") << u"kelmarin://join/v1?host=h&port=1&https=1&ownerPeerId="_s << u"none"_s;
    // The + decodes to a blank, so this host is empty once trimmed.
    QTest::newRow("empty host") << u"kelmarin://join/v1?host=+&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("path with slash") << u"kelmarin://join/v1/?host=h&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("path in capitals") << u"kelmarin://join/V1?host=h&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("other host") << u"kelmarin://joins/v1?host=h&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("other scheme") << u"https://join/v1?host=h&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    // A malformed escape, one cut short, and bytes that are not UTF-8 each reject the invite. %FF
    // cannot occur in UTF-8 at all.
    QTest::newRow("bad escape") << u"kelmarin://join/v1?host=%zz&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("cut escape") << u"kelmarin://join/v1?host=h&port=1&https=1&ownerPeerId=P%4"_s << u"none"_s;
    QTest::newRow("bad utf-8") << u"kelmarin://join/v1?host=%FF&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    // A blank inside the URI has to be written as + or an escape; as a plain character it is
    // refused, although blanks around the text are not.
    QTest::newRow("blank inside") << u"kelmarin://join/v1?host=h h&port=1&https=1&ownerPeerId=P"_s << u"none"_s;
    QTest::newRow("empty") << QString() << u"none"_s;
}

// Nothing is caught here: for bad text parseJoinUri() must return an empty optional, and an
// exception would fail the row.
void TestGroupInvite::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(inviteText(GroupInvite::parseJoinUri(text)), expected);
}

void TestGroupInvite::endpoint_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("expected"); // or "error"

    QTest::newRow("http") << u"192.168.1.20"_s << qint64(53317) << false << u"http://192.168.1.20:53317"_s;
    // A port is left out only when it is the default of the invite's own scheme: 443 goes with
    // https, while 80 under https has to stay.
    QTest::newRow("https default port") << u"h"_s << qint64(443) << true << u"https://h"_s;
    QTest::newRow("http default port") << u"h"_s << qint64(80) << false << u"http://h"_s;
    QTest::newRow("other scheme's default") << u"h"_s << qint64(80) << true << u"https://h:80"_s;
    QTest::newRow("ipv6 bracketed") << u"fe80::1"_s << qint64(53317) << false << u"http://[fe80::1]:53317"_s;
    QTest::newRow("name in lower case") << u"Desk.LOCAL"_s << qint64(1) << false << u"http://desk.local:1"_s;
    QTest::newRow("colon but no ipv6") << u"a:b"_s << qint64(1) << false << u"error"_s;
    QTest::newRow("slash would move the path") << u"evil.example/x?"_s << qint64(1) << false << u"error"_s;
    QTest::newRow("at would add user info") << u"a@b"_s << qint64(1) << false << u"error"_s;
    QTest::newRow("scoped ipv6") << u"fe80::1%eth0"_s << qint64(1) << false << u"error"_s;
}

void TestGroupInvite::endpoint()
{
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(bool, https);
    QFETCH(QString, expected);
    // Built from its fields, not parsed, so that each host reaches endpoint() exactly as the row
    // spells it.
    const GroupJoinInvite invite{host, port, https, u"P"_s, std::nullopt};
    if (expected == u"error"_s)
        QVERIFY_THROWS_EXCEPTION(FormatException, invite.endpoint());
    else
        QCOMPARE(invite.endpoint(), expected);
}

void TestGroupInvite::normalizeEndpoint_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // or "error"

    QTest::newRow("bare address") << u"192.168.1.20"_s << u"192.168.1.20:53317"_s;
    QTest::newRow("blanks around") << u"  192.168.1.20 "_s << u"192.168.1.20:53317"_s;
    QTest::newRow("http without port") << u"http://192.168.1.20"_s << u"http://192.168.1.20:53317"_s;
    QTest::newRow("own port") << u"192.168.1.20:8080"_s << u"192.168.1.20:8080"_s;
    QTest::newRow("own port with scheme") << u"http://192.168.1.20:8080"_s << u"http://192.168.1.20:8080"_s;
    QTest::newRow("bare 80 is a port") << u"192.168.1.20:80"_s << u"192.168.1.20:80"_s;
    QTest::newRow("http 80 is default") << u"http://192.168.1.20:80"_s << u"http://192.168.1.20:53317"_s;
    // Scheme and host come back in lower case, the path /x is kept, and the port goes between
    // them.
    QTest::newRow("https 443 is default") << u"HTTPS://Host:443/x"_s << u"https://host:53317/x"_s;
    QTest::newRow("https 80 kept") << u"https://h:80"_s << u"https://h:80"_s;
    QTest::newRow("bracketed ipv6") << u"[fe80::1]"_s << u"[fe80::1]:53317"_s;
    // Blank input and a scheme without a host are handed back without a port and without an error,
    // unlike the rows below.
    QTest::newRow("empty") << u"  "_s << QString();
    QTest::newRow("no host") << u"http://"_s << u"http://"_s;
    // Without brackets the colons of an IPv6 address cannot be told from the one before a port, so
    // the input is refused.
    QTest::newRow("ipv6 without brackets") << u"fe80::1"_s << u"error"_s;
    QTest::newRow("port not a number") << u"192.168.1.20:abc"_s << u"error"_s;
    QTest::newRow("port out of range") << u"192.168.1.20:70000"_s << u"error"_s;
    QTest::newRow("blank inside") << u"my pc"_s << u"error"_s;
    // A URI scheme has to begin with a letter.
    QTest::newRow("bad scheme") << u"1http://h"_s << u"error"_s;
}

void TestGroupInvite::normalizeEndpoint()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (expected == u"error"_s)
        QVERIFY_THROWS_EXCEPTION(FormatException, normalizeEndpointInput(input));
    else
        QCOMPARE(normalizeEndpointInput(input), expected);
}

// Runs without a GUI application. The include after it is needed because the class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGroupInvite)
#include "tst_groupinvite.moc"
