#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

namespace varnesk {

// What a keyed list becomes. With whole, rows is the new list in order. Otherwise the keys in
// removed leave, then each of rows takes its place: a new key is inserted, a known one updated
// (and moved when its order changed).
template<typename Row>
struct RowSteps
{
    using Key = std::decay_t<decltype(std::declval<const Row &>().key())>;

    bool whole = false;
    QList<Row> rows;
    QList<Key> removed;

    bool isEmpty() const { return !whole && rows.isEmpty() && removed.isEmpty(); }
};

// The frame clock and the signals of every keyed list model. Steps built elsewhere wait for
// the next frame, so a burst of them costs the view one update.
class KeyedListModelBase : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int frameMs = 16;

    explicit KeyedListModelBase(QObject *parent = nullptr);

    // Steps posted or being built that have not reached the rows yet.
    bool hasPendingSteps() const { return m_building > 0 || m_frame.isActive(); }

Q_SIGNALS:
    // After a frame's steps have been applied.
    void stepsApplied();

protected:
    void scheduleFrame();
    virtual void applyPending() = 0;
    static void logBuildError(std::exception_ptr error);

    int m_building = 0;

private:
    QTimer m_frame;
};

// A list model of rows that carry their own key (Row::key(), unique) and compare by value (==).
// replace() brings the rows to a new list by a keyed diff: removals, moves, inserts, and
// dataChanged naming only the roles whose value changed; never a reset. Lookups are by hash,
// so a diff that keeps the order costs O(n); each move adds O(log n).
// apply() takes steps that name only what changed; post() and build() defer them to the next
// frame, build() making the rows on the thread pool first (it must touch no QObject).
// A subclass MUST give rowData() and roleNames(); it gives before() when rows keep an order
// (new rows go last otherwise).
template<typename Row>
class KeyedListModel : public KeyedListModelBase
{
public:
    using Steps = RowSteps<Row>;
    using Key = typename Steps::Key;

    using KeyedListModelBase::KeyedListModelBase;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return rowData(m_rows.at(index.row()), role);
    }
    const QList<Row> &rows() const { return m_rows; }

    qsizetype indexOf(const Key &key) const
    {
        if (!m_indexValid) {
            m_index.clear();
            m_index.reserve(m_rows.size());
            for (qsizetype i = 0; i < m_rows.size(); ++i)
                m_index.insert(m_rows.at(i).key(), i);
            m_indexValid = true;
        }
        return m_index.value(key, -1);
    }
    const Row *find(const Key &key) const
    {
        const qsizetype i = indexOf(key);
        return i < 0 ? nullptr : &m_rows.at(i);
    }

    void replace(const QList<Row> &next);

    void apply(const Steps &steps)
    {
        if (steps.whole) {
            replace(steps.rows);
            return;
        }
        for (const Key &key : steps.removed)
            if (const qsizetype i = indexOf(key); i >= 0)
                removeRange(i, i);
        for (const Row &row : steps.rows)
            place(row);
    }

    // Applied at the next frame, after the steps posted before.
    void post(Steps steps)
    {
        m_pending.append(std::move(steps));
        scheduleFrame();
    }

    // make() -> Steps runs on the thread pool; its steps are posted in the order of the calls.
    template<typename Make>
    void build(Make make)
    {
        const quint64 seq = m_issued++;
        ++m_building;
        QtConcurrent::run([make = std::move(make)]() -> std::optional<Steps> {
            try {
                return make();
            } catch (...) {
                logBuildError(std::current_exception());
                return std::nullopt;
            }
        }).then(this, [this, seq](std::optional<Steps> steps) {
            --m_building;
            m_built.insert(seq, std::move(steps));
            while (!m_built.isEmpty() && m_built.firstKey() == m_posted) {
                std::optional<Steps> next = m_built.take(m_posted++);
                if (next)
                    post(std::move(*next));
            }
            // A build that failed posts nothing; whoever waits still hears the end.
            if (!hasPendingSteps())
                Q_EMIT stepsApplied();
        });
    }

protected:
    virtual QVariant rowData(const Row &row, int role) const = 0;
    // The order of the rows when they keep one: true when a stands before b.
    virtual bool before(const Row &, const Row &) const { return false; }

    // The roles whose value differs between two rows of the same key.
    QList<int> changedRoles(const Row &was, const Row &now) const
    {
        if (m_roles.isEmpty()) {
            m_roles = roleNames().keys();
            std::sort(m_roles.begin(), m_roles.end());
        }
        QList<int> changed;
        for (int role : std::as_const(m_roles))
            if (rowData(was, role) != rowData(now, role))
                changed.append(role);
        return changed;
    }

    void applyPending() override
    {
        const QList<Steps> pending = std::exchange(m_pending, {});
        for (const Steps &steps : pending)
            apply(steps);
        Q_EMIT stepsApplied();
    }

private:
    // A Fenwick tree: how many marked indexes lie below i.
    struct Marks
    {
        explicit Marks(qsizetype n) : tree(size_t(n) + 1, 0) {}
        void mark(qsizetype i)
        {
            for (size_t k = size_t(i) + 1; k < tree.size(); k += k & (~k + 1))
                ++tree[k];
        }
        qsizetype below(qsizetype i) const
        {
            qsizetype sum = 0;
            for (size_t k = size_t(i); k > 0; k -= k & (~k + 1))
                sum += tree[k];
            return sum;
        }
        std::vector<qsizetype> tree;
    };

    void update(qsizetype i, const Row &row)
    {
        if (m_rows.at(i) == row)
            return;
        const QList<int> roles = changedRoles(m_rows.at(i), row);
        m_rows[i] = row;
        if (roles.isEmpty())
            return;
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed, roles);
    }
    void insertAt(qsizetype i, const Row &row)
    {
        beginInsertRows({}, int(i), int(i));
        m_rows.insert(i, row);
        m_indexValid = false;
        endInsertRows();
    }
    void removeRange(qsizetype first, qsizetype last)
    {
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        m_indexValid = false;
        endRemoveRows();
    }
    // Row from ends at index to once moved.
    void moveTo(qsizetype from, qsizetype to)
    {
        if (from == to)
            return;
        beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
        m_rows.move(from, to);
        m_indexValid = false;
        endMoveRows();
    }
    // The first index in [from, to) whose row stands after row.
    qsizetype placeIn(const Row &row, qsizetype from, qsizetype to) const
    {
        const auto it = std::upper_bound(m_rows.cbegin() + from, m_rows.cbegin() + to, row,
                                         [this](const Row &a, const Row &b) { return before(a, b); });
        return qsizetype(it - m_rows.cbegin());
    }
    void place(const Row &row)
    {
        const qsizetype i = indexOf(row.key());
        const qsizetype n = m_rows.size();
        if (i < 0) {
            insertAt(placeIn(row, 0, n), row);
            return;
        }
        if (i > 0 && before(row, m_rows.at(i - 1)))
            moveTo(i, placeIn(row, 0, i));
        else if (i + 1 < n && before(m_rows.at(i + 1), row))
            moveTo(i, placeIn(row, i + 1, n) - 1);
        update(indexOf(row.key()), row);
    }

    QList<Row> m_rows;
    mutable QHash<Key, qsizetype> m_index;
    mutable bool m_indexValid = false;
    mutable QList<int> m_roles;
    QList<Steps> m_pending;
    QMap<quint64, std::optional<Steps>> m_built;
    quint64 m_issued = 0;
    quint64 m_posted = 0;
};

template<typename Row>
void KeyedListModel<Row>::replace(const QList<Row> &next)
{
    QHash<Key, qsizetype> target;
    target.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        target.insert(next.at(i).key(), i);

    // Removals from the bottom up, a run of neighbours at a time.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (target.contains(m_rows.at(i).key())) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !target.contains(m_rows.at(first - 1).key()))
            --first;
        removeRange(first, i);
        i = first - 1;
    }

    // The rows that stay put: a longest run whose targets rise (patience sort; O(n) while the
    // order holds). Every other row moves once, or twice when it stood in the way of one that
    // stays and was parked at the end.
    const qsizetype m = m_rows.size();
    QList<qsizetype> targets(m);
    for (qsizetype j = 0; j < m; ++j)
        targets[j] = target.value(m_rows.at(j).key());
    std::vector<bool> stays(size_t(m), false);
    {
        QList<qsizetype> tails, tailAt, previous(m, -1);
        for (qsizetype j = 0; j < m; ++j) {
            qsizetype pile = tails.size();
            if (!tails.isEmpty() && targets[j] < tails.last())
                pile = qsizetype(std::lower_bound(tails.cbegin(), tails.cend(), targets[j]) - tails.cbegin());
            if (pile > 0)
                previous[j] = tailAt[pile - 1];
            if (pile == tails.size()) {
                tails.append(targets[j]);
                tailAt.append(j);
            } else {
                tails[pile] = targets[j];
                tailAt[pile] = j;
            }
        }
        for (qsizetype j = tailAt.isEmpty() ? -1 : tailAt.last(); j >= 0; j = previous[j])
            stays[size_t(j)] = true;
    }

    // The rows before i are final; then come the rows of the middle still in their first order
    // (from front on, less those gone), then the parked ones in the order they were parked.
    QHash<Key, qsizetype> origin;
    origin.reserve(m);
    for (qsizetype j = 0; j < m; ++j)
        origin.insert(m_rows.at(j).key(), j);
    std::vector<bool> gone(size_t(m), false);
    std::vector<qsizetype> parkedAs(size_t(m), -1);
    Marks goneMarks(m), pulledMarks(m);
    qsizetype front = 0, middle = m, parked = 0;
    const auto leave = [&](qsizetype j) {
        gone[size_t(j)] = true;
        goneMarks.mark(j);
        --middle;
    };
    for (qsizetype i = 0; i < next.size(); ++i) {
        const Row &row = next.at(i);
        const auto at = origin.constFind(row.key());
        if (at == origin.cend()) {
            insertAt(i, row);
            continue;
        }
        const qsizetype j = *at;
        if (parkedAs[size_t(j)] >= 0) {
            const qsizetype p = parkedAs[size_t(j)];
            moveTo(i + middle + p - pulledMarks.below(p), i);
            pulledMarks.mark(p);
            update(i, row);
            continue;
        }
        while (front < m && gone[size_t(front)])
            ++front;
        if (stays[size_t(j)]) {
            // Whatever stands before it moves later: park it at the end.
            for (; front != j; ++front) {
                if (gone[size_t(front)])
                    continue;
                moveTo(i, m_rows.size() - 1);
                leave(front);
                parkedAs[size_t(front)] = parked++;
            }
        }
        moveTo(i + (j - front) - (goneMarks.below(j) - goneMarks.below(front)), i);
        leave(j);
        update(i, row);
    }
}

} // namespace varnesk
