/*
 * Tests how a message list is updated in place instead of being reset. The first table checks the
 * plan of remove, insert and move steps that planListSteps makes from two id lists. The other
 * slots pass whole row lists to MessageListModel::setRows and watch its signals, so that a view
 * would see small changes, and the expanded flag is followed through moves and removals. Messages
 * are single letters, so a string such as "abc" stands for a list of three.
 */
#include "features/chat/liststeps.h"
#include "features/chat/messagelistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Steps = QList<ListStep>;
Q_DECLARE_METATYPE(Steps)

namespace {

QStringList ids(const QString &letters)
{
    QStringList out;
    for (QChar c : letters)
        out.append(QString(c));
    return out;
}

// The body ends in the row's letter, so two calls with the same letter and body give equal rows.
// The tests that count dataChanged depend on this.
QList<BubbleRow> rowsOf(const QString &letters, const QString &body = u"text"_s)
{
    QList<BubbleRow> rows;
    for (QChar c : letters) {
        BubbleRow row;
        row.messageId = QString(c);
        row.body = body + c;
        rows.append(row);
    }
    return rows;
}

QString order(const MessageListModel &model)
{
    QString out;
    for (int i = 0; i < model.rowCount(); ++i)
        out += model.data(model.index(i), MessageListModel::MessageIdRole).toString();
    return out;
}

// The last field is a target row that only a move uses; it is 0 for the other kinds, and a move
// takes one row at a time.
ListStep removed(int row, int count) { return {ListStep::Kind::remove, row, count, 0}; }
ListStep inserted(int row, int count) { return {ListStep::Kind::insert, row, count, 0}; }
ListStep moved(int row, int to) { return {ListStep::Kind::move, row, 1, to}; }

} // namespace

namespace varnesk {
// Gives QtTest readable text for a step when a comparison fails; it sits in varnesk so that it can
// be found through the argument's type. The names are indexed by the enum value, so they must stay
// in the order of ListStep::Kind.
char *toString(const ListStep &s)
{
    static const char *names[] = {"remove", "insert", "move"};
    return QTest::toString(QString::fromLatin1(names[int(s.kind)]) + u' ' + QString::number(s.row) + u' '
                           + QString::number(s.count) + u' ' + QString::number(s.to));
}
} // namespace varnesk

class TestMessageListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Steps run in order, and their row numbers refer to the list as the earlier steps left it.
    // The order of the steps is compared too, so another plan with the same end result fails.
    void steps_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<Steps>("steps");
        QTest::newRow("same") << u"abc"_s << u"abc"_s << Steps{};
        QTest::newRow("append") << u"abc"_s << u"abcd"_s << Steps{inserted(3, 1)};
        QTest::newRow("first list") << QString() << u"abc"_s << Steps{inserted(0, 3)};
        QTest::newRow("remove middle") << u"abcd"_s << u"ad"_s << Steps{removed(1, 2)};
        // Removals go from the back, so the rows still to be removed keep their numbers: abcde,
        // abcd, abd, bd.
        QTest::newRow("remove two runs") << u"abcde"_s << u"bd"_s
                                         << Steps{removed(4, 1), removed(2, 1), removed(0, 1)};
        QTest::newRow("clear") << u"abc"_s << QString() << Steps{removed(0, 3)};
        QTest::newRow("failed moves up") << u"abcd"_s << u"adbc"_s << Steps{moved(3, 1)};
        // A row going down is expressed by lifting the later ones over it: abcd, acbd, acdb.
        QTest::newRow("sent goes down") << u"abcd"_s << u"acdb"_s << Steps{moved(2, 1), moved(3, 2)};
        QTest::newRow("replaced between head and tail") << u"abcde"_s << u"abxde"_s
                                                        << Steps{removed(2, 1), inserted(2, 1)};
        QTest::newRow("swap between head and tail") << u"abcdef"_s << u"abdcef"_s << Steps{moved(3, 2)};
        QTest::newRow("first goes") << u"abcd"_s << u"bcd"_s << Steps{removed(0, 1)};
        // Removals come first, then the target is filled from the top: abcd, acd, xacd, xdac,
        // xdca, xdcay.
        QTest::newRow("mixed") << u"abcd"_s << u"xdcay"_s
                               << Steps{removed(1, 1), inserted(0, 1), moved(3, 1), moved(3, 2),
                                        inserted(4, 1)};
    }
    void steps()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(Steps, steps);
        QCOMPARE(planListSteps(ids(from), ids(to)), steps);
    }

    // Every sequence ends in the target order under the model tester, with no reset.
    void sequences_data()
    {
        QTest::addColumn<QStringList>("lists");
        QTest::newRow("grow and shrink") << QStringList{u"a"_s, u"ab"_s, u"abc"_s, u"ac"_s, u""_s, u"xy"_s};
        QTest::newRow("reorder") << QStringList{u"abcdef"_s, u"fedcba"_s, u"bdface"_s, u"ab"_s};
        QTest::newRow("insert between") << QStringList{u"ae"_s, u"abe"_s, u"abcde"_s, u"zabcde"_s};
        QTest::newRow("replace all") << QStringList{u"abc"_s, u"def"_s, u"fa"_s};
    }
    void sequences()
    {
        QFETCH(QStringList, lists);
        MessageListModel model;
        // The tester checks the model's signals against its contents during each update and
        // reports a mismatch as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (const QString &list : lists) {
            model.setRows(rowsOf(list));
            QCOMPARE(order(model), list);
        }
        QCOMPARE(resets.count(), 0);
    }

    void oneInsertPerNewMessage()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"abc"_s));
        // The spies start after the first fill, so they count the signals of the second update
        // alone.
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &MessageListModel::countChanged);
        model.setRows(rowsOf(u"abcd"_s));
        QCOMPARE(inserts.count(), 1);
        // Argument 1 of rowsInserted is the first new row: d lands at 3, behind a, b and c.
        QCOMPARE(inserts.first().at(1).toInt(), 3);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(counts.count(), 1);
    }

    void changedRowsOnly()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"abc"_s));
        // A freshly built but equal list: apart from the status set on row 1, nothing differs, so
        // one dataChanged is due.
        auto next = rowsOf(u"abc"_s);
        next[1].status = u"Failed to send"_s;
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(next);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(model.data(model.index(1), MessageListModel::StatusRole).toString(), u"Failed to send"_s);
    }

    void expandedKeptById()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"abc"_s));
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setExpanded(u"b"_s, true);
        QCOMPARE(changes.count(), 1);
        // Argument 2 of dataChanged lists the roles. Naming just the expanded role spares a view
        // from reading the rest of the row again.
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{MessageListModel::ExpandedRole});
        // An update that moves the row keeps its flag with it.
        model.setRows(rowsOf(u"xcab"_s));
        // b went from row 1 to row 3; a, now at row 2, must not pick up the flag.
        QCOMPARE(model.data(model.index(3), MessageListModel::ExpandedRole).toBool(), true);
        QCOMPARE(model.data(model.index(2), MessageListModel::ExpandedRole).toBool(), false);
        // A removed row takes its flag along: the id coming back is collapsed.
        model.setRows(rowsOf(u"xca"_s));
        model.setRows(rowsOf(u"xcab"_s));
        QCOMPARE(model.data(model.index(3), MessageListModel::ExpandedRole).toBool(), false);
        QVERIFY(model.setData(model.index(0), true, MessageListModel::ExpandedRole));
        QVERIFY(model.isExpanded(u"x"_s));
        // An id that is not in the list leaves no flag behind.
        model.setExpanded(u"unknown"_s, true);
        QVERIFY(!model.isExpanded(u"unknown"_s));
    }
};

QTEST_MAIN(TestMessageListModel)
#include "tst_messagelistmodel.moc"
