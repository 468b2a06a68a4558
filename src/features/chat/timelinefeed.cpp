#include "features/chat/timelinefeed.h"

#include "db/appdatabase.h"
#include "db/timelinechangewatch.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "providers/roomstaterows.h"

#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

// One thread for every timeline: rows are made in the order they were asked for.
QThreadPool &rowPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

constexpr int frameMs = 16;
// Rows of a step made on this thread rather than on the worker.
constexpr qsizetype madeHere = 4;
constexpr int burstMs = 100;
// A flood is drawn at least a couple of times a second.
constexpr int longestBurstMs = 400;

} // namespace

struct TimelineFeed::Work
{
    enum class Kind { Page, Older, Change, Members, Look, Trim };

    Kind kind = Kind::Page;
    RoomTimelineChange change;
    QList<RoomMember> members;

    static Work of(Kind kind)
    {
        Work work;
        work.kind = kind;
        return work;
    }
};

namespace {

// What a worker makes rows from: store rows, or rows held already that take a new look or alias.
struct BuildInput
{
    QList<RoomMessage> messages;
    QList<RoomAttachment> attachments;
    QList<TimelineFeed::Held> redo;
    QHash<QString, QString> aliases;
    QString localPeerId;
    bool dark = false;
    BubbleTexts texts;
};

struct Built
{
    QList<TimelineFeed::Held> held;
    QList<BubbleRow> rows;
};

Built build(const BuildInput &in)
{
    Built out;
    QHash<QString, QList<RoomAttachmentState>> attachments;
    for (const RoomAttachment &row : in.attachments)
        attachments[row.messageId].append(roomAttachmentStateFromRow(row));
    out.held.reserve(in.messages.size() + in.redo.size());
    out.rows.reserve(in.messages.size() + in.redo.size());
    for (const RoomMessage &message : in.messages) {
        TimelineFeed::Held held{roomMessageStateFromRow(message, attachments.value(message.messageId), in.localPeerId,
                                             in.aliases.value(message.senderPeerId)),
                     message.senderPeerId,
                     {message.roomSeq, message.clientCreatedAt, message.sendState}};
        out.rows.append(bubbleRow(held.state, in.dark, in.texts, held.order));
        out.held.append(std::move(held));
    }
    for (TimelineFeed::Held held : in.redo) {
        held.state.senderAlias = in.aliases.value(held.senderPeerId);
        out.rows.append(bubbleRow(held.state, in.dark, in.texts, held.order));
        out.held.append(std::move(held));
    }
    return out;
}

} // namespace

TimelineFeed::TimelineFeed(std::shared_ptr<AppDatabase> db, QString roomId, QString localPeerId,
                           MessageListModel *model, Look look, QObject *parent)
    : QObject(parent)
    , m_db(std::move(db))
    , m_roomId(std::move(roomId))
    , m_localPeerId(std::move(localPeerId))
    , m_model(model)
    , m_look(std::move(look))
    , m_pace(frameMs, burstMs, longestBurstMs)
{
    m_clock.start();
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &TimelineFeed::applyReady);
    // Listening before the first page is read: a write after it is reported, one before it may
    // be reported again (rows are taken by id).
    m_changes = m_db->watchRoomTimelineChanges(m_roomId);
    // A read that found no write behind it leaves the stream open: the next write, a lone
    // change, is read at once. Writes that came while a read ran, or more than a few within a
    // frame, are a flood: it is read at most once a frame, then a couple of times a burst
    // interval, and once more as it ends, so the writes meanwhile are folded into the next read
    // and the store's worker keeps to the writes.
    m_readPace.setSingleShot(true);
    connect(&m_readPace, &QTimer::timeout, this, [this] {
        if (!m_changes->hasPending() || m_pace.reads(m_clock.elapsed(), m_changes->writesTaken()))
            m_changes->resume();
        else
            m_readPace.start(m_pace.frameMs());
    });
    connect(m_changes.get(), &WatchStreamBase::loaded, this, [this] {
        const qint64 now = m_clock.elapsed();
        m_pace.readDone(now, m_changes->writesTaken());
        m_flooding = m_pace.flooding(now, m_changes->writesTaken());
        if (m_changes->hasPending() || m_flooding) {
            m_changes->pause();
            m_readPace.start(m_pace.frameMs());
        }
        Work work = Work::of(Work::Kind::Change);
        work.change = *m_changes->value();
        if (work.change.reset || !work.change.added.isEmpty() || !work.change.changed.isEmpty()
            || !work.change.removed.isEmpty()) {
            // The stream counts as loading until this returns: its read is done all the same.
            m_takingChange = true;
            queue(std::move(work));
            m_takingChange = false;
        }
    });
    // A change that could not be read leaves rows behind: read the window again.
    connect(m_changes.get(), &WatchStreamBase::failed, this, [this](const QString &error) {
        log.warning(u"A change of room "_s + m_roomId + u" could not be read: "_s + error);
        queue(Work::of(Work::Kind::Page));
    });
    m_members = m_db->watchMembers(m_roomId);
    const auto members = [this] {
        Work work = Work::of(Work::Kind::Members);
        if (m_members->value())
            work.members = *m_members->value();
        // The first page waits for the names its rows show.
        if (!m_membersKnown) {
            m_membersKnown = true;
            m_work.prepend(std::move(work));
            queue(Work::of(Work::Kind::Page));
            return;
        }
        queue(std::move(work));
    };
    connect(m_members.get(), &WatchStreamBase::loaded, this, members);
    connect(m_members.get(), &WatchStreamBase::failed, this, [this, members](const QString &error) {
        log.warning(u"The members of room "_s + m_roomId + u" could not be read: "_s + error);
        if (!m_membersKnown)
            members();
    });
    m_changes->listen();
    m_members->listen();
}

TimelineFeed::~TimelineFeed() = default;

void TimelineFeed::setLook(Look look)
{
    if (look == m_look)
        return;
    m_look = std::move(look);
    queue(Work::of(Work::Kind::Look));
}

void TimelineFeed::loadOlder()
{
    if (m_atStart || m_olderQueued || !m_loaded)
        return;
    m_olderQueued = true;
    queue(Work::of(Work::Kind::Older));
}

const RoomMessageState *TimelineFeed::state(const QString &messageId) const
{
    const auto found = m_held.constFind(messageId);
    return found == m_held.constEnd() ? nullptr : &found->state;
}

void TimelineFeed::queue(Work work)
{
    m_work.append(std::move(work));
    if (m_pumping || !m_membersKnown)
        return;
    m_pumping = true;
    detached(pump(), log, u"Timeline of "_s + m_roomId);
}

std::optional<qint64> TimelineFeed::oldestNumbered() const
{
    std::optional<qint64> oldest;
    for (const Held &held : m_held)
        if (held.order.roomSeq >= 0 && (!oldest || held.order.roomSeq < *oldest))
            oldest = held.order.roomSeq;
    return oldest;
}

// What the trim after the step would leave, made before it: a burst longer than the window, while
// following, is neither made nor drawn only to be let go. Only where every row is committed and
// numbered, so that the numbers alone give the order; failed and unsent rows take their places by
// time, and go the long way.
void TimelineFeed::keepWindow(QList<RoomMessage> &incoming, QStringList &removed)
{
    // The common step, a few rows into a window that has room for them, needs no look.
    if (incoming.size() + m_held.size() <= followedRows)
        return;
    const auto numbered = [](const TimelineKey &key) {
        return key.roomSeq >= 0 && key.sendState == MessageSendState::Committed;
    };
    QSet<QString> incomingIds;
    QList<qint64> seqs;
    seqs.reserve(incoming.size() + m_held.size());
    for (const RoomMessage &message : std::as_const(incoming)) {
        if (!numbered({message.roomSeq, message.clientCreatedAt, message.sendState}))
            return;
        incomingIds.insert(message.messageId);
        seqs.append(message.roomSeq);
    }
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        if (!numbered(it->order))
            return;
        if (!incomingIds.contains(it.key()))
            seqs.append(it->order.roomSeq);
    }
    if (seqs.size() <= followedRows)
        return;
    constexpr int kept = 2 * pageSize;
    std::nth_element(seqs.begin(), seqs.begin() + (kept - 1), seqs.end(), std::greater<>());
    const qint64 oldestKept = seqs[kept - 1];
    incoming.removeIf([&](const RoomMessage &message) { return message.roomSeq < oldestKept; });
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->order.roomSeq < oldestKept) {
            removed.append(it.key());
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    if (m_atStart) {
        m_atStart = false;
        Q_EMIT atStartChanged();
    }
}

QCoro::Task<void> TimelineFeed::pump()
{
    QPointer self(this);
    const std::shared_ptr<AppDatabase> db = m_db;
    while (self && !m_work.isEmpty()) {
        Work work = m_work.takeFirst();
        BuildInput input;
        TimelineStep step;
        bool first = false;
        bool older = false;
        try {
            switch (work.kind) {
            case Work::Kind::Page:
            case Work::Kind::Older: {
                std::optional<qint64> before;
                if (work.kind == Work::Kind::Older) {
                    // One page above at a time: the next is asked for once this one is shown.
                    older = true;
                    before = oldestNumbered();
                    if (m_atStart || !before) {
                        m_olderQueued = false;
                        continue;
                    }
                }
                auto reading = db->getTimelinePage(m_roomId, before, pageSize);
                RoomTimelinePage page = co_await std::move(reading);
                if (!self)
                    co_return;
                ++m_reads;
                if (work.kind == Work::Kind::Page) {
                    step.clear = true;
                    first = true;
                    m_held.clear();
                }
                if (page.atStart != m_atStart) {
                    m_atStart = page.atStart;
                    Q_EMIT atStartChanged();
                }
                input.messages = std::move(page.messages);
                input.attachments = std::move(page.attachments);
                break;
            }
            case Work::Kind::Change: {
                if (work.change.reset) {
                    m_work.prepend(Work::of(Work::Kind::Page));
                    continue;
                }
                ++m_reads;
                // Rows older than the window stay unread until the view reaches them.
                const std::optional<qint64> floor = m_atStart ? std::nullopt : oldestNumbered();
                for (QList<RoomMessage> *rows : {&work.change.added, &work.change.changed})
                    for (RoomMessage &message : *rows)
                        if (!floor || message.roomSeq < 0 || message.roomSeq >= *floor
                            || m_held.contains(message.messageId))
                            input.messages.append(std::move(message));
                input.attachments = std::move(work.change.attachments);
                for (const QString &id : std::as_const(work.change.removed))
                    m_held.remove(id);
                step.removed = std::move(work.change.removed);
                if (m_followingEnd)
                    keepWindow(input.messages, step.removed);
                break;
            }
            case Work::Kind::Members: {
                QHash<QString, QString> aliases;
                for (const RoomMember &member : std::as_const(work.members))
                    aliases.insert(member.peerId, member.alias);
                if (aliases == m_aliases)
                    continue;
                m_aliases = std::move(aliases);
                for (const Held &held : std::as_const(m_held))
                    if (held.state.senderAlias != m_aliases.value(held.senderPeerId))
                        input.redo.append(held);
                break;
            }
            case Work::Kind::Look:
                for (const Held &held : std::as_const(m_held))
                    input.redo.append(held);
                break;
            case Work::Kind::Trim: {
                const QList<BubbleRow> &rows = m_model->rows();
                const int drop = int(rows.size()) - 2 * pageSize;
                if (!m_followingEnd || drop <= 0)
                    continue;
                for (int i = 0; i < drop; ++i) {
                    m_held.remove(rows[i].messageId);
                    step.removed.append(rows[i].messageId);
                }
                if (m_atStart) {
                    m_atStart = false;
                    Q_EMIT atStartChanged();
                }
                break;
            }
            }
        } catch (...) {
            if (!self)
                co_return;
            if (older)
                m_olderQueued = false;
            Q_EMIT failed(errorText(std::current_exception()));
            continue;
        }
        if (!input.messages.isEmpty() || !input.redo.isEmpty()) {
            input.aliases = m_aliases;
            input.localPeerId = m_localPeerId;
            input.dark = m_look.dark;
            input.texts = m_look.texts;
            Built built;
            // A few rows are made here: the hand-over to the worker and back would cost more than
            // making them, and a lone change waits for neither.
            if (input.messages.size() + input.redo.size() <= madeHere) {
                built = build(input);
            } else {
                QFuture<Built> building =
                    QtConcurrent::run(&rowPool(), [input = std::move(input)] { return build(input); });
                built = co_await building;
                if (!self)
                    co_return;
            }
            for (Held &held : built.held) {
                const QString id = held.state.messageId;
                m_held.insert(id, std::move(held));
            }
            step.rows = std::move(built.rows);
        }
        m_readyOlder = m_readyOlder || older;
        if (!step.isEmpty() || first || older)
            ready(std::move(step), first);
    }
    if (self)
        m_pumping = false;
}

void TimelineFeed::ready(TimelineStep step, bool first)
{
    const qint64 now = m_clock.elapsed();
    if (m_ready.isEmpty() && !m_readyFirst)
        m_pace.stepReady(now);
    m_ready.add(std::move(step));
    m_readyFirst = m_readyFirst || first;
    // A step with nothing behind it (no write unread, no read or work on its way, no flood) is
    // drawn at once, in the window's next frame. Only while more is coming does it wait for the frame,
    // and there for the flood's pace. A page above waits for the frame too: the view keeps its
    // place over it there, before it may ask for the next one.
    if (!moreComing(false) && !m_flooding && !m_readyOlder) {
        m_frame.stop();
        draw(now, false);
        return;
    }
    if (!m_frame.isActive())
        m_frame.start(m_pace.frameMs());
}

bool TimelineFeed::moreComing(bool pumping) const
{
    return pumping || !m_work.isEmpty() || m_changes->hasPending() || (m_changes->isLoading() && !m_takingChange);
}

void TimelineFeed::applyReady()
{
    // While writes keep coming, what is ready waits for them a little: a burst is drawn a few
    // times a second, so drawing the list does not take the GUI thread from the work that brings
    // the burst in.
    const qint64 now = m_clock.elapsed();
    const bool coming = moreComing(m_pumping);
    if (m_loaded && m_pace.holds(now, coming)) {
        m_frame.start(m_pace.frameMs());
        return;
    }
    draw(now, coming);
}

void TimelineFeed::draw(qint64 now, bool coming)
{
    if (m_loaded)
        m_pace.applied(now, coming);
    TimelineStep step = m_ready.take();
    const bool first = std::exchange(m_readyFirst, false);
    if (!step.isEmpty()) {
        m_model->apply(std::move(step));
        ++m_applied;
    }
    if (std::exchange(m_readyOlder, false))
        m_olderQueued = false;
    if (first && !m_loaded) {
        m_loaded = true;
        Q_EMIT loadedChanged();
    }
    if (m_followingEnd && m_model->count() > followedRows
        && std::none_of(m_work.cbegin(), m_work.cend(), [](const Work &w) { return w.kind == Work::Kind::Trim; }))
        queue(Work::of(Work::Kind::Trim));
}

} // namespace varnesk
