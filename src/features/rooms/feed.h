#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>

namespace varnesk {

// What changed in a feed: with whole, every row in order; otherwise the rows that are new or
// changed, and the keys of those that left.
template<typename Row>
struct FeedStep
{
    bool whole = false;
    QList<Row> rows;
    QStringList gone;
};

// The loading and error state of a feed, and its signals.
class FeedBase : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Until the first rows.
    bool loading() const { return m_loading; }
    // The last failure; the rows stay as they were.
    std::exception_ptr error() const { return m_error; }

    void setFailed(std::exception_ptr error)
    {
        m_error = std::move(error);
        Q_EMIT statusChanged();
    }

Q_SIGNALS:
    // One step, readable through step() while this signal runs.
    void stepped();
    void statusChanged();

protected:
    bool m_loading = true;
    std::exception_ptr m_error;
};

// A live list that reports what changed instead of the whole list: the room views follow it
// step by step. It keeps the current rows by key, for views that start after it. A Row MUST
// have feedKey(row) and feedBefore(a, b) beside it, found by argument-dependent lookup.
template<typename Row>
class Feed : public FeedBase
{
public:
    using Step = FeedStep<Row>;

    using FeedBase::FeedBase;

    const Step &step() const { return m_step; }
    const Row *find(const QString &key) const
    {
        const auto it = m_rows.constFind(key);
        return it == m_rows.cend() ? nullptr : &*it;
    }
    // Every row in the feed's order.
    QList<Row> rows() const
    {
        QList<Row> list = m_rows.values();
        std::sort(list.begin(), list.end(), [](const Row &a, const Row &b) { return feedBefore(a, b); });
        return list;
    }

    void publish(Step step)
    {
        if (step.whole)
            m_rows.clear();
        for (const QString &key : std::as_const(step.gone))
            m_rows.remove(key);
        for (const Row &row : std::as_const(step.rows))
            m_rows.insert(feedKey(row), row);
        const bool statusMoved = m_loading || m_error;
        m_loading = false;
        m_error = nullptr;
        m_step = std::move(step);
        if (statusMoved)
            Q_EMIT statusChanged();
        Q_EMIT stepped();
    }

private:
    QHash<QString, Row> m_rows;
    Step m_step;
};

// Follows a feed's signals through a fresh context of owner's (the previous one, and with it
// the previous feed's connections, is deleted).
void connectFeed(QObject *owner, QObject *&context, const FeedBase *feed, std::function<void()> onStep,
                 std::function<void()> onStatus);

} // namespace varnesk
