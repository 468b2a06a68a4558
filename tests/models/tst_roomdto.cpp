#include "framework/errors.h"
#include "models/group/dto/capabilitiesdto.h"
#include "models/group/dto/createroomdto.h"
#include "models/group/dto/joinroomdto.h"
#include "models/group/dto/joinroomresponsedto.h"
#include "models/group/dto/prepareroomattachmentsdto.h"
#include "models/group/dto/prepareroomattachmentsresponsedto.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommessagedto.h"
#include "models/group/dto/uuidform.h"

#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestRoomDto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void writing_data();
    void writing();
    void equalityAndHash();
    void uuidForm_data();
    void uuidForm();
};

namespace {

struct Codec
{
    std::function<QString(const Json &)> text;
    std::function<QByteArray(const Json &)> rewrite;
};

template <typename T>
Codec codec()
{
    return {[](const Json &json) { return T::fromJson(json).toString(); },
            [](const Json &json) { return serializeJson(T::fromJson(json).toJson()); }};
}

const Codec &codecFor(const QString &record)
{
    static const QHash<QString, Codec> codecs{
        {u"RoomDto"_s, codec<RoomDto>()},
        {u"RoomMemberDto"_s, codec<RoomMemberDto>()},
        {u"RoomAttachmentDto"_s, codec<RoomAttachmentDto>()},
        {u"RoomMessageDto"_s, codec<RoomMessageDto>()},
        {u"PrepareRoomAttachmentsDto"_s, codec<PrepareRoomAttachmentsDto>()},
        {u"PrepareRoomAttachmentsResponseDto"_s, codec<PrepareRoomAttachmentsResponseDto>()},
        {u"JoinRoomDto"_s, codec<JoinRoomDto>()},
        {u"JoinRoomResponseDto"_s, codec<JoinRoomResponseDto>()},
        {u"CapabilitiesDto"_s, codec<CapabilitiesDto>()},
        {u"CreateRoomDto"_s, codec<CreateRoomDto>()},
        {u"RoomEventDto"_s, codec<RoomEventDto>()},
    };
    return *codecs.find(record);
}

// Reads a JSON text as the named record and gives its text form, or "error: " and the message.
QString readAs(const QString &record, const QByteArray &text)
{
    try {
        return codecFor(record).text(Json::parse(text.toStdString()));
    } catch (const FormatException &e) {
        return u"error: "_s + e.message();
    }
}

QByteArray rewriteAs(const QString &record, const QByteArray &text)
{
    return codecFor(record).rewrite(Json::parse(text.toStdString()));
}

template <typename T>
bool survivesRoundTrip(const T &record)
{
    return T::fromJson(Json::parse(serializeJson(record.toJson()).toStdString())) == record;
}

const QString room1 = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;

RoomAttachmentDto attachment(std::optional<qint64> duration = std::nullopt)
{
    return {u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s, u"clip.mp4"_s, u"video/mp4"_s, 1024,
            u"ab"_s.repeated(32), duration};
}

RoomMessageDto message()
{
    return {room1,
            u"6ba7b810-9dad-41d1-80b4-00c04fd430c8"_s,
            u"PEER"_s,
            1700000000000,
            RoomMessageKind::mixed,
            u"hi \"there\""_s,
            {attachment(), attachment(5000)}};
}

} // namespace

void TestRoomDto::reading_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    const QByteArray att = R"("attachmentId":"a","fileName":"f","mime":"m","sha256":"s")";
    const auto attWith = [&](const char *extra) -> QByteArray { return "{" + att + "," + extra + "}"; };
    const QString attText = u"RoomAttachmentDto(attachmentId: a, fileName: f, mime: m, size: %1, sha256: s, durationMs: %2)"_s;

    QTest::newRow("room") << u"RoomDto"_s
        << R"({"roomId":"r","name":"Den","ownerPeerId":"O","ownerEpoch":1,"createdAt":5,"latestSeq":0,"extra":[1]})"_ba
        << u"RoomDto(roomId: r, name: Den, ownerPeerId: O, ownerEpoch: 1, createdAt: 5, latestSeq: 0)"_s;
    QTest::newRow("texts from other types") << u"RoomDto"_s
        << R"({"roomId":5,"name":true,"ownerPeerId":{"a":[1,2.5]},"ownerEpoch":1,"createdAt":5,"latestSeq":0})"_ba
        << u"RoomDto(roomId: 5, name: true, ownerPeerId: {\"a\":[1,2.5]}, ownerEpoch: 1, createdAt: 5, latestSeq: 0)"_s;
    QTest::newRow("first missing key is named") << u"RoomDto"_s << "{\"latestSeq\":1}"_ba
        << u"error: RoomDto.roomId is required"_s;
    QTest::newRow("null is missing") << u"JoinRoomDto"_s
        << R"({"roomId":"r","peerId":null,"alias":"a"})"_ba << u"error: JoinRoomDto.peerId is required"_s;
    QTest::newRow("not an object") << u"CreateRoomDto"_s << "[1]"_ba
        << u"error: CreateRoomDto must be a JSON object"_s;

    QTest::newRow("size rounds half away") << u"RoomAttachmentDto"_s << attWith("\"size\":12.5")
        << attText.arg(u"13", u"null");
    QTest::newRow("negative half") << u"RoomAttachmentDto"_s << attWith("\"size\":-12.5")
        << attText.arg(u"-13", u"null");
    QTest::newRow("size as text") << u"RoomAttachmentDto"_s << attWith("\"size\":\" 12 \"")
        << attText.arg(u"12", u"null");
    QTest::newRow("real text rounds") << u"RoomAttachmentDto"_s << attWith("\"size\":\"2.5e1\"")
        << attText.arg(u"25", u"null");
    QTest::newRow("big text exact") << u"RoomAttachmentDto"_s
        << attWith("\"size\":\"9007199254740993\"") << attText.arg(u"9007199254740993", u"null");
    QTest::newRow("text no number") << u"RoomAttachmentDto"_s << attWith("\"size\":\"12kb\"")
        << u"error: RoomAttachmentDto.size must be an integer"_s;
    QTest::newRow("hex text") << u"RoomAttachmentDto"_s << attWith("\"size\":\"0x10\"")
        << u"error: RoomAttachmentDto.size must be an integer"_s;
    QTest::newRow("flag as size") << u"RoomAttachmentDto"_s << attWith("\"size\":true")
        << u"error: RoomAttachmentDto.size must be an integer"_s;
    QTest::newRow("beyond 64 bits") << u"RoomAttachmentDto"_s << attWith("\"size\":9223372036854775808")
        << u"error: RoomAttachmentDto.size must be an integer"_s;
    QTest::newRow("huge real") << u"RoomAttachmentDto"_s << attWith("\"size\":1e300")
        << u"error: RoomAttachmentDto.size must be an integer"_s;
    QTest::newRow("duration read") << u"RoomAttachmentDto"_s
        << attWith("\"size\":1,\"durationMs\":\"7\"") << attText.arg(u"1", u"7");
    QTest::newRow("duration null") << u"RoomAttachmentDto"_s
        << attWith("\"size\":1,\"durationMs\":null") << attText.arg(u"1", u"null");
    QTest::newRow("duration bad") << u"RoomAttachmentDto"_s
        << attWith("\"size\":1,\"durationMs\":\"x\"")
        << u"error: RoomAttachmentDto.durationMs must be an integer"_s;

    const auto caps = [](const char *flag) -> QByteArray {
        return "{\"groupProtocolVersion\":1,\"supportsRooms\":" + QByteArray(flag) + "}";
    };
    const auto capsText = [](const char *flag) -> QString {
        return u"CapabilitiesDto(groupProtocolVersion: 1, supportsRooms: "_s + QLatin1StringView(flag) + u')';
    };
    QTest::newRow("flag one") << u"CapabilitiesDto"_s << caps("1") << capsText("true");
    QTest::newRow("flag zero") << u"CapabilitiesDto"_s << caps("0") << capsText("false");
    QTest::newRow("flag real") << u"CapabilitiesDto"_s << caps("0.5") << capsText("true");
    QTest::newRow("flag text true") << u"CapabilitiesDto"_s << caps("\"true\"") << capsText("true");
    QTest::newRow("flag text other") << u"CapabilitiesDto"_s << caps("\"yes\"") << capsText("false");
    QTest::newRow("flag text case") << u"CapabilitiesDto"_s << caps("\"TRUE\"") << capsText("false");
    QTest::newRow("flag false") << u"CapabilitiesDto"_s << caps("false") << capsText("false");
    QTest::newRow("flag missing") << u"CapabilitiesDto"_s << "{\"groupProtocolVersion\":1}"_ba
        << u"error: CapabilitiesDto.supportsRooms is required"_s;

    const QByteArray msg = R"("roomId":"r","messageId":"m","senderPeerId":"P","clientCreatedAt":3,"text":"")";
    const auto msgWith = [&](const QByteArray &extra) -> QByteArray { return "{" + msg + "," + extra + "}"; };
    const QString msgText = u"RoomMessageDto(roomId: r, messageId: m, senderPeerId: P, clientCreatedAt: 3, kind: %1, text: , attachments: %2)"_s;
    QTest::newRow("no attachments") << u"RoomMessageDto"_s << msgWith("\"kind\":\"text\"")
        << msgText.arg(u"text", u"[]");
    QTest::newRow("null attachments") << u"RoomMessageDto"_s
        << msgWith("\"kind\":\"system\",\"attachments\":null") << msgText.arg(u"system", u"[]");
    QTest::newRow("attachments read") << u"RoomMessageDto"_s
        << msgWith("\"kind\":\"files\",\"attachments\":[" + attWith("\"size\":2") + "]")
        << msgText.arg(u"files", u'[' + attText.arg(u"2", u"null") + u']');
    QTest::newRow("attachments not a list") << u"RoomMessageDto"_s
        << msgWith("\"kind\":\"files\",\"attachments\":{}")
        << u"error: RoomMessageDto.attachments must be a list"_s;
    QTest::newRow("attachment not an object") << u"RoomMessageDto"_s
        << msgWith("\"kind\":\"files\",\"attachments\":[1]")
        << u"error: RoomAttachmentDto must be a JSON object"_s;
    QTest::newRow("bad attachment fails all") << u"RoomMessageDto"_s
        << msgWith("\"kind\":\"files\",\"attachments\":[{\"attachmentId\":\"a\"}]")
        << u"error: RoomAttachmentDto.fileName is required"_s;
    QTest::newRow("kind case") << u"RoomMessageDto"_s << msgWith("\"kind\":\"Text\"")
        << u"error: RoomMessageDto.kind has an unknown value"_s;
    QTest::newRow("kind by number") << u"RoomMessageDto"_s << msgWith("\"kind\":0")
        << u"error: RoomMessageDto.kind has an unknown value"_s;
    QTest::newRow("prepare needs attachments") << u"PrepareRoomAttachmentsDto"_s << "{" + msg + "}"
        << u"error: PrepareRoomAttachmentsDto.attachments is required"_s;
    QTest::newRow("prepare empty list") << u"PrepareRoomAttachmentsDto"_s
        << msgWith("\"attachments\":[]")
        << u"PrepareRoomAttachmentsDto(roomId: r, messageId: m, senderPeerId: P, clientCreatedAt: 3, text: , attachments: [])"_s;

    QTest::newRow("tokens") << u"PrepareRoomAttachmentsResponseDto"_s
        << R"({"uploadTokens":{"b":"t1","a":2}})"_ba
        << u"PrepareRoomAttachmentsResponseDto(uploadTokens: {b: t1, a: 2})"_s;
    QTest::newRow("tokens not an object") << u"PrepareRoomAttachmentsResponseDto"_s
        << R"({"uploadTokens":["a"]})"_ba
        << u"error: PrepareRoomAttachmentsResponseDto.uploadTokens must be a JSON object"_s;
    QTest::newRow("null token") << u"PrepareRoomAttachmentsResponseDto"_s
        << R"({"uploadTokens":{"a":null}})"_ba
        << u"error: PrepareRoomAttachmentsResponseDto.uploadTokens must map texts to texts"_s;

    const QByteArray ev = R"("eventId":"e","roomId":"r","ownerPeerId":"O","ownerEpoch":1,"roomSeq":4)";
    const auto evWith = [&](const QByteArray &extra) -> QByteArray { return "{" + ev + "," + extra + "}"; };
    QTest::newRow("receipt with empty payload") << u"RoomEventDto"_s
        << evWith(R"("type":"receiptUpdated","payload":{})")
        << u"RoomEventDto(eventId: e, roomId: r, ownerPeerId: O, ownerEpoch: 1, roomSeq: 4, type: receiptUpdated, payload: {})"_s;
    QTest::newRow("payload kept") << u"RoomEventDto"_s
        << evWith(R"("type":"memberJoined","payload":{"peerId":"P","alias":7,"x":null})")
        << u"RoomEventDto(eventId: e, roomId: r, ownerPeerId: O, ownerEpoch: 1, roomSeq: 4, type: memberJoined, payload: {\"peerId\":\"P\",\"alias\":7,\"x\":null})"_s;
    QTest::newRow("type case") << u"RoomEventDto"_s
        << evWith(R"("type":"MessageCreated","payload":{})")
        << u"error: RoomEventDto.type has an unknown value"_s;
    QTest::newRow("payload not an object") << u"RoomEventDto"_s
        << evWith(R"("type":"memberLeft","payload":"P")")
        << u"error: RoomEventDto.payload must be a JSON object"_s;

    const QByteArray roomJson = R"({"roomId":"r","name":"n","ownerPeerId":"O","ownerEpoch":1,"createdAt":2,"latestSeq":3})";
    const auto join = [&](const QByteArray &role) -> QByteArray {
        return R"({"room":)" + roomJson + R"(,"members":[{"peerId":"P","alias":"A","role":)" + role
            + R"(,"joinedAt":9,"status":"online"}],"latestSeq":3,"membershipCredential":"c"})";
    };
    QTest::newRow("join answer") << u"JoinRoomResponseDto"_s << join("\"owner\"")
        << u"JoinRoomResponseDto(room: RoomDto(roomId: r, name: n, ownerPeerId: O, ownerEpoch: 1, createdAt: 2, latestSeq: 3), members: [RoomMemberDto(peerId: P, alias: A, role: owner, joinedAt: 9, status: online)], latestSeq: 3, membershipCredential: c)"_s;
    QTest::newRow("unknown role fails all") << u"JoinRoomResponseDto"_s << join("\"admin\"")
        << u"error: RoomMemberDto.role has an unknown value"_s;
    QTest::newRow("room not an object") << u"JoinRoomResponseDto"_s
        << R"({"room":"r","members":[],"latestSeq":3,"membershipCredential":"c"})"_ba
        << u"error: JoinRoomResponseDto.room must be a JSON object"_s;
}

void TestRoomDto::reading()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(readAs(record, json), expected);
}

void TestRoomDto::writing_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("roundTrip");
    QTest::addColumn<QByteArray>("expected");

    const RoomDto room{room1, u"Den"_s, u"OWNER"_s, 1, 1700000000000, 0};
    QTest::newRow("RoomDto") << u"RoomDto"_s << serializeJson(room.toJson())
        << survivesRoundTrip(room)
        << R"({"roomId":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Den","ownerPeerId":"OWNER","ownerEpoch":1,"createdAt":1700000000000,"latestSeq":0})"_ba;
    const RoomMemberDto member{u"PEER"_s, u"Desk ü"_s, RoomMemberRole::member, 7, RoomMemberStatus::removed};
    QTest::newRow("RoomMemberDto") << u"RoomMemberDto"_s << serializeJson(member.toJson())
        << survivesRoundTrip(member)
        << R"({"peerId":"PEER","alias":"Desk ü","role":"member","joinedAt":7,"status":"removed"})"_ba;
    QTest::newRow("RoomAttachmentDto") << u"RoomAttachmentDto"_s
        << serializeJson(attachment().toJson()) << survivesRoundTrip(attachment())
        << R"({"attachmentId":"7c9e6679-7425-40de-944b-e07fc1f90ae7","fileName":"clip.mp4","mime":"video/mp4","size":1024,"sha256":")"
               + QByteArray("ab").repeated(32) + R"(","durationMs":null})";
    const QByteArray attachmentsJson = "[" + serializeJson(attachment().toJson()) + ","
        + serializeJson(attachment(5000).toJson()) + "]";
    QTest::newRow("RoomMessageDto") << u"RoomMessageDto"_s << serializeJson(message().toJson())
        << survivesRoundTrip(message())
        << R"({"roomId":"0f8fad5b-d9cb-469f-a165-70867728950e","messageId":"6ba7b810-9dad-41d1-80b4-00c04fd430c8","senderPeerId":"PEER","clientCreatedAt":1700000000000,"kind":"mixed","text":"hi \"there\"","attachments":)"
               + attachmentsJson + "}";
    const RoomMessageDto bare{room1, u"m"_s, u"P"_s, 1, RoomMessageKind::text, u"x"_s, {}};
    QTest::newRow("empty attachments written") << u"RoomMessageDto"_s << serializeJson(bare.toJson())
        << survivesRoundTrip(bare)
        << R"({"roomId":"0f8fad5b-d9cb-469f-a165-70867728950e","messageId":"m","senderPeerId":"P","clientCreatedAt":1,"kind":"text","text":"x","attachments":[]})"_ba;
    const PrepareRoomAttachmentsDto prepare{room1, u"m"_s, u"P"_s, 2, QString(), {attachment(9)}};
    QTest::newRow("PrepareRoomAttachmentsDto") << u"PrepareRoomAttachmentsDto"_s
        << serializeJson(prepare.toJson()) << survivesRoundTrip(prepare)
        << R"({"roomId":"0f8fad5b-d9cb-469f-a165-70867728950e","messageId":"m","senderPeerId":"P","clientCreatedAt":2,"text":"","attachments":[)"
               + serializeJson(attachment(9).toJson()) + "]}";
    const PrepareRoomAttachmentsResponseDto tokens{{{u"z"_s, u"t1"_s}, {u"a"_s, u"t2"_s}}};
    QTest::newRow("PrepareRoomAttachmentsResponseDto") << u"PrepareRoomAttachmentsResponseDto"_s
        << serializeJson(tokens.toJson()) << survivesRoundTrip(tokens)
        << R"({"uploadTokens":{"z":"t1","a":"t2"}})"_ba;
    const JoinRoomDto join{room1, u"P"_s, u"Me"_s};
    QTest::newRow("JoinRoomDto") << u"JoinRoomDto"_s << serializeJson(join.toJson())
        << survivesRoundTrip(join)
        << R"({"roomId":"0f8fad5b-d9cb-469f-a165-70867728950e","peerId":"P","alias":"Me"})"_ba;
    const JoinRoomResponseDto answer{room, {member}, 0, u"cred"_s};
    QTest::newRow("JoinRoomResponseDto") << u"JoinRoomResponseDto"_s
        << serializeJson(answer.toJson()) << survivesRoundTrip(answer)
        << R"({"room":)" + serializeJson(room.toJson()) + R"(,"members":[)"
               + serializeJson(member.toJson()) + R"(],"latestSeq":0,"membershipCredential":"cred"})";
    const CapabilitiesDto caps{1, true};
    QTest::newRow("CapabilitiesDto") << u"CapabilitiesDto"_s << serializeJson(caps.toJson())
        << survivesRoundTrip(caps) << R"({"groupProtocolVersion":1,"supportsRooms":true})"_ba;
    const CreateRoomDto create{u"Den"_s, u"P"_s, u"Me"_s};
    QTest::newRow("CreateRoomDto") << u"CreateRoomDto"_s << serializeJson(create.toJson())
        << survivesRoundTrip(create) << R"({"name":"Den","ownerPeerId":"P","ownerAlias":"Me"})"_ba;
    const RoomEventDto event{u"e"_s, room1, u"OWNER"_s, 1, 12, RoomEventType::messageCreated,
                             message().toJson()};
    QTest::newRow("RoomEventDto") << u"RoomEventDto"_s << serializeJson(event.toJson())
        << survivesRoundTrip(event)
        << R"({"eventId":"e","roomId":"0f8fad5b-d9cb-469f-a165-70867728950e","ownerPeerId":"OWNER","ownerEpoch":1,"roomSeq":12,"type":"messageCreated","payload":)"
               + serializeJson(message().toJson()) + "}";
}

void TestRoomDto::writing()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, written);
    QFETCH(bool, roundTrip);
    QFETCH(QByteArray, expected);
    QCOMPARE(written, expected);
    QVERIFY(roundTrip);
    // What a peer wrote is written back unchanged.
    QCOMPARE(rewriteAs(record, expected), expected);
}

void TestRoomDto::equalityAndHash()
{
    const RoomMessageDto a = message();
    RoomMessageDto b = message();
    b.attachments = QList<RoomAttachmentDto>{attachment(), attachment(5000)};
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.attachments[1].durationMs = std::nullopt;
    QVERIFY(a != b);
    QVERIFY(attachment(0) != attachment());

    const RoomEventDto e1{u"e"_s, room1, u"O"_s, 1, 2, RoomEventType::memberLeft,
                          Json::parse(R"({"peerId":"P"})")};
    RoomEventDto e2 = e1;
    e2.payload = Json::parse(R"({"peerId":"P"})");
    QCOMPARE(e1, e2);
    QCOMPARE(qHash(e1), qHash(e2));
    e2.payload["peerId"] = "Q";
    QVERIFY(e1 != e2);

    const PrepareRoomAttachmentsResponseDto tokens{{{u"a"_s, u"t1"_s}, {u"b"_s, u"t2"_s}}};
    QCOMPARE(tokens.tokenFor(u"b"), u"t2"_s);
    QCOMPARE(tokens.tokenFor(u"c"), std::nullopt);
}

void TestRoomDto::uuidForm_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("lower") << u"0f8fad5b-d9cb-469f-a165-70867728950e"_s << true;
    QTest::newRow("upper") << u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("braces") << u"{0f8fad5b-d9cb-469f-a165-70867728950e}"_s << false;
    QTest::newRow("no hyphens") << u"0f8fad5bd9cb469fa16570867728950e"_s << false;
    QTest::newRow("hyphen moved") << u"0f8fad5-bd9cb-469f-a165-70867728950e"_s << false;
    QTest::newRow("not hex") << u"0f8fad5b-d9cb-469f-a165-70867728950g"_s << false;
    QTest::newRow("trailing blank") << u"0f8fad5b-d9cb-469f-a165-70867728950e "_s << false;
    QTest::newRow("path of the length") << u"../../../../../../../../etc/passwd.."_s << false;
    QTest::newRow("wide digit") << u"0f8fad5b-d9cb-469f-a165-70867728950\uFF11"_s << false;
}

void TestRoomDto::uuidForm()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(isUuidForm(id), valid);
    if (valid) {
        requireUuidForm(id, u"roomId");
    } else {
        QVERIFY_THROWS_EXCEPTION(FormatException, requireUuidForm(id, u"roomId"));
        try {
            requireUuidForm(id, u"roomId");
        } catch (const FormatException &e) {
            QCOMPARE(e.message(), u"roomId is not a valid id"_s);
        }
    }
}

QTEST_GUILESS_MAIN(TestRoomDto)
#include "tst_roomdto.moc"
