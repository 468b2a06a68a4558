/*
 * Checks the parts of the HTTP layer that turn bytes and text into values, with no socket
 * involved. Most tests are tables: a `_data` function lists inputs with the outcome expected, and
 * the function of the same name runs once for each row. Parsing that can stop halfway is also fed
 * in pieces, since the result must not depend on where the input was cut. The head parser resumes
 * from the position its caller passes back, while the chunked decoder keeps its progress inside
 * itself and needs one object for each body.
 */
#include "framework/http/chunkeddecoder.h"
#include "framework/http/requestparser.h"
#include "framework/http/router.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// The pure pieces of the HTTP layer: head parser, chunked decoder, query decoding, templates.
class TestHttpParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void head_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("headers");
        QTest::addColumn<qsizetype>("consumed");

        const QByteArray simple = "GET /a?b=1 HTTP/1.1\r\nHost: x\r\nX-Y:  v \r\n\r\n";
        // NEXT stands for bytes that follow the head. They must not count as consumed, so the
        // expected number is the size without them.
        QTest::newRow("CRLF") << simple + "NEXT" << "/a"_ba << "b=1"_ba << 2 << simple.size();
        const QByteArray lf = "GET /a HTTP/1.0\nHost: x\n\n";
        QTest::newRow("bare LF") << lf << "/a"_ba << ""_ba << 1 << lf.size();
        const QByteArray leading = "\r\n\r\nGET / HTTP/1.1\r\n\r\n";
        // The skipped blank lines do count as consumed: 4 bytes for them and 18 for the head make
        // 22.
        QTest::newRow("leading blank lines") << leading << "/"_ba << ""_ba << 0 << leading.size();
        const QByteArray second = "GET /p?x?y HTTP/1.1\r\n\r\n";
        QTest::newRow("split at the first ?") << second << "/p"_ba << "x?y"_ba << 0 << second.size();
    }

    void head()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(int, headers);
        QFETCH(qsizetype, consumed);
        const RequestHeadLimits limits;
        const HeadParseResult whole = parseRequestHead(bytes, limits);
        QCOMPARE(whole.status, HeadParseResult::Status::Complete);
        QCOMPARE(whole.head.path, path);
        QCOMPARE(whole.head.rawQuery, query);
        QCOMPARE(int(whole.head.headers.size()), headers);
        QCOMPARE(whole.consumed, consumed);

        // Fed one byte more at a time, resuming each time, it reaches the same head.
        HeadParseResult step;
        // The view starts at the first byte each time and only its end moves. `step.consumed` of
        // an incomplete result is passed back as the place to resume, so it must be carried from
        // one call to the next.
        qsizetype fed = 0;
        while (step.status == HeadParseResult::Status::Incomplete && fed < bytes.size()) {
            ++fed;
            // The loop ends at the first complete result, so in the CRLF row the parser is not
            // shown any byte of NEXT.
            step = parseRequestHead(QByteArrayView(bytes).first(fed), limits, step.consumed);
        }
        QCOMPARE(step.status, HeadParseResult::Status::Complete);
        QCOMPARE(step.consumed, consumed);
        QCOMPARE(step.head.headers, whole.head.headers);
        QCOMPARE(step.head.target, whole.head.target);
    }

    void headerValuesAreTrimmed()
    {
        const auto result = parseRequestHead("GET / HTTP/1.1\r\nConnection: Keep-Alive, Upgrade\r\nX:\t v\t\r\n\r\n",
                                             RequestHeadLimits());
        // Header names are found whatever their case, and spaces and tabs around the value are
        // removed.
        QCOMPARE(result.head.header("x"), "v"_ba);
        // The value is read as a comma-separated list, and tokens are compared without regard to
        // case: "Keep-Alive, Upgrade" contains "upgrade" but not "close".
        QVERIFY(result.head.headerHasToken("CONNECTION", "upgrade"));
        QVERIFY(!result.head.headerHasToken("connection", "close"));
    }

    void chunked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const int done = int(ChunkedDecoder::Status::Done);
        const int invalid = int(ChunkedDecoder::Status::Invalid);
        const int more = int(ChunkedDecoder::Status::NeedMore);
        QTest::newRow("two chunks") << "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"_ba << done << "hello world"_ba;
        // Sizes are hexadecimal, so A announces ten bytes. The extension after the semicolon is
        // skipped and doesn't reach the body.
        QTest::newRow("hex and extension") << "A;name=\"v\"\r\n0123456789\r\n0\r\n\r\n"_ba << done << "0123456789"_ba;
        QTest::newRow("trailers") << "1\r\nx\r\n0\r\nA: b\r\nC: d\r\n\r\n"_ba << done << "x"_ba;
        // Data is handed out as it arrives, without waiting for the chunk to be complete.
        QTest::newRow("unfinished") << "5\r\nhel"_ba << more << "hel"_ba;
        QTest::newRow("no digits") << "\r\n"_ba << invalid << ""_ba;
        QTest::newRow("not hex") << "g\r\n"_ba << invalid << ""_ba;
        // Sixteen hex digits here mean 2^60, which a signed 64-bit integer still holds, so the
        // size is refused before it could overflow.
        QTest::newRow("too many digits") << "1000000000000000\r\n"_ba << invalid << ""_ba;
        // The two announced bytes are delivered before the missing line end is noticed. The caller
        // must therefore expect output even from a body that turns out invalid.
        QTest::newRow("data without CRLF") << "2\r\nabc"_ba << invalid << "ab"_ba;
        // Stricter than the request head, where a bare LF ends a line.
        QTest::newRow("bare LF after size") << "2\nab\r\n"_ba << invalid << ""_ba;
        QTest::newRow("control in extension") << "2;\x01\r\n"_ba << invalid << ""_ba;
        // No line end ever comes. A decoder without a cap on the line would go on asking for more,
        // so this row and the next expect a refusal.
        QTest::newRow("endless extension") << "1;" + QByteArray(5000, 'e') << invalid << ""_ba;
        QTest::newRow("endless trailer") << "0\r\n" + QByteArray(9000, 't') << invalid << ""_ba;
    }

    void chunked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Whole, and split at every position, the decoder gives the same result.
        for (qsizetype split = 0; split <= bytes.size(); ++split) {
            ChunkedDecoder decoder;
            QByteArray out;
            auto step = decoder.decode(QByteArrayView(bytes).first(split), out, 1 << 20);
            // A body can already be invalid within the first piece, and then there is nothing to
            // resume. Going on at `split` is right only because the output limit of 1 MiB isn't
            // reached, so the first call takes its whole piece.
            if (step.status == ChunkedDecoder::Status::NeedMore)
                step = decoder.decode(QByteArrayView(bytes).sliced(split), out, 1 << 20);
            QCOMPARE(int(step.status), status);
            QCOMPARE(out, body);
        }
    }

    void chunkedOutputIsBounded()
    {
        ChunkedDecoder decoder;
        const QByteArray bytes = "a\r\n0123456789\r\n0\r\n\r\nNEXT";
        QByteArray out;
        qsizetype pos = 0;
        ChunkedDecoder::Step step;
        do {
            // The limit of 3 holds for each call and not for `out` as a whole, so ten bytes of
            // data need at least four calls. Input that a call leaves unread is offered again,
            // which is why `pos` moves by `consumed`.
            step = decoder.decode(QByteArrayView(bytes).sliced(pos), out, 3);
            pos += step.consumed;
            QVERIFY(out.size() <= 10);
        } while (step.status == ChunkedDecoder::Status::NeedMore && pos < bytes.size());
        QCOMPARE(step.status, ChunkedDecoder::Status::Done);
        QCOMPARE(out, "0123456789"_ba);
        // The decoder stops right behind the final blank line, leaving what follows for the next
        // reader.
        QCOMPARE(bytes.sliced(pos), "NEXT"_ba);
    }

    void query_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("pin");
        QTest::newRow("plus is a space") << "pin=12+34"_ba << u"12 34"_s;
        // A plus becomes a space only where it is written literally. One that comes out of an
        // escape stays a plus.
        QTest::newRow("encoded plus stays") << "pin=%2B1"_ba << u"+1"_s;
        QTest::newRow("UTF-8") << "pin=%C3%A9t%C3%A9"_ba << u"été"_s;
        // An escape without two hex digits is kept as it was written and doesn't spoil the rest of
        // the value.
        QTest::newRow("broken escape kept") << "pin=%zz%4"_ba << u"%zz%4"_s;
        QTest::newRow("first wins") << "pin=1&pin=2"_ba << u"1"_s;
        QTest::newRow("without value") << "token&pin"_ba << u""_s;
        // %FF alone is not valid UTF-8, so the first item is left out entirely and the second
        // `pin` becomes the first one found.
        QTest::newRow("not UTF-8 is dropped") << "pin=%FF&pin=2"_ba << u"2"_s;
    }

    void query()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, pin);
        const auto items = decodeQuery(raw);
        // An optional keeps a missing `pin` apart from one with an empty value, which the "without
        // value" row expects.
        std::optional<QString> found;
        for (const auto &[name, value] : items) {
            if (name == u"pin"_s && !found)
                found = value;
        }
        QCOMPARE(found, pin);
    }

    void templates_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QStringList>("params");
        QTest::newRow("literal") << u"/api/trelvo/v2/info"_s << u"/api/trelvo/v2/info"_s << true << QStringList();
        QTest::newRow("literal with slash") << u"/api/trelvo/v2/info"_s << u"/api/trelvo/v2/info/"_s << false << QStringList();
        QTest::newRow("parameter") << u"/rooms/{roomId}/join"_s << u"/rooms/r1/join"_s << true << QStringList{u"r1"_s};
        QTest::newRow("parameter never spans /") << u"/rooms/{roomId}/join"_s << u"/rooms/r1/x/join"_s << false << QStringList();
        QTest::newRow("empty parameter") << u"/rooms/{roomId}/join"_s << u"/rooms//join"_s << false << QStringList();
        // Parameters are returned as they stand in the path: %41 isn't decoded to A.
        QTest::newRow("two parameters") << u"/r/{a}/f/{b_2}"_s << u"/r/x/f/%41"_s << true << QStringList{u"x"_s, u"%41"_s};
        // If the dot were taken as a pattern character, it would match the X and this row would
        // succeed.
        QTest::newRow("dot is literal") << u"/a.{x}"_s << u"/aXy"_s << false << QStringList();
        QTest::newRow("dash and dot") << u"/a-b.{x}"_s << u"/a-b.y"_s << true << QStringList{u"y"_s};
        QTest::newRow("anchored") << u"/r/{x}"_s << u"/pre/r/y"_s << false << QStringList();
    }

    void templates()
    {
        QFETCH(QString, templ);
        QFETCH(QString, path);
        QFETCH(bool, matches);
        QFETCH(QStringList, params);
        const Route route = Route::compile(HttpMethod::get, templ);
        // Only a template with a parameter gets a pattern. One without is compared literally.
        QCOMPARE(route.pattern.has_value(), templ.contains(u'{'));
        const auto result = route.matches(HttpMethod::get, path);
        QCOMPARE(result.has_value(), matches);
        QVERIFY(!route.matches(HttpMethod::post, path));
        if (!result)
            return;
        // The values are collected in the order of `paramNames`, which the rows expect to be the
        // order in the template: x for a, then %41 for b_2.
        QStringList values;
        for (const QString &name : route.paramNames)
            values.append(result->value(name));
        QCOMPARE(values, params);
    }

    void methodNames()
    {
        QCOMPARE(HttpMethods::fromName("DELETE"), HttpMethod::delete_);
        // Method names are case-sensitive, so "get" is as unknown as a method that isn't
        // supported, and both give nullopt.
        QCOMPARE(HttpMethods::fromName("get"), std::nullopt);
        QCOMPARE(HttpMethods::fromName("HEAD"), std::nullopt);
        // Two routes are equal when compiled from the same method and template, even as separate
        // objects. A different method alone makes them differ.
        QVERIFY(Route::compile(HttpMethod::get, u"/x"_s) == Route::compile(HttpMethod::get, u"/x"_s));
        QVERIFY(!(Route::compile(HttpMethod::get, u"/x"_s) == Route::compile(HttpMethod::put, u"/x"_s)));
    }
};

QTEST_GUILESS_MAIN(TestHttpParser)
#include "tst_httpparser.moc"
