/*
 * Checks that a keyed list model changes its rows through insert, remove, move and change signals
 * that a view can follow, without a reset. Lists are written as short strings, which items() turns
 * into rows and ids() turns back. Mirror keeps its own copy of the rows from the signals alone, so
 * a test compares both the model and the mirror with the expected string. The tests cover
 * whole-list replacement, named steps, and steps built on other threads, which need a running
 * event loop to arrive.
 */
#include "widgets/keyedlistmodel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The key tells which row is which between two lists, while equality also takes in rank and label,
// so a row can keep its key and still count as different.
struct Item
{
    QString id;
    int rank = 0;
    QString label;

    const QString &key() const { return id; }
    bool operator==(const Item &) const = default;
};

class ItemModel : public KeyedListModel<Item>
{
public:
    enum Role { IdRole = Qt::UserRole + 1, RankRole, LabelRole };
    bool ordered = false;

    QHash<int, QByteArray> roleNames() const override
    {
        return {{IdRole, "id"}, {RankRole, "rank"}, {LabelRole, "label"}};
    }

protected:
    QVariant rowData(const Item &row, int role) const override
    {
        switch (role) {
        case IdRole: return row.id;
        case RankRole: return row.rank;
        case LabelRole: return row.label;
        default: return {};
        }
    }
    // With ordered off no row comes before another, so rank has no say in the places. Rows of
    // equal rank are not before each other either.
    bool before(const Item &a, const Item &b) const override { return ordered && a.rank < b.rank; }
};

// "a b c" gives rows a, b, c with the label "<id>"; "a=x" gives a with the label "x". Ranked,
// each row's rank is its index.
QList<Item> items(const QString &text, bool ranked = true)
{
    QList<Item> list;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(u'=');
        // The size is read before the row is added, so ranks start at 0: "a b=x" gives a with rank
        // 0 and label a, then b with rank 1 and label x.
        list.append({parts[0], ranked ? int(list.size()) : 0, parts.value(1, parts[0])});
    }
    return list;
}

// The reverse of items(), except that rank is left out: comparing these strings does not show a
// wrong rank.
QString ids(const QList<Item> &list)
{
    QStringList out;
    for (const Item &item : list)
        out.append(item.label == item.id ? item.id : item.id + u'=' + item.label);
    return out.join(u' ');
}

// What a view sees: the rows as the model's signals describe them, read back through data().
class Mirror
{
public:
    // Copies the present rows before connecting, so a mirror made after the first replace() counts
    // just what follows. The handlers hold this but are tied to the model's lifetime, so the
    // mirror must outlive the model's last change.
    explicit Mirror(ItemModel &model) : m_model(model)
    {
        reread();
        // Reads the new rows in ascending order, so each insert lands at an index that the copy
        // already reaches.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [this](const QModelIndex &, int first, int last) {
            for (int i = first; i <= last; ++i)
                m_rows.insert(i, read(i));
            ++inserts;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this](const QModelIndex &, int first, int last) {
            m_rows.remove(first, last - first + 1);
            ++removes;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                             QCOMPARE(first, last);
                             // Qt gives the destination as it was before the move, while
                             // QList::move() wants the final index. Moving the first of five rows
                             // to the end reports to = 5, which becomes move(0, 4); a move upwards
                             // needs no correction.
                             m_rows.move(first, to > first ? to - 1 : to);
                             ++moves;
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             // In Qt an empty role list means that any role may have changed; the
                             // model is expected to name them.
                             QVERIFY(!roles.isEmpty());
                             for (int i = topLeft.row(); i <= bottomRight.row(); ++i)
                                 m_rows[i] = read(i);
                             changed.append(roles);
                         });
        // A reset is counted but the rows are not read again, so it also shows as a stale copy.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
    }

    QString seen() const
    {
        QList<Item> list;
        for (const auto &[id, label] : m_rows)
            list.append({id, 0, label});
        return ids(list);
    }
    void clearCounts()
    {
        inserts = removes = moves = resets = 0;
        changed.clear();
    }

    int inserts = 0, removes = 0, moves = 0, resets = 0;
    QList<QList<int>> changed;

private:
    std::pair<QString, QString> read(int i) const
    {
        const QModelIndex at = m_model.index(i);
        return {at.data(ItemModel::IdRole).toString(), at.data(ItemModel::LabelRole).toString()};
    }
    void reread()
    {
        for (int i = 0; i < m_model.rowCount(); ++i)
            m_rows.append(read(i));
    }

    ItemModel &m_model;
    QList<std::pair<QString, QString>> m_rows;
};

} // namespace

class TestKeyedListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The counts are of signals, not rows: removing the neighbours a, b and c is one removal,
    // while three rows put into an empty list are expected as three insertions.
    void replace_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("moves"); // at most
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("changes");

        QTest::newRow("same") << u"a b c"_s << u"a b c"_s << 0 << 0 << 0 << 0;
        QTest::newRow("from empty") << u""_s << u"a b c"_s << 0 << 3 << 0 << 0;
        QTest::newRow("to empty") << u"a b c"_s << u""_s << 0 << 0 << 1 << 0;
        QTest::newRow("append") << u"a b"_s << u"a b c"_s << 0 << 1 << 0 << 0;
        QTest::newRow("insert between") << u"a c"_s << u"a b c"_s << 0 << 1 << 0 << 0;
        QTest::newRow("remove runs") << u"a b c d e f"_s << u"a d f"_s << 0 << 0 << 2 << 0;
        QTest::newRow("first goes last") << u"a b c d e"_s << u"b c d e a"_s << 1 << 0 << 0 << 0;
        QTest::newRow("last goes first") << u"a b c d e"_s << u"e a b c d"_s << 1 << 0 << 0 << 0;
        QTest::newRow("swap neighbours") << u"a b c d"_s << u"a c b d"_s << 2 << 0 << 0 << 0;
        QTest::newRow("reverse") << u"a b c d"_s << u"d c b a"_s << 5 << 0 << 0 << 0;
        QTest::newRow("one label") << u"a b c"_s << u"a b=x c"_s << 0 << 0 << 0 << 1;
        // Here b and d go as two separate runs, x is inserted, and e and a get new labels; the
        // rows that stay, a c e, must end up as e c a.
        QTest::newRow("mixed") << u"a b c d e"_s << u"e=y x c a=z"_s << 3 << 1 << 2 << 2;
    }
    void replace()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        ItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QFETCH(int, moves);
        // Unranked, so that a row that just moves stays equal to its old self. With index ranks,
        // "first goes last" would change the rank of all five rows and its expected 0 changes
        // would not hold.
        model.replace(items(from, false));
        Mirror mirror(model);
        model.replace(items(to, false));
        QCOMPARE(ids(model.rows()), to);
        QCOMPARE(mirror.seen(), to);
        QVERIFY2(mirror.moves <= moves, qPrintable(QString::number(mirror.moves)));
        QTEST(mirror.inserts, "inserts");
        QTEST(mirror.removes, "removes");
        QTEST(int(mirror.changed.size()), "changes");
        QCOMPARE(mirror.resets, 0);
        // The key lookup must follow the moves too; section() cuts the label off, so "e=y" is
        // looked up as e.
        for (const QString &id : to.split(u' ', Qt::SkipEmptyParts))
            QCOMPARE(model.indexOf(id.section(u'=', 0, 0)), qsizetype(to.split(u' ').indexOf(id)));
    }

    // Any list to any other, as a view follows it.
    void replaceShuffled()
    {
        ItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Mirror mirror(model);
        // The fixed seed repeats the same draws in each run, so a failing round can be reached
        // again.
        QRandomGenerator random(7);
        for (int round = 0; round < 300; ++round) {
            QStringList pool;
            // Each of 24 letters is kept with a chance of two in three and relabelled with one in
            // four. A letter is drawn once per round, so keys stay unique.
            for (int i = 0; i < 24; ++i)
                if (random.bounded(3) > 0)
                    pool.append(QString(QChar(u'a' + i)) + (random.bounded(4) == 0 ? u"=*"_s : QString()));
            std::shuffle(pool.begin(), pool.end(), std::mt19937(random.generate()));
            const QString next = pool.join(u' ');
            // Goes on from the previous round's list, and the mirror is not refreshed in between.
            // These rows are ranked, so a row that changes its index changes its rank as well.
            model.replace(items(next));
            QCOMPARE(ids(model.rows()), next);
            QCOMPARE(mirror.seen(), next);
        }
        QCOMPARE(mirror.resets, 0);
    }

    void changedRolesOnly()
    {
        ItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replace(items(u"a b"_s));
        Mirror mirror(model);
        // A copy of the model's rows, ranks included, so the label of b is the sole difference and
        // one signal with that one role is expected.
        QList<Item> next = model.rows();
        next[1].label = u"x"_s;
        model.replace(next);
        QCOMPARE(mirror.changed, QList<QList<int>>{{ItemModel::LabelRole}});
    }

    // Steps name what changed; ordered rows take and keep their places.
    void applySteps_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QList<Item>>("rows");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("moves");

        // The rows in "from" are ranked by index, so a has 0 and c has 1. The new b also has 0: it
        // goes after its equal a and before c.
        QTest::newRow("new in the middle") << u"a c"_s << QList<Item>{{u"b"_s, 0, u"b"_s}} << QStringList() << u"a b c"_s << 0;
        QTest::newRow("new first") << u"b c"_s << QList<Item>{{u"a"_s, -1, u"a"_s}} << QStringList() << u"a b c"_s << 0;
        QTest::newRow("new last") << u"a b"_s << QList<Item>{{u"c"_s, 9, u"c"_s}} << QStringList() << u"a b c"_s << 0;
        QTest::newRow("label in place") << u"a b c"_s << QList<Item>{{u"b"_s, 1, u"y"_s}} << QStringList() << u"a b=y c"_s << 0;
        QTest::newRow("moves down") << u"a b c"_s << QList<Item>{{u"a"_s, 5, u"a"_s}} << QStringList() << u"b c a"_s << 1;
        QTest::newRow("moves up") << u"a b c"_s << QList<Item>{{u"c"_s, -5, u"c"_s}} << QStringList() << u"c a b"_s << 1;
        // A key that the model does not hold is passed over without an error.
        QTest::newRow("removed and unknown") << u"a b c"_s << QList<Item>{} << QStringList{u"b"_s, u"zz"_s} << u"a c"_s << 0;
        // A key that is both removed and given as a row stays, with the new label and without a
        // move.
        QTest::newRow("removed then back") << u"a b c"_s << QList<Item>{{u"b"_s, 1, u"w"_s}} << QStringList{u"b"_s}
                                           << u"a b=w c"_s << 0;
    }
    void applySteps()
    {
        QFETCH(QString, from);
        QFETCH(QList<Item>, rows);
        QFETCH(QStringList, removed);
        ItemModel model;
        // Set before the first rows come in, so that they are placed under the same rule as the
        // steps.
        model.ordered = true;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replace(items(from));
        Mirror mirror(model);
        // With false, rows that the steps do not name stay as they are.
        model.apply({false, rows, removed});
        QTEST(ids(model.rows()), "to");
        QTEST(mirror.seen(), "to");
        QTEST(mirror.moves, "moves");
        QCOMPARE(mirror.resets, 0);
    }

    // Built on the pool, the steps reach the rows in the order asked, a burst in one frame.
    void builtStepsInOrder()
    {
        ItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy applied(&model, &KeyedListModelBase::stepsApplied);
        QSemaphore first;
        model.build([&first] {
            first.acquire(); // the second build ends before this one
            return RowSteps<Item>{true, items(u"a b"_s), {}};
        });
        model.build([] { return RowSteps<Item>{false, {{u"c"_s, 2, u"c"_s}}, {u"a"_s}}; });
        QVERIFY(model.hasPendingSteps());
        // The first build is still held and the event loop has not run, so nothing may have
        // reached the rows, even if the second build is finished.
        QCOMPARE(model.rowCount(), 0);
        first.release();
        QTRY_VERIFY(!model.hasPendingSteps());
        // The first steps give a b; the second take a away and add c. In the other order a would
        // still be there.
        QCOMPARE(ids(model.rows()), u"b c"_s);
        QCOMPARE(applied.size(), 1);
    }

    // A build that throws must neither change the rows nor hold up the one asked after it, and it
    // must not stay counted as pending.
    void failedBuildPostsNothing()
    {
        ItemModel model;
        QSignalSpy applied(&model, &KeyedListModelBase::stepsApplied);
        model.build([]() -> RowSteps<Item> { throw std::runtime_error("no rows"); });
        model.build([] { return RowSteps<Item>{true, items(u"a"_s), {}}; });
        QVERIFY(applied.wait());
        QTRY_VERIFY(!model.hasPendingSteps());
        QCOMPARE(ids(model.rows()), u"a"_s);
    }
};

// Runs without a window system, but with the application object whose event loop the waits above
// depend on.
QTEST_GUILESS_MAIN(TestKeyedListModel)
#include "tst_keyedlistmodel.moc"
