/*
 * Checks the chat's list model by feeding it rows and comparing both the resulting order and the
 * signals a view would receive. Rows arrive in two ways: apply() takes a step whose rows carry
 * sort keys, while setRows() takes the whole wanted list in its final order. The helpers build
 * rows with one-letter ids and read the model back as a string, so an expected order can be
 * written as "abc". Most tests fill the model first and attach their signal spies afterwards, so
 * the counts cover just the change under test.
 */
#include "features/chat/messagelistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Rows = QList<BubbleRow>;
// Lets a test data column hold a list of rows. The macro has to stand at global scope, outside the
// namespace below.
Q_DECLARE_METATYPE(Rows)

namespace {

// One row per letter, the letter being its id and the end of its body: "ab" gives ids a and b with
// bodies "texta" and "textb". No sort key is set, so these rows suit setRows(), where the place in
// the list decides.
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

// Reads the ids through index() and data(), as a view does, so a wrong row count or role shows up
// here too.
QString order(const MessageListModel &model)
{
    QString out;
    for (int i = 0; i < model.rowCount(); ++i)
        out += model.data(model.index(i), MessageListModel::MessageIdRole).toString();
    return out;
}

// A row of a store timeline: its number, state ('c'ommitted, 's'ending, 'f'ailed) and client time.
BubbleRow keyed(const QString &id, qint64 seq, char state = 'c', qint64 time = 0)
{
    BubbleRow row;
    row.messageId = id;
    row.body = id;
    // A time of 0 means "not given" and becomes ten times the number: keyed(b, 2) gets 20. Rows
    // with a negative number therefore need an explicit time to sort sensibly among the others.
    row.order = {seq, time ? time : seq * 10,
                 state == 's' ? MessageSendState::Sending
                 : state == 'f' ? MessageSendState::Failed : MessageSendState::Committed};
    // Rows that are not committed carry their state letter as status, so committing one changes
    // its visible data as well as its key.
    row.status = state == 'c' ? QString() : QString(QChar::fromLatin1(state));
    return row;
}

} // namespace

class TestMessageListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A store step puts each row where its key says, in as few inserts and moves as that takes.
    void steps_data()
    {
        QTest::addColumn<Rows>("initial");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("order");
        // Counts of signals, not of rows: three neighbouring rows inserted together count as one.
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("moves");
        const Rows ab{keyed(u"a"_s, 1), keyed(u"b"_s, 2)};
        QTest::newRow("append") << ab << Rows{keyed(u"c"_s, 3)} << QStringList() << u"abc"_s << 1 << 0;
        // The batch comes unsorted, as 5, 3, 4, and still has to land as c, d, e in a single
        // insert.
        QTest::newRow("a batch is one insert")
            << ab << Rows{keyed(u"e"_s, 5), keyed(u"c"_s, 3), keyed(u"d"_s, 4)} << QStringList() << u"abcde"_s << 1 << 0;
        QTest::newRow("older page in front")
            << Rows{keyed(u"c"_s, 3), keyed(u"d"_s, 4)} << ab << QStringList() << u"abcd"_s << 1 << 0;
        // By number alone -1 would come before 1; the sending state is what keeps s behind the
        // newly committed b.
        QTest::newRow("committed before the rows on their way")
            << Rows{keyed(u"a"_s, 1), keyed(u"s"_s, -1, 's', 100)} << Rows{keyed(u"b"_s, 2)} << QStringList()
            << u"abs"_s << 1 << 0;
        // With number 2 the row still follows a, so its place holds and neither an insert nor a
        // move is expected.
        QTest::newRow("sent row committed where it stands")
            << Rows{keyed(u"a"_s, 1), keyed(u"s"_s, -1, 's', 100)} << Rows{keyed(u"s"_s, 2, 'c', 100)}
            << QStringList() << u"as"_s << 0 << 0;
        // t is committed while s is still sending, so t must pass it: "ast" becomes "ats" with one
        // move.
        QTest::newRow("committed row leaves the rows on their way")
            << Rows{keyed(u"a"_s, 1), keyed(u"s"_s, -1, 's', 100), keyed(u"t"_s, -2, 's', 200)}
            << Rows{keyed(u"t"_s, 2, 'c', 200)} << QStringList() << u"ats"_s << 0 << 1;
        // A failed row is placed by client time among the committed ones: 20 falls between 10 and
        // 30, although its number is -1.
        QTest::newRow("failed row by its time")
            << Rows{keyed(u"a"_s, 1, 'c', 10), keyed(u"b"_s, 2, 'c', 30)} << Rows{keyed(u"f"_s, -1, 'f', 20)}
            << QStringList() << u"afb"_s << 1 << 1;
        QTest::newRow("failed row older than all first")
            << ab << Rows{keyed(u"f"_s, -1, 'f', 1)} << QStringList() << u"fab"_s << 1 << 1;
        // The id "gone" is not in the model; removing it must be harmless.
        QTest::newRow("removed") << Rows{keyed(u"a"_s, 1), keyed(u"b"_s, 2), keyed(u"c"_s, 3)} << Rows()
                                 << QStringList{u"b"_s, u"gone"_s} << u"ac"_s << 0 << 0;
        QTest::newRow("removed and added") << ab << Rows{keyed(u"c"_s, 3)} << QStringList{u"a"_s} << u"bc"_s << 1 << 0;
    }
    void steps()
    {
        QFETCH(Rows, initial);
        QFETCH(Rows, rows);
        QFETCH(QStringList, removed);
        QFETCH(QString, order);
        QFETCH(int, inserts);
        QFETCH(int, moves);
        MessageListModel model;
        // Checks the model's consistency at each change signal and reports a breach as a test
        // failure. It is attached while the model is empty, so it follows the first fill too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        TimelineStep first;
        first.rows = initial;
        model.apply(first);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        TimelineStep step;
        step.rows = rows;
        step.removed = removed;
        model.apply(step);
        // The fetched column hides the helper of the same name, hence the leading colons.
        QCOMPARE(::order(model), order);
        QCOMPARE(inserted.count(), inserts);
        QCOMPARE(moved.count(), moves);
        QCOMPARE(resets.count(), 0);
        // The lookup from id to row must agree with the real positions after rows have shifted.
        for (int i = 0; i < model.count(); ++i)
            QCOMPARE(model.rowOf(model.rows()[i].messageId), i);
    }

    // Steps folded together give what applying them one after another gives.
    void mergedSteps()
    {
        TimelineStep a;
        a.rows = {keyed(u"a"_s, 1), keyed(u"b"_s, 2)};
        TimelineStep b;
        b.removed = {u"a"_s};
        b.rows = {keyed(u"c"_s, 3)};
        TimelineStep c;
        // Brings back the row that the step before removed, so the later row has to win over the
        // earlier removal. Applied singly, the steps give "ab", then "bc", then "abc" with b's
        // status changed.
        c.rows = {keyed(u"a"_s, 1)};
        auto changedB = keyed(u"b"_s, 2);
        changedB.status = u"x"_s;
        c.rows.append(changedB);
        // Merging works on a copy, because a itself is applied again below.
        TimelineStep merged = a;
        merged.merge(b);
        merged.merge(c);
        MessageListModel one;
        MessageListModel each;
        one.apply(merged);
        for (const TimelineStep &step : {a, b, c})
            each.apply(step);
        QCOMPARE(order(one), order(each));
        // The order compares ids alone; comparing whole rows also catches a stale status on b.
        QCOMPARE(one.rows(), each.rows());
        TimelineStep cleared = merged;
        // Merging a clear drops the rows gathered so far, since they would be wiped anyway.
        cleared.merge(TimelineStep::clearAll());
        QVERIFY(cleared.clear && cleared.rows.isEmpty());
    }

    // Every sequence ends in the target order under the model tester, with no reset.
    void sequences_data()
    {
        QTest::addColumn<QStringList>("lists");
        // Passes through the empty list, so the model is also emptied and filled again.
        QTest::newRow("grow and shrink") << QStringList{u"a"_s, u"ab"_s, u"abc"_s, u"ac"_s, u""_s, u"xy"_s};
        QTest::newRow("reorder") << QStringList{u"abcdef"_s, u"fedcba"_s, u"bdface"_s, u"ab"_s};
        QTest::newRow("insert between") << QStringList{u"ae"_s, u"abe"_s, u"abcde"_s, u"zabcde"_s};
        // In the last list f survives and moves to the front, while a returns after having been
        // removed.
        QTest::newRow("replace all") << QStringList{u"abc"_s, u"def"_s, u"fa"_s};
    }
    void sequences()
    {
        QFETCH(QStringList, lists);
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Attached before the first list, so the initial fill may not reset the model either.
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
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &MessageListModel::countChanged);
        model.setRows(rowsOf(u"abcd"_s));
        QCOMPARE(inserts.count(), 1);
        // The signal's arguments are parent, first and last row; the new d is at row 3.
        QCOMPARE(inserts.first().at(1).toInt(), 3);
        // The rows a to c are equal to the old ones, so they must not be announced as changed.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(counts.count(), 1);
    }

    void changedRowsOnly()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"abc"_s));
        auto next = rowsOf(u"abc"_s);
        next[1].status = u"Failed to send"_s;
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(next);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        // Only the role that changed: a delegate redraws its status, nothing else.
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{MessageListModel::StatusRole});
        QCOMPARE(model.data(model.index(1), MessageListModel::StatusRole).toString(), u"Failed to send"_s);
    }

    // A view picks a row's delegate by its kind, so a row that changes kind is made again: it
    // leaves and comes back where it stood, its flag kept; a change of anything else is a change.
    void changedKindRemakesTheRow()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"abc"_s));
        model.setExpanded(u"b"_s, true);
        auto next = rowsOf(u"abc"_s);
        next[1].kind = BubbleRow::Kind::TextAndFile;
        next[1].hasAttachment = true;
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(next);
        QCOMPARE(removals.count(), 1);
        QCOMPARE(removals.first().at(1).toInt(), 1);
        QCOMPARE(inserts.count(), 1);
        QCOMPARE(inserts.first().at(1).toInt(), 1);
        // The new kind and attachment flag arrive with the reinserted row, so no separate change
        // is announced.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(order(model), u"abc"_s);
        QCOMPARE(model.data(model.index(1), MessageListModel::KindRole).toInt(), int(MessageListModel::TextAndFileKind));
        QVERIFY(model.isExpanded(u"b"_s));

        next[1].status = u"Failed to send"_s;
        // The kind is the same as in the previous call, so this is a plain change: the removal
        // count stays at 1.
        model.setRows(next);
        QCOMPARE(removals.count(), 1);
        QCOMPARE(changes.count(), 1);
    }

    void expandedKeptById()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"abc"_s));
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setExpanded(u"b"_s, true);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{MessageListModel::ExpandedRole});
        // An update that moves the row keeps its flag with it.
        model.setRows(rowsOf(u"xcab"_s));
        QCOMPARE(model.data(model.index(3), MessageListModel::ExpandedRole).toBool(), true);
        QCOMPARE(model.data(model.index(2), MessageListModel::ExpandedRole).toBool(), false);
        // A removed row takes its flag along: the id coming back is collapsed.
        model.setRows(rowsOf(u"xca"_s));
        model.setRows(rowsOf(u"xcab"_s));
        QCOMPARE(model.data(model.index(3), MessageListModel::ExpandedRole).toBool(), false);
        // Setting the role by index reaches the same flag that isExpanded() reads by id.
        QVERIFY(model.setData(model.index(0), true, MessageListModel::ExpandedRole));
        QVERIFY(model.isExpanded(u"x"_s));
        // An id without a row leaves no flag behind.
        model.setExpanded(u"unknown"_s, true);
        QVERIFY(!model.isExpanded(u"unknown"_s));
    }
};

QTEST_MAIN(TestMessageListModel)
#include "tst_messagelistmodel.moc"
