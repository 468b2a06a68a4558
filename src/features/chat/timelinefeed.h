#pragma once

#include "db/roomchanges.h"
#include "features/chat/bubblerows.h"
#include "features/chat/messagelistmodel.h"
#include "features/chat/timelinepace.h"
#include "models/group/state/roomstate.h"

#include <QHash>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

class AppDatabase;
class TimelineChangeWatch;
template <typename T>
class WatchStream;

// Keeps a MessageListModel in step with one room's timeline in the store, holding a window of
// it: the newest page at start, older pages as the view asks, then what the store reports as
// changed (rows added, changed, removed), never the whole room again. Rows are made on a worker
// thread from copies of store rows (no QML object or item is touched there); finished steps are
// folded together and applied on this thread at the pace TimelinePace sets. Every read is a page
// or the rows a write touched, one at a time, so the store's writes queue behind no whole-room
// read.
class TimelineFeed : public QObject
{
    Q_OBJECT

public:
    // What the rows bake in besides the store's rows.
    struct Look
    {
        bool dark = false;
        BubbleTexts texts;
        bool operator==(const Look &) const = default;
    };

    // A row held, as it was made.
    struct Held
    {
        RoomMessageState state;
        QString senderPeerId;
        TimelineKey order;
    };

    static constexpr int pageSize = 100;
    // While the view follows the newest row, a window longer than this lets its oldest rows go.
    static constexpr int followedRows = 3 * pageSize;

    TimelineFeed(std::shared_ptr<AppDatabase> db, QString roomId, QString localPeerId, MessageListModel *model,
                 Look look, QObject *parent = nullptr);
    ~TimelineFeed() override;

    void setLook(Look look);
    // Reads the page above the oldest row held; nothing when the start is held already.
    void loadOlder();
    void setFollowingEnd(bool following) { m_followingEnd = following; }
    // Tests read and apply as soon as they can.
    void setFrameInterval(int ms) { m_pace = TimelinePace(ms, ms, ms); }

    bool hasLoaded() const { return m_loaded; }
    bool atStart() const { return m_atStart; }
    // Reads of the store (pages and changes) and steps applied, for benchmarks.
    int reads() const { return m_reads; }
    int applied() const { return m_applied; }
    // The state each row held was made from.
    const RoomMessageState *state(const QString &messageId) const;

Q_SIGNALS:
    void loadedChanged();
    void atStartChanged();
    void failed(const QString &error);

private:
    struct Work;

    void queue(Work work);
    QCoro::Task<void> pump();
    void ready(TimelineStep step, bool first);
    void applyReady();
    void draw(qint64 now, bool coming);
    std::optional<qint64> oldestNumbered() const;
    void keepWindow(QList<RoomMessage> &incoming, QStringList &removed);
    // Work, a read or an unread write on its way; pumping: the pump is busy with more.
    bool moreComing(bool pumping) const;

    std::shared_ptr<AppDatabase> m_db;
    QString m_roomId;
    QString m_localPeerId;
    MessageListModel *m_model;
    Look m_look;
    std::unique_ptr<TimelineChangeWatch> m_changes;
    std::unique_ptr<WatchStream<QList<RoomMember>>> m_members;
    QHash<QString, QString> m_aliases;
    QHash<QString, Held> m_held;
    QList<Work> m_work;
    bool m_pumping = false;
    bool m_takingChange = false;
    bool m_flooding = false;
    bool m_membersKnown = false;
    bool m_olderQueued = false;
    TimelineStepFold m_ready;
    bool m_readyFirst = false;
    bool m_readyOlder = false;
    QTimer m_frame;
    QTimer m_readPace;
    TimelinePace m_pace;
    QElapsedTimer m_clock;
    bool m_loaded = false;
    bool m_atStart = false;
    bool m_followingEnd = true;
    int m_reads = 0;
    int m_applied = 0;
};

} // namespace varnesk
