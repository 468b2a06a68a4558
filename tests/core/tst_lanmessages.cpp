/*
 * Pins down the JSON messages exchanged between devices: which malformed inputs the readers refuse
 * and with what message, the exact bytes the writers give, and how a message becomes a Device.
 * Most tests are tables, where a _data slot fills rows and the slot of the same name checks one
 * row at a time. The reader tests go through readError, which turns the outcome into text, so
 * success and failure fit in one column. Error texts, key order and the order of checks are
 * compared literally, so changing any of them in the readers or writers shows up here. The last
 * tests cover the request URLs and the rule for when a set of file transfers has ended.
 */
#include "core/protocol/apiroute.h"
#include "core/protocol/messages.h"
#include "framework/errors.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Reads text with the named reader; gives the FormatException's message, "<ok>" when it reads,
// or "<other: ...>" for an exception of any other kind.
QString readError(const QString &reader, const QByteArray &text)
{
    // Only the "file" reader gets JSON parsed here, since it is called through fromJson; the
    // others receive the raw text and parse it themselves.
    try {
        if (reader == u"info")
            InfoDto::deserialize(text);
        else if (reader == u"register")
            RegisterDto::deserialize(text);
        else if (reader == u"multicast")
            MulticastDto::deserialize(text);
        else if (reader == u"prepare")
            PrepareUploadRequestDto::deserialize(text);
        else if (reader == u"file")
            FileDto::fromJson(Json::parse(text.constData()));
        else
            return u"<unknown reader>"_s;
    } catch (const FormatException &e) {
        // The message is returned bare, while the other outcomes are wrapped in '<' and '>'.
        // syntaxErrorIsFormatError relies on that difference.
        return e.message();
    } catch (const std::exception &e) {
        return u"<other: "_s + QString::fromUtf8(e.what()) + u'>';
    }
    return u"<ok>"_s;
}

// Leaves the file type and all optional fields at their defaults, so the writer rows built on it
// show what is put out for a file that only has an id, a name and a size of 12.
FileDto file(QString id, QString name)
{
    FileDto f;
    f.id = std::move(id);
    f.fileName = std::move(name);
    f.size = 12;
    return f;
}

// Keeps the offset written in the text and does not convert it: "+02:00" is still there when the
// "metadata both" row is written out.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

} // namespace

class TestLanMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerErrors_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QString ok = u"<ok>"_s;
        // Takes plain literals to keep the table readable and converts them to the column types.
        // The order of the values must follow the columns above: reader, text, error.
        auto row = [](const char *name, const char *reader, const char *text, const QString &error) {
            QTest::newRow(name) << QString::fromLatin1(reader) << QByteArray(text) << error;
        };
        row("info array", "info", "[1]", u"InfoDto must be a JSON object"_s);
        // A missing required key and one of the wrong type give the same message, as this row and
        // the next show.
        row("info no alias", "info", "{}", u"alias must be a string"_s);
        row("info alias number", "info", R"({"alias":1})", u"alias must be a string"_s);
        row("info version number", "info", R"({"alias":"a","version":2})", u"version must be a string"_s);
        row("info model", "info", R"({"alias":"a","deviceModel":true})", u"deviceModel must be a string"_s);
        // The device type is read leniently: neither an unknown name nor a number is an error,
        // unlike a wrong type for alias, version or download.
        row("info unknown type", "info", R"({"alias":"a","deviceType":"Desktop"})", ok);
        row("info type number", "info", R"({"alias":"a","deviceType":5})", ok);
        row("info fingerprint", "info", R"({"alias":"a","fingerprint":[]})", u"fingerprint must be a string"_s);
        row("info download 1", "info", R"({"alias":"a","download":1})", u"download must be a boolean"_s);
        // An explicit null in an optional key counts as absent. The writers put out such nulls, so
        // the readers have to accept them.
        row("info nulls", "info", R"({"alias":"a","version":null,"download":null})", ok);
        row("register array", "register", "[1]", u"RegisterDto must be a JSON object"_s);
        row("register no fingerprint", "register", R"({"alias":"a"})", u"fingerprint must be a string"_s);
        // Both fingerprint and version are wrong here and fingerprint comes first in the text. The
        // error names version, so the reader's own order of keys decides, not the sender's.
        row("register first bad key", "register", R"({"fingerprint":1,"version":2,"alias":"a"})",
            u"version must be a string"_s);
        row("register alias first", "register", R"({"fingerprint":1})", u"alias must be a string"_s);
        // An integer is judged by value and not by notation: 53317.5 is refused, while 5.3317e4
        // below equals 53317 and is accepted.
        row("register port fraction", "register", R"({"alias":"a","fingerprint":"F","port":53317.5})",
            u"port must be an integer"_s);
        row("register port text", "register", R"({"alias":"a","fingerprint":"F","port":"53317"})",
            u"port must be an integer"_s);
        row("register port real", "register", R"({"alias":"a","fingerprint":"F","port":5.3317e4})", ok);
        // An unknown protocol name does not make the message unreadable, so a sender with a newer
        // protocol can still be read.
        row("register unknown protocol", "register", R"({"alias":"a","fingerprint":"F","protocol":"ftp"})", ok);
        row("register download", "register", R"({"alias":"a","fingerprint":"F","download":"no"})",
            u"download must be a boolean"_s);
        row("multicast no fingerprint", "multicast", R"({"alias":"a"})", u"fingerprint must be a string"_s);
        row("multicast announcement", "multicast", R"({"alias":"a","fingerprint":"F","announcement":1})",
            u"announcement must be a boolean"_s);
        row("multicast announce", "multicast", R"({"alias":"a","fingerprint":"F","announce":"yes"})",
            u"announce must be a boolean"_s);
        // The port is checked before the announce flags, so of the two wrong values here the port
        // is reported.
        row("multicast port before flags", "multicast",
            R"({"alias":"a","fingerprint":"F","announce":"yes","port":"x"})", u"port must be an integer"_s);
        row("prepare not object", "prepare", "[]", u"PrepareUploadRequestDto must be a JSON object"_s);
        row("prepare info array", "prepare", R"({"info":[],"files":[]})", u"info must be an object"_s);
        row("prepare no info", "prepare", R"({"files":{}})", u"info must be an object"_s);
        row("prepare files array", "prepare", R"({"info":{"alias":"a"},"files":[]})", u"files must be an object"_s);
        row("prepare no files", "prepare", R"({"info":{"alias":"a"}})", u"files must be an object"_s);
        // The outer shape is checked before the contents: info lacks its alias, but the files
        // array is reported first. With files corrected, the next row gets to the alias.
        row("prepare files before info keys", "prepare", R"({"info":{},"files":[]})", u"files must be an object"_s);
        row("prepare info keys", "prepare", R"({"info":{},"files":{}})", u"alias must be a string"_s);
        // Inside a prepare request the fingerprint may be missing, whereas register and multicast
        // messages require it.
        row("prepare no fingerprint", "prepare", R"({"info":{"alias":"a"},"files":{}})", ok);
        row("prepare entry number", "prepare", R"({"info":{"alias":"a"},"files":{"x":5}})",
            u"files contains an invalid entry"_s);
        // Entries are read one after the other, so the missing fileType in "x" is reported before
        // the reader comes to the invalid "y".
        row("prepare entries in order", "prepare", R"({"info":{"alias":"a"},"files":{"x":{},"y":5}})",
            u"fileType must be a string"_s);
        // Null is no substitute for a file entry, though it is accepted for optional keys.
        row("prepare entry null", "prepare", R"({"info":{"alias":"a"},"files":{"x":null}})",
            u"files contains an invalid entry"_s);
        row("file not object", "file", "5", u"FileDto must be a JSON object"_s);
        // This row and the next three add one key at a time and so fix the order of the checks:
        // fileType, id, fileName, size.
        row("file type first", "file", "{}", u"fileType must be a string"_s);
        row("file id", "file", R"({"fileType":"image/png"})", u"id must be a string"_s);
        row("file name", "file", R"({"fileType":"x","id":"1"})", u"fileName must be a string"_s);
        row("file size", "file", R"({"fileType":"x","id":"1","fileName":"a"})", u"size must be an integer"_s);
        row("file size fraction", "file", R"({"fileType":"x","id":"1","fileName":"a","size":1.5})",
            u"size must be an integer"_s);
        row("file hash", "file", R"({"fileType":"x","id":"1","fileName":"a","size":1,"hash":1})",
            u"hash must be a string"_s);
        row("file preview", "file", R"({"fileType":"x","id":"1","fileName":"a","size":1,"preview":1})",
            u"preview must be a string"_s);
        // Metadata that is not an object is ignored and does not make the file unreadable. Once it
        // is an object, the timestamps in it are checked strictly.
        row("file metadata text", "file", R"({"fileType":"x","id":"1","fileName":"a","size":1,"metadata":"m"})", ok);
        row("file modified not iso", "file",
            R"({"fileType":"x","id":"1","fileName":"a","size":1,"metadata":{"modified":"yesterday"}})",
            u"modified must be an ISO-8601 timestamp"_s);
        // The text has the right form but names month 13, so the value must be a real date too.
        row("file accessed not iso", "file",
            R"({"fileType":"x","id":"1","fileName":"a","size":1,"metadata":{"accessed":"2024-13-01T00:00:00Z"}})",
            u"accessed must be an ISO-8601 timestamp"_s);
        row("file accessed number", "file",
            R"({"fileType":"x","id":"1","fileName":"a","size":1,"metadata":{"accessed":5}})",
            u"accessed must be a string"_s);
        // Both timestamps are wrong, and accessed comes first in the text. The error names
        // modified, which the reader checks first.
        row("file modified before accessed", "file",
            R"({"fileType":"x","id":"1","fileName":"a","size":1,"metadata":{"accessed":5,"modified":"x"}})",
            u"modified must be an ISO-8601 timestamp"_s);
    }

    void readerErrors()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QCOMPARE(readError(reader, text), error);
    }

    // The wording for broken syntax is left open. The test asks only for some text that does not
    // start with '<', which rules out both "<ok>" and an exception of another kind.
    void syntaxErrorIsFormatError()
    {
        const QString error = readError(u"register"_s, "{"_ba);
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.startsWith(u'<'), qPrintable(error));
    }

    // The fileType key may hold either a MIME type or a plain kind name such as "video". Matching
    // is exact, and whatever is not recognised becomes other instead of an error.
    void fileTypeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<FileType>("type");
        QTest::newRow("png") << u"image/png"_s << FileType::image;
        QTest::newRow("pdf") << u"application/pdf"_s << FileType::pdf;
        // A parameter after the MIME type is not cut off, so the text no longer matches
        // application/pdf.
        QTest::newRow("pdf with parameter") << u"application/pdf; x"_s << FileType::other;
        QTest::newRow("name video") << u"video"_s << FileType::video;
        // Kind names are case-sensitive: "video" is known and "Video" is not.
        QTest::newRow("name capitalised") << u"Video"_s << FileType::other;
        QTest::newRow("text/plain") << u"text/plain"_s << FileType::text;
        QTest::newRow("video/mp4") << u"video/mp4"_s << FileType::video;
        QTest::newRow("apk mime") << u"application/vnd.android.package-archive"_s << FileType::apk;
        QTest::newRow("name apk") << u"apk"_s << FileType::apk;
        QTest::newRow("audio") << u"audio/mpeg"_s << FileType::other;
        QTest::newRow("unknown name") << u"music"_s << FileType::other;
    }

    void fileTypeText()
    {
        QFETCH(QString, text);
        QFETCH(FileType, type);
        // The other required keys are filled in so that reading cannot fail before the type has
        // been looked at.
        Json json = Json::object();
        json["fileType"] = toJson(text);
        json["id"] = "1";
        json["fileName"] = "a";
        json["size"] = 1;
        QCOMPARE(FileDto::fromJson(json).fileType, type);
    }

    // The rows compare serialized bytes, so they fix the order of the keys and whether an absent
    // value is written as null or left out, not just the content.
    void writers_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");

        // Only the alias is set. The absent fields of an info are still written, as null, in
        // contrast to the file rows below, where absent fields are left out.
        InfoDto bareInfo;
        bareInfo.alias = u"Desk"_s;
        QTest::newRow("info absent")
            << serializeJson(bareInfo.toJson())
            << R"({"alias":"Desk","version":null,"deviceModel":null,"deviceType":null,"fingerprint":null,"download":null})"_ba;
        InfoDto info{u"Desk"_s, u"2.1"_s, u"Linux"_s, DeviceType::headless, u"AB"_s, false};
        QTest::newRow("info full")
            << serializeJson(info.toJson())
            << R"({"alias":"Desk","version":"2.1","deviceModel":"Linux","deviceType":"headless","fingerprint":"AB","download":false})"_ba;

        // These are aggregates filled by position, so the values must follow the order of the
        // fields; here that is also the order of the keys in the expected text.
        RegisterDto reg{u"Desk"_s, u"2.1"_s, std::nullopt, DeviceType::mobile, u"AB"_s, 53317,
                        ProtocolType::https, std::nullopt};
        QTest::newRow("register")
            << serializeJson(reg.toJson())
            << R"({"alias":"Desk","version":"2.1","deviceModel":null,"deviceType":"mobile","fingerprint":"AB","port":53317,"protocol":"https","download":null})"_ba;

        InfoRegisterDto sender{u"Phone"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, ProtocolType::http, true};
        QTest::newRow("info register")
            << serializeJson(sender.toJson())
            << R"({"alias":"Phone","version":null,"deviceModel":null,"deviceType":null,"fingerprint":null,"port":null,"protocol":"http","download":true})"_ba;

        // The three values at the end are download, announcement and announce. They are false,
        // true and absent, so a mix-up between them would change the text.
        MulticastDto announce{u"Desk"_s, u"2.1"_s, u"Linux"_s, DeviceType::desktop, u"AB"_s, 53317,
                              ProtocolType::https, false, true, std::nullopt};
        QTest::newRow("multicast")
            << serializeJson(announce.toJson())
            << R"({"alias":"Desk","version":"2.1","deviceModel":"Linux","deviceType":"desktop","fingerprint":"AB","port":53317,"protocol":"https","download":false,"announcement":true,"announce":null})"_ba;

        // The type of this file is other, so the MIME type comes from the name: ".jpg" gives
        // image/jpeg.
        QTest::newRow("file jpg of kind other")
            << serializeJson(file(u"1"_s, u"photo.jpg"_s).toJson())
            << R"({"id":"1","fileName":"photo.jpg","size":12,"fileType":"image/jpeg"})"_ba;
        QTest::newRow("file without extension")
            << serializeJson(file(u"1"_s, u"data"_s).toJson())
            << R"({"id":"1","fileName":"data","size":12,"fileType":"application/octet-stream"})"_ba;
        // The name has no dot and therefore no extension, so the general type is written; a lookup
        // by the whole name could give something else for a Makefile.
        QTest::newRow("file whole-name type")
            << serializeJson(file(u"1"_s, u"Makefile"_s).toJson())
            << R"({"id":"1","fileName":"Makefile","size":12,"fileType":"application/octet-stream"})"_ba;
        // Only the part after the last dot counts: "gz" gives application/gzip and "tar" is not
        // considered.
        QTest::newRow("file last extension")
            << serializeJson(file(u"1"_s, u"a.tar.gz"_s).toJson())
            << R"({"id":"1","fileName":"a.tar.gz","size":12,"fileType":"application/gzip"})"_ba;
        // The extension is matched without regard to case, while the name itself is written
        // unchanged.
        QTest::newRow("file upper-case extension")
            << serializeJson(file(u"1"_s, u"SCAN.PDF"_s).toJson())
            << R"({"id":"1","fileName":"SCAN.PDF","size":12,"fileType":"application/pdf"})"_ba;
        QTest::newRow("file unknown extension")
            << serializeJson(file(u"1"_s, u"x.zz9unknown"_s).toJson())
            << R"({"id":"1","fileName":"x.zz9unknown","size":12,"fileType":"application/octet-stream"})"_ba;
        // A dot at the end leaves an empty extension, which is treated like having none.
        QTest::newRow("file trailing dot")
            << serializeJson(file(u"1"_s, u"notes."_s).toJson())
            << R"({"id":"1","fileName":"notes.","size":12,"fileType":"application/octet-stream"})"_ba;

        FileDto full = file(u"7"_s, u"notes.txt"_s);
        full.fileType = FileType::text;
        full.hash = u"abc"_s;
        full.preview = u"hello"_s;
        // The accessed time is absent and its key is missing from the expected metadata, so
        // metadata, unlike info, writes no null.
        full.metadata = FileMetadata{utc("2024-05-01T10:20:30Z"), std::nullopt};
        QTest::newRow("file full")
            << serializeJson(full.toJson())
            << R"({"id":"7","fileName":"notes.txt","size":12,"fileType":"text/plain","hash":"abc","preview":"hello","metadata":{"modified":"2024-05-01T10:20:30.000Z"}})"_ba;
        // Milliseconds are padded to three digits, so 30.5 becomes 30.500, and each timestamp
        // keeps its own offset instead of being converted to UTC.
        QTest::newRow("metadata both")
            << serializeJson(FileMetadata{utc("2024-05-01T10:20:30.5+02:00"), utc("2024-05-02T00:00:00Z")}.toJson())
            << R"({"modified":"2024-05-01T10:20:30.500+02:00","accessed":"2024-05-02T00:00:00.000Z"})"_ba;

        PrepareUploadRequestDto offer;
        offer.info = sender;
        // "b" is put before "a" on purpose: a container or serializer that sorts its keys would
        // swap them and fail this row.
        offer.files = {{u"b"_s, file(u"b"_s, u"b.png"_s)}, {u"a"_s, file(u"a"_s, u"a"_s)}};
        QTest::newRow("prepare keeps file order")
            << serializeJson(offer.toJson())
            << R"({"info":{"alias":"Phone","version":null,"deviceModel":null,"deviceType":null,"fingerprint":null,"port":null,"protocol":"http","download":true},"files":{"b":{"id":"b","fileName":"b.png","size":12,"fileType":"image/png"},"a":{"id":"a","fileName":"a","size":12,"fileType":"application/octet-stream"}}})"_ba;

        // The tokens keep their order too, with "z" ahead of "a".
        PrepareUploadResponseDto answer{u"s1"_s, {{u"z"_s, u"t1"_s}, {u"a"_s, u"t2"_s}}};
        QTest::newRow("prepare answer")
            << serializeJson(answer.toJson()) << R"({"sessionId":"s1","files":{"z":"t1","a":"t2"}})"_ba;
    }

    void writers()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        QCOMPARE(actual, expected);
    }

    // Reads one offer with several peculiarities at once: keys out of alphabetical order, a key
    // that differs from the id inside its entry, a size written as 2.0 and metadata that is no
    // object.
    void offerKeepsOrderAndKeys()
    {
        const auto offer = PrepareUploadRequestDto::deserialize(
            R"({"info":{"alias":"a"},"files":{
                "z":{"id":"other","fileName":"z.txt","size":1,"fileType":"text"},
                "a":{"id":"a","fileName":"a.bin","size":2.0,"fileType":"other","metadata":5},
                "m":{"id":"m","fileName":"m","size":0,"fileType":"image/png","hash":"H","preview":"p",
                     "metadata":{"modified":"2024-05-01T10:20:30+02:00","accessed":null}}}})"_ba);
        QStringList keys;
        for (const auto &[key, file] : offer.files)
            keys << key;
        QCOMPARE(keys, (QStringList{u"z"_s, u"a"_s, u"m"_s}));
        // The entry was stored under "z" but has the id "other". Both are kept as sent, so code
        // must not assume that key and id agree.
        QCOMPARE(offer.files[0].second.id, u"other"_s);
        QCOMPARE(offer.files[1].second.size, 2);
        // The number 5 sent as metadata is dropped and leaves the field unset.
        QCOMPARE(offer.files[1].second.metadata, std::nullopt);
        const FileDto &m = offer.files[2].second;
        QCOMPARE(m.hash, u"H"_s);
        QCOMPARE(m.preview, u"p"_s);
        // Has to come before the two comparisons below, which dereference the optional.
        QVERIFY(m.metadata);
        // 10:20:30 at +02:00 is 08:20:30 UTC. QDateTime compares the moment in time, so the
        // different offsets do not matter.
        QCOMPARE(m.metadata->modified, utc("2024-05-01T08:20:30Z"));
        QCOMPARE(m.metadata->accessed, std::nullopt);
        // An offer without files is readable; an empty files object is not an error at this level.
        QVERIFY(PrepareUploadRequestDto::deserialize(R"({"info":{"alias":"a"},"files":{}})"_ba)
                    .files.isEmpty());
    }

    // What a writer puts out must be read back as an equal value, including absent fields, which
    // travel as null, and an alias with a letter beyond ASCII.
    void readersRoundTrip()
    {
        const RegisterDto reg{u"Désk"_s, u"2.1"_s, u"Linux"_s, DeviceType::server, u"AB"_s, 1,
                              ProtocolType::http, true};
        QCOMPARE(RegisterDto::deserialize(serializeJson(reg.toJson())), reg);
        const MulticastDto announce{u"a"_s, std::nullopt, std::nullopt, DeviceType::web, u"F"_s,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, true};
        QCOMPARE(MulticastDto::deserialize(serializeJson(announce.toJson())), announce);
        const InfoDto info{u"a"_s, std::nullopt, u"m"_s, std::nullopt, u"F"_s, true};
        QCOMPARE(InfoDto::deserialize(serializeJson(info.toJson())), info);
    }

    // Metadata without either timestamp counts the same as no metadata, since neither says
    // anything about the file.
    void fileEquality()
    {
        FileDto a = file(u"1"_s, u"a"_s);
        FileDto b = a;
        b.metadata = FileMetadata{};
        QCOMPARE(a, b);
        // Equal values must have equal hashes, or a QHash or QSet keyed by FileDto would miss
        // entries. A change to the comparison therefore has to be made in qHash as well.
        QCOMPARE(qHash(a), qHash(b));
        b.metadata->accessed = utc("2024-05-02T00:00:00Z");
        QVERIFY(a != b);
        FileDto c = a;
        c.hash = u""_s;
        QVERIFY(a != c);
    }

    // Shows which values fill the gaps. Without a version the device gets "1.0", and "Mobile" is
    // no known type because of its capital letter, so the device becomes desktop.
    void infoToDevice()
    {
        const InfoDto info = InfoDto::deserialize(R"({"alias":"Desk","deviceType":"Mobile"})"_ba);
        Device expected;
        expected.ip = u"10.0.0.5"_s;
        expected.version = u"1.0"_s;
        expected.port = 53317;
        expected.https = true;
        expected.alias = u"Desk"_s;
        expected.deviceType = DeviceType::desktop;
        expected.discoveryMethods = {HttpDiscovery{u"10.0.0.5"_s}};
        QCOMPARE(info.toDevice(u"10.0.0.5"_s, 53317, true, HttpDiscovery{u"10.0.0.5"_s}), expected);

        // Here each optional field is set, so the defaults must not show through; port and https
        // come from the call, as an info carries neither.
        const InfoDto full{u"Desk"_s, u"2.1"_s, u"Linux"_s, DeviceType::mobile, u"AB"_s, true};
        const Device device = full.toDevice(u"10.0.0.5"_s, 1, false, HttpDiscovery{u"10.0.0.5"_s});
        QCOMPARE(device.version, u"2.1"_s);
        QCOMPARE(device.fingerprint, u"AB"_s);
        QCOMPARE(device.deviceModel, u"Linux"_s);
        QCOMPARE(device.deviceType, DeviceType::mobile);
        QCOMPARE(device.download, true);
    }

    // The port and https columns hold the result after the fallback. The call passes 53317 and
    // true, so a row with these values shows the fallback and a row with others shows that the
    // sender's own value won.
    void senderToDevice_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("fingerprint");
        QTest::newRow("defaults") << R"({"alias":"a"})"_ba << qint64(53317) << true << QString();
        QTest::newRow("own port, http") << R"({"alias":"a","port":1234,"protocol":"http","fingerprint":"F"})"_ba
                                        << qint64(1234) << false << u"F"_s;
        QTest::newRow("https") << R"({"alias":"a","protocol":"https"})"_ba << qint64(53317) << true << QString();
        // "HTTP" in capitals is not recognised. It is treated as not given, so the device keeps
        // https from the call instead of switching to plain http.
        QTest::newRow("unknown protocol") << R"({"alias":"a","protocol":"HTTP"})"_ba << qint64(53317) << true
                                          << QString();
    }

    void senderToDevice()
    {
        QFETCH(QByteArray, info);
        QFETCH(qint64, port);
        QFETCH(bool, https);
        QFETCH(QString, fingerprint);
        // The info column is pasted in as raw JSON, so each row has to be a complete object. The
        // files object stays empty, as only the sender matters here.
        const auto offer = PrepareUploadRequestDto::deserialize(
            QByteArray(R"({"info":)"_ba + info + R"(,"files":{}})"_ba));
        const Device device = offer.info.toDevice(u"10.0.0.7"_s, 53317, true);
        QCOMPARE(device.ip, u"10.0.0.7"_s);
        QCOMPARE(device.port, port);
        QCOMPARE(device.https, https);
        QCOMPARE(device.fingerprint, fingerprint);
        // No row sets a version, device type or download flag, so these defaults hold for the
        // whole table.
        QCOMPARE(device.version, u"1.0"_s);
        QCOMPARE(device.deviceType, DeviceType::desktop);
        QCOMPARE(device.download, false);
        // An offer does not count as a discovery, so the list stays empty, unlike for a device
        // made from an info or an announcement.
        QVERIFY(device.discoveryMethods.isEmpty());
        QCOMPARE(device.signalingId, std::nullopt);
    }

    // The announced port 4000 and protocol http must win over the 53317 and true passed as
    // fallback. The multicast discovery is added by toDevice itself, as the call does not name it.
    void announcementToDevice()
    {
        const auto announce = MulticastDto::deserialize(
            R"({"alias":"a","fingerprint":"F","port":4000,"protocol":"http","version":"2.1","deviceType":"mobile","download":true})"_ba);
        Device expected;
        expected.ip = u"10.0.0.8"_s;
        expected.version = u"2.1"_s;
        expected.port = 4000;
        expected.https = false;
        expected.fingerprint = u"F"_s;
        expected.alias = u"a"_s;
        expected.deviceType = DeviceType::mobile;
        expected.download = true;
        expected.discoveryMethods = {MulticastDiscovery{}};
        QCOMPARE(announce.toDevice(u"10.0.0.8"_s, 53317, true), expected);
    }

    void routeTarget_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("https");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("url");
        // The route is stored as an int in the table and turned back into an ApiRoute in
        // routeTarget.
        const int reg = int(ApiRoute::register_);
        QTest::newRow("1.0 http") << u"1.0"_s << false << reg << u"http://192.168.1.9:53317/api/trelvo/v1/register"_s;
        QTest::newRow("2.1 https") << u"2.1"_s << true << reg << u"https://192.168.1.9:53317/api/trelvo/v2/register"_s;
        // Only version 1.0 leads to the v1 path in these rows; 1.5 already gets v2.
        QTest::newRow("1.5") << u"1.5"_s << false << reg << u"http://192.168.1.9:53317/api/trelvo/v2/register"_s;
        // The two API versions differ in more than the number: the upload route is called "send"
        // under v1, so the last part of the path depends on the version as well.
        QTest::newRow("1.0 send") << u"1.0"_s << false << int(ApiRoute::upload)
                                  << u"http://192.168.1.9:53317/api/trelvo/v1/send"_s;
        QTest::newRow("2.1 prepare") << u"2.1"_s << false << int(ApiRoute::prepareUpload)
                                     << u"http://192.168.1.9:53317/api/trelvo/v2/prepare-upload"_s;
    }

    void routeTarget()
    {
        QFETCH(QString, version);
        QFETCH(bool, https);
        QFETCH(int, route);
        QFETCH(QString, url);
        Device device;
        device.ip = u"192.168.1.9"_s;
        device.port = 53317;
        device.version = version;
        device.https = https;
        QCOMPARE(target(ApiRoute(route), device), url);
    }

    // Skipped and failed files count as ended just like finished ones, while a single queued or
    // sending file keeps the whole set open. An empty list counts as done, because nothing in it
    // is still pending.
    void finishedOrError_data()
    {
        QTest::addColumn<QList<FileStatus>>("statuses");
        QTest::addColumn<bool>("done");
        QTest::newRow("none") << QList<FileStatus>{} << true;
        QTest::newRow("all ended") << QList<FileStatus>{FileStatus::finished, FileStatus::skipped, FileStatus::failed}
                                   << true;
        QTest::newRow("one queued") << QList<FileStatus>{FileStatus::finished, FileStatus::queue} << false;
        QTest::newRow("one sending") << QList<FileStatus>{FileStatus::sending} << false;
    }

    void finishedOrError()
    {
        QFETCH(QList<FileStatus>, statuses);
        QFETCH(bool, done);
        QCOMPARE(isFinishedOrError(statuses), done);
    }
};

// A QCoreApplication is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLanMessages)
#include "tst_lanmessages.moc"
