/*
 * Table-driven tests for the typed JSON readers, enum names, object decoding, JSON writing, strict
 * UTF-8 and error texts. The data functions fill rows that the test function of the same name
 * fetches by column name and type. A call under test that may throw usually runs inside
 * formatError, which turns the outcome into a string, so that success, a FormatException and a
 * foreign exception are all checked by comparing text. Decoded values leave the lambda through
 * captured locals.
 */
#include "framework/errors.h"
#include "framework/json.h"
#include "framework/text.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Runs fn and gives the FormatException's message, or "<no error>" / "<other: ...>".
template <typename F>
QString formatError(F &&fn)
{
    // FormatException has to be caught before std::exception, or a base-class handler would
    // swallow it and the message would come back wrapped as "<other: ...>". The angle brackets
    // keep the two markers apart from real messages.
    try {
        fn();
    } catch (const FormatException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return u"<other: "_s + QString::fromUtf8(e.what()) + u'>';
    }
    return u"<no error>"_s;
}

// For well-formed input only: the text ends at its first NUL, and callers run this outside
// formatError, so a malformed row would throw out of the test function.
Json parse(const char *text)
{
    return Json::parse(text);
}

enum class Color { red, darkRed };

} // namespace

// Nothing but position ties a name to its enumerator: "darkRed" sits at index 1 and Color::darkRed
// is 1. A reordered or extended enum needs the same change here.
template <>
struct varnesk::EnumNames<Color>
{
    static constexpr std::array<std::string_view, 2> names{"red", "darkRed"};
};

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty error column marks a row that must succeed. In failing rows the expected number is
    // only a filler, since requireInt() does not compare it.
    void requireInt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("error");
        const QString bad = u"port must be an integer"_s;
        QTest::newRow("int") << "{\"port\":53317}"_ba << qint64(53317) << QString();
        // A real is accepted when it has no fractional part, so 53317.0 and 5.3317e4 both read as
        // 53317, while 53317.5 further down is refused.
        QTest::newRow("whole real") << "{\"port\":53317.0}"_ba << qint64(53317) << QString();
        QTest::newRow("exponent") << "{\"port\":5.3317e4}"_ba << qint64(53317) << QString();
        QTest::newRow("negative") << "{\"port\":-3}"_ba << qint64(-3) << QString();
        // This is 2^63 - 1, which a double cannot hold: it would round to 2^63. The row passes
        // only if integers are read without a detour through double.
        QTest::newRow("max") << "{\"port\":9223372036854775807}"_ba
                             << std::numeric_limits<qint64>::max() << QString();
        QTest::newRow("fraction") << "{\"port\":53317.5}"_ba << qint64(0) << bad;
        QTest::newRow("text") << "{\"port\":\"53317\"}"_ba << qint64(0) << bad;
        QTest::newRow("bool") << "{\"port\":true}"_ba << qint64(0) << bad;
        QTest::newRow("null") << "{\"port\":null}"_ba << qint64(0) << bad;
        QTest::newRow("absent") << "{}"_ba << qint64(0) << bad;
        // One more than the largest qint64, but still within an unsigned 64-bit integer. A reader
        // that merely cast it would return a negative number instead of failing.
        QTest::newRow("above int64") << "{\"port\":9223372036854775808}"_ba << qint64(0) << bad;
        // This is 2^64, too large even for an unsigned 64-bit integer, so it exercises a different
        // path from the row above.
        QTest::newRow("above uint64") << "{\"port\":18446744073709551616}"_ba << qint64(0) << bad;
        QTest::newRow("huge real") << "{\"port\":1e300}"_ba << qint64(0) << bad;
        // A double holds 2^63 exactly. Comparing it with the qint64 maximum converted to double
        // would let it through, because that maximum also rounds up to 2^63. The upper bound for
        // reals must therefore be exclusive.
        QTest::newRow("2^63 as real") << "{\"port\":9.223372036854775808e18}"_ba << qint64(0) << bad;
    }

    void requireInt()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QFETCH(QString, error);
        const Json map = parse(json.constData());
        qint64 value = 0;
        // value is captured by reference because formatError gives back only text. It keeps its 0
        // when the reader throws.
        const QString got = formatError([&] { value = varnesk::requireInt(map, "port"); });
        if (error.isEmpty()) {
            QCOMPARE(got, u"<no error>"_s);
            QCOMPARE(value, expected);
        } else {
            QCOMPARE(got, error);
        }
    }

    // For the optional readers a missing key and an explicit null both count as absent, while a
    // value of the wrong type is still an error. requireString reports absent, null and wrong type
    // with one and the same message.
    void optionalReaders_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("result");
        QTest::newRow("int absent") << "{}"_ba << u"int"_s << u"absent"_s;
        QTest::newRow("int null") << "{\"k\":null}"_ba << u"int"_s << u"absent"_s;
        QTest::newRow("int text") << "{\"k\":\"x\"}"_ba << u"int"_s << u"k must be an integer"_s;
        QTest::newRow("string") << "{\"k\":\"x\"}"_ba << u"string"_s << u"x"_s;
        QTest::newRow("string null") << "{\"k\":null}"_ba << u"string"_s << u"absent"_s;
        QTest::newRow("string number") << "{\"k\":1}"_ba << u"string"_s << u"k must be a string"_s;
        QTest::newRow("string object") << "{\"k\":{}}"_ba << u"string"_s << u"k must be a string"_s;
        QTest::newRow("bool") << "{\"k\":false}"_ba << u"bool"_s << u"false"_s;
        QTest::newRow("bool as 1") << "{\"k\":1}"_ba << u"bool"_s << u"k must be a boolean"_s;
        QTest::newRow("bool as text") << "{\"k\":\"true\"}"_ba << u"bool"_s << u"k must be a boolean"_s;
        QTest::newRow("require string absent") << "{}"_ba << u"requireString"_s << u"k must be a string"_s;
        QTest::newRow("require string null") << "{\"k\":null}"_ba << u"requireString"_s << u"k must be a string"_s;
    }

    void optionalReaders()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reader);
        QFETCH(QString, result);
        const Json map = parse(json.constData());
        QString got;
        // The reader column picks the call. A name that matches none of the first three branches
        // falls through to requireString, so a misspelt row would silently test that one.
        const QString error = formatError([&] {
            if (reader == u"int") {
                auto v = optionalInt(map, "k");
                got = v ? QString::number(*v) : u"absent"_s;
            } else if (reader == u"string") {
                got = optionalString(map, "k").value_or(u"absent"_s);
            } else if (reader == u"bool") {
                auto v = optionalBool(map, "k");
                got = v ? (*v ? u"true"_s : u"false"_s) : u"absent"_s;
            } else {
                got = requireString(map, "k");
            }
        });
        // One column serves both outcomes: the value read if nothing was thrown, otherwise the
        // message.
        QCOMPARE(error == u"<no error>"_s ? got : error, result);
    }

    // Lookup is case-sensitive, so "Red" finds nothing, and a JSON value that is not a string
    // gives an empty optional rather than an exception.
    void enumByName()
    {
        QCOMPARE(varnesk::enumByName<Color>(Json("red")), std::optional(Color::red));
        QCOMPARE(varnesk::enumByName<Color>(Json("darkRed")), std::optional(Color::darkRed));
        QCOMPARE(varnesk::enumByName<Color>(Json("Red")), std::nullopt);
        QCOMPARE(varnesk::enumByName<Color>(Json(1)), std::nullopt);
        QCOMPARE(varnesk::enumByName<Color>(Json(nullptr)), std::nullopt);
        QCOMPARE(varnesk::enumName(Color::darkRed), u"darkRed"_s);
    }

    void decodeJsonObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("object") << "{\"a\":1}"_ba << QString();
        QTest::newRow("array") << "[1]"_ba << u"RegisterDto must be a JSON object"_s;
        QTest::newRow("number") << "5"_ba << u"RegisterDto must be a JSON object"_s;
        QTest::newRow("null") << "null"_ba << u"RegisterDto must be a JSON object"_s;
        QTest::newRow("string") << "\"x\""_ba << u"RegisterDto must be a JSON object"_s;
    }

    void decodeJsonObject()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        // The second argument only names the document in the message: passing RegisterDto gives
        // "RegisterDto must be a JSON object".
        const QString got = formatError([&] { (void)varnesk::decodeJsonObject(text, u"RegisterDto"); });
        QCOMPARE(got, error.isEmpty() ? u"<no error>"_s : error);
    }

    void decodeJsonObjectSyntaxErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("open brace") << "{"_ba;
        QTest::newRow("empty") << ""_ba;
        QTest::newRow("trailing") << "{} x"_ba;
        // The byte 0xFF is placed raw inside the string, where the JSON is well-formed except for
        // its encoding.
        QTest::newRow("invalid utf8 in string") << "{\"a\":\"\xff\"}"_ba;
        QTest::newRow("lone surrogate escape") << "{\"a\":\"\\ud800\"}"_ba;
        // The length is passed explicitly because the middle byte is NUL. Without it the array
        // would end after the opening brace and repeat the "open brace" row.
        QTest::newRow("nul") << QByteArray("{\0}", 3);
    }

    void decodeJsonObjectSyntaxErrors()
    {
        // The parser's own text, never the "must be a JSON object" one, and always a FormatException.
        QFETCH(QByteArray, text);
        const QString got = formatError([&] { (void)varnesk::decodeJsonObject(text, u"InfoDto"); });
        // Both markers of formatError begin with '<', so this one check rejects a missing error as
        // well as an exception of another type.
        QVERIFY2(!got.startsWith(u'<'), qPrintable(got));
        QVERIFY(!got.contains(u"must be a JSON object"_s));
        QVERIFY(!got.contains(u"[json.exception"_s));
    }

    // "zeta" is inserted before "alpha" so that a writer sorting its keys would fail. The expected
    // bytes also show that an empty optional becomes null and that é is written as its two UTF-8
    // bytes, not as an escape.
    void writerKeepsKeyOrder()
    {
        Json json = Json::object();
        json["zeta"] = 1;
        json["alpha"] = toJson(std::optional<QString>());
        json["mid"] = toJson(u"é"_s);
        QCOMPARE(serializeJson(json), "{\"zeta\":1,\"alpha\":null,\"mid\":\"\xc3\xa9\"}"_ba);
        const Json back = varnesk::decodeJsonObject(serializeJson(json), u"T");
        QCOMPARE(back.begin().key(), std::string("zeta"));
    }

    void strictUtf8()
    {
        QCOMPARE(decodeUtf8Strict("h\xc3\xa9"), std::optional(u"hé"_s));
        QCOMPARE(decodeUtf8Strict("\xff"), std::nullopt);
        QCOMPARE(decodeUtf8Strict("\xed\xa0\x80"), std::nullopt); // encoded surrogate
        // The two bytes C0 AF carry the bits of 0x2F, which UTF-8 must encode as a single byte.
        QCOMPARE(decodeUtf8Strict("\xc0\xaf"), std::nullopt);     // overlong "/"
        QCOMPARE(formatError([] { requireUtf8("\xfe", u"Datagram"); }),
                 u"Datagram is not valid UTF-8"_s);
        // The newline, the escape character and the line separator U+2028 are dropped, but the
        // printable rest of the terminal sequence, "[31m", stays.
        QCOMPARE(logSafe(u"a\nb\x1b[31mc\u2028d"_s), u"ab[31mcd"_s);
    }

    void errorTexts()
    {
        QCOMPARE(StateError(u"Peer is not a room member"_s).toString(),
                 u"Bad state: Peer is not a room member"_s);
        QCOMPARE(QString::fromUtf8(FormatException(u"x must be a string"_s).what()),
                 u"x must be a string"_s);
        // errorText uses the prefixed form for a StateError, whereas a standard exception
        // contributes its bare what() text.
        QCOMPARE(errorText(std::make_exception_ptr(StateError(u"s"_s))), u"Bad state: s"_s);
        QCOMPARE(errorText(std::make_exception_ptr(std::runtime_error("boom"))), u"boom"_s);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
