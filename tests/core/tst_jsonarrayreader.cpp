/*
 * Checks a reader that takes a JSON array in pieces and hands each object in it to a callback as
 * raw bytes. One test cuts valid texts in two at every position and expects the same elements each
 * time; the other expects a FormatException for malformed or unfinished text. A reader is used for
 * one text: feed for the pieces, then finish.
 */
#include "core/group/jsonarrayreader.h"
#include "framework/errors.h"

#include <QtTest>

using namespace varnesk;

// The catch-up answer's splitter, fed the same text in every split.
class TestJsonArrayReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitsAtAnyBoundary_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("elements");
        QTest::newRow("empty") << QByteArray(" [ ] \n") << QList<QByteArray>{};
        QTest::newRow("two objects") << QByteArray("[{\"a\":1},{\"b\":[2,{\"c\":3}]}]")
                                     << QList<QByteArray>{"{\"a\":1}", "{\"b\":[2,{\"c\":3}]}"};
        // Brackets, escaped quotes and a closing escaped backslash inside strings must not count
        // as structure.
        QTest::newRow("brackets and quotes in strings")
            << QByteArray("[ {\"t\":\"}]\\\"{[\"} , {\"u\":\"\\\\\"} ]")
            << QList<QByteArray>{"{\"t\":\"}]\\\"{[\"}", "{\"u\":\"\\\\\"}"};
        // Some cuts fall inside the two-byte and three-byte characters, so the reader has to work
        // on bytes and not decode each piece by itself.
        QTest::newRow("text beyond ASCII") << QByteArray("[{\"t\":\"\xc3\xa9\xe2\x82\xac\"}]")
                                           << QList<QByteArray>{"{\"t\":\"\xc3\xa9\xe2\x82\xac\"}"};
    }

    void splitsAtAnyBoundary()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, elements);
        // Both ends are included, so an empty first piece and an empty second piece are tried too.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            QList<QByteArray> seen;
            JsonArrayReader reader([&](QByteArray element) { seen << element; });
            reader.feed(QByteArrayView(text).first(cut));
            reader.feed(QByteArrayView(text).sliced(cut));
            reader.finish();
            QCOMPARE(seen, elements);
        }
    }

    void refusesWhatIsNoArrayOfObjects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object") << QByteArray("{\"a\":1}");
        QTest::newRow("number element") << QByteArray("[1]");
        QTest::newRow("trailing comma") << QByteArray("[{\"a\":1},]");
        QTest::newRow("missing comma") << QByteArray("[{\"a\":1} {\"b\":2}]");
        QTest::newRow("text after the array") << QByteArray("[{\"a\":1}] x");
        QTest::newRow("cut inside an element") << QByteArray("[{\"a\":\"1}");
        QTest::newRow("cut before the end") << QByteArray("[{\"a\":1}");
        QTest::newRow("nothing") << QByteArray();
    }

    void refusesWhatIsNoArrayOfObjects()
    {
        QFETCH(QByteArray, text);
        JsonArrayReader reader([](QByteArray) {});
        // Both calls stand inside the check because text that merely stops early can be recognised
        // only in finish.
        QVERIFY_THROWS_EXCEPTION(FormatException, {
            reader.feed(text);
            reader.finish();
        });
    }
};

QTEST_GUILESS_MAIN(TestJsonArrayReader)
#include "tst_jsonarrayreader.moc"
