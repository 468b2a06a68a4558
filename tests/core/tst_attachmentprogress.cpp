#include "core/group/attachmentprogress.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace std::chrono_literals;

// (time in ms, bytes)
using Reports = QList<std::pair<int, int>>;

// The spacing of progress reports: the first, then one per 100 ms, and the last always.
class TestAttachmentProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void throttle_data()
    {
        // Reports of one transfer of 100 bytes as (time in ms, bytes), and which pass.
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<QList<bool>>("admitted");
        QTest::newRow("first passes, early ones not")
            << Reports{{0, 10}, {50, 20}, {99, 30}, {100, 40}}
            << QList<bool>{true, false, false, true};
        QTest::newRow("the total always passes")
            << Reports{{0, 10}, {1, 100}} << QList<bool>{true, true};
        QTest::newRow("a rerun after the total starts afresh")
            << Reports{{0, 100}, {1, 10}, {2, 20}} << QList<bool>{true, true, false};
    }

    void throttle()
    {
        QFETCH(Reports, reports);
        QFETCH(QList<bool>, admitted);
        std::chrono::milliseconds now{0};
        ProgressThrottle throttle([&] { return now; });
        for (qsizetype i = 0; i < reports.size(); ++i) {
            now = std::chrono::milliseconds(reports[i].first);
            QCOMPARE(throttle.admit(u"r/a"_s, reports[i].second, 100), admitted[i]);
        }
        // Another attachment has its own spacing.
        QVERIFY(throttle.admit(u"r/b"_s, 1, 100));
    }
};

QTEST_GUILESS_MAIN(TestAttachmentProgress)
#include "tst_attachmentprogress.moc"
