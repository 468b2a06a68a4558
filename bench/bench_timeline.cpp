// The chat pane's timeline over a real room store, offscreen with the software renderer, in a room
// of 10,000 and one of 100,000 messages (a tenth of them over six lines). In each run, one process:
//  - opening the room until its newest bubble is drawn;
//  - one more message written to the store until it is drawn (goal: at most 8 ms, the median,
//    in either room, and the large room within 1.5x of the small one), and the bubbles alive
//    (goal: under 60);
//  - a catch-up of 10,000 messages written as the member service writes them (batches of 250,
//    one transaction each) with the room on screen, until the last one is drawn, against a raw
//    insert of the same rows into a store of the same schema in one transaction (the median of
//    three; goal: within 10x), with the longest stall of the GUI thread (a 4 ms timer's worst
//    lateness; goal: under 50 ms), the longest gap between frames, and the store reads the
//    timeline made.
//  - the owner's commits, one after another, with its own room of 15,000 on screen against the
//    pane on another room (goal: at least 0.9 of that rate); 11 rounds on each side, taken in
//    pairs one after the other, and the ratio of the rates a quarter of each side's rounds reach
//    (see ownerRates); the store's side of a post, without the HTTP route.
// Usage: bench_timeline [small, default 10000] [large, default 100000] [catch-up, default 10000]
//   [owner's room, default 15000] [owner's posts a round, default 1500]
#include "db/appdatabase.h"
#include "db/roomschema.h"
#include "db/sqliteconnection.h"
#include "db/sqlitedatabase.h"
#include "features/chat/chatinputs.h"
#include "features/chat/roomchatviewmodel.h"
#include "features/shell/shellmodule.h"
#include "framework/provider/providercontainer.h"
#include "support/awaitresult.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;

namespace {

constexpr double appendGoalMs = 8;
constexpr double appendRatioGoal = 1.5;
constexpr double catchUpRatioGoal = 10;
constexpr double stallGoalMs = 50;
constexpr int delegateGoal = 60;
constexpr double rateGoal = 0.9;
constexpr qsizetype batch = 250;
// Rounds of the owner's posts on each side.
constexpr int ownerRounds = 11;

const QString roomId = u"room1"_s;
const QString otherRoomId = u"room2"_s;
const QString me = u"me"_s;
const QString peer = u"peer"_s;

QString bodyOf(qint64 seq)
{
    if (seq % 10 == 0) {
        QStringList lines;
        for (int l = 0; l < 9; ++l)
            lines.append(u"line "_s + QString::number(l) + u" of a long message, see www.example.com"_s);
        return lines.join(u'\n');
    }
    return u"Message number "_s + QString::number(seq);
}

QString senderOf(qint64 seq) { return seq % 3 == 0 ? me : peer; }
QString idOf(qint64 seq) { return u"m"_s + QString::number(seq); }

QList<CommittedMessageWrite> writes(qint64 from, qint64 to)
{
    QList<CommittedMessageWrite> out;
    for (qint64 seq = from; seq <= to; ++seq) {
        CommittedMessageWrite write;
        write.message = RoomMessagesCompanion::insert(roomId, idOf(seq), seq, senderOf(seq), 1'700'000'000'000 + seq * 1000);
        write.message.body = bodyOf(seq);
        write.cursor = RoomCursorsCompanion::insert(roomId, peer);
        write.cursor.ownerEpoch = 1;
        write.cursor.lastRoomSeq = seq;
        out.append(write);
    }
    return out;
}

QCoro::Task<void> apply(AppDatabase &db, qint64 from, qint64 to, qsizetype per)
{
    for (qint64 first = from; first <= to; first += per)
        co_await db.applyCommittedMessages(roomId, writes(first, std::min(to, first + per - 1)));
}

// The same rows straight into a fresh store of the same schema, in one transaction.
double rawInsertMs(const QString &folder, qint64 from, qint64 to)
{
    QDir().mkpath(folder);
    auto c = SqliteConnection::open(QDir(folder).filePath(AppDatabase::fileName));
    c->transaction([&] { roomschema::create(*c); });
    QElapsedTimer timer;
    timer.start();
    c->transaction([&] {
        for (qint64 seq = from; seq <= to; ++seq)
            c->execute("INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, client_created_at, "
                       "kind, body, send_state) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       {roomId, idOf(seq), seq, senderOf(seq), 1'700'000'000'000 + seq * 1000, u"text"_s, bodyOf(seq),
                        u"committed"_s});
        c->execute("INSERT OR REPLACE INTO room_cursors (room_id, owner_peer_id, owner_epoch, last_room_seq) "
                   "VALUES (?, ?, 1, ?)",
                   {roomId, peer, to});
    });
    return double(timer.nsecsElapsed()) / 1e6;
}

// The list's delegates, pooled ones included, are the children of its content item.
QList<QQuickItem *> bubbles(QQuickItem *timeline)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : timeline->property("contentItem").value<QQuickItem *>()->childItems())
        if (child->objectName().startsWith(u"bubble_"_s))
            found.append(child);
    return found;
}

bool shown(QQuickItem *timeline, const QString &messageId)
{
    for (QQuickItem *bubble : bubbles(timeline))
        if (bubble->objectName() == u"bubble_"_s + messageId && bubble->isVisible())
            return true;
    return false;
}

// Where the time of one change went, from its start until a frame showed the bubble.
struct Stages
{
    double changeMs = 0; // the model update the call made
    double waitMs = 0;   // from then until the frame that showed it began, less the frames before
    double polishMs = 0; // laying out the list, delegates made, over every frame drawn
    double renderMs = 0; // synchronising and drawing
    int frames = 0;
    double totalMs = 0;
    bool shown = false;
};

// Runs change, then the event loop until a frame has been swapped with the bubble shown.
Stages drawn(QQuickWindow &window, QQuickItem *timeline, const QString &messageId, const std::function<void()> &change,
             int timeoutMs = 30000)
{
    Stages stages;
    QElapsedTimer clock;
    qint64 frameStart = -1, polishEnd = -1;
    const auto ms = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    double framesMs = 0;
    const auto animating = QObject::connect(&window, &QQuickWindow::afterAnimating, [&] {
        frameStart = clock.nsecsElapsed();
    });
    const auto synchronizing = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, [&] {
        polishEnd = clock.nsecsElapsed();
        if (frameStart >= 0)
            stages.polishMs += double(polishEnd - frameStart) / 1e6;
    });
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (polishEnd >= 0)
            stages.renderMs += double(now - polishEnd) / 1e6;
        if (frameStart >= 0)
            framesMs += double(now - frameStart) / 1e6;
        ++stages.frames;
        stages.shown = shown(timeline, messageId);
        frameStart = polishEnd = -1;
    });
    clock.start();
    change();
    stages.changeMs = ms();
    while (!stages.shown && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    stages.totalMs = ms();
    stages.waitMs = stages.totalMs - stages.changeMs - framesMs;
    QObject::disconnect(animating);
    QObject::disconnect(synchronizing);
    QObject::disconnect(swapped);
    return stages;
}

struct Figures
{
    double openMs = 0;
    double appendMedianMs = 0;
    // Medians of the stages of the same appends.
    double appendChangeMs = 0;
    double appendWaitMs = 0;
    double appendPolishMs = 0;
    double appendRenderMs = 0;
    bool followed = false;
    int alive = 0;
    double catchUpMs = 0;
    double rawMs = 0;
    double stallMs = 0;
    double frameGapMs = 0;
    int reads = 0;
    int applied = 0;
};

// The pane of one room over a store seeded with count messages.
// A store in its own folder holding the room with count messages, and another room.
std::shared_ptr<AppDatabase> seededStore(const QTemporaryDir &home, qint64 count)
{
    auto db = std::make_shared<AppDatabase>(home.filePath(u"store"_s));
    awaitResult(db->upsertRoom(RoomsCompanion::insert(roomId, peer, 1, LocalRole::Member)));
    awaitResult(db->upsertRoom(RoomsCompanion::insert(otherRoomId, peer, 2, LocalRole::Member)));
    auto owner = RoomMembersCompanion::insert(roomId, peer, MemberRole::Owner, 1);
    owner.alias = u"Kitchen laptop"_s;
    awaitResult(db->upsertMember(owner));
    awaitResult(apply(*db, 1, count, 10'000));
    return db;
}

// The chat pane over the store, in an exposed window, showing no room yet.
struct Screen
{
    explicit Screen(const std::shared_ptr<AppDatabase> &db)
        : scope({chatTimelineInput(roomId).overrideWithValue(ChatTimelineSource{db, me, std::nullopt}),
                 chatTimelineInput(otherRoomId).overrideWithValue(ChatTimelineSource{db, me, std::nullopt}),
                 chatRoomInput(roomId).overrideWithValue(ChatRoomInput{}),
                 chatRoomInput(otherRoomId).overrideWithValue(ChatRoomInput{})})
    {
        registerShellModule(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Varnesk.Chat\nRoomChatView { }\n", QUrl(u"qrc:/bench/Timeline.qml"_s));
        pane.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!pane) {
            std::printf("the pane did not load: %s\n", qPrintable(component.errorString()));
            return;
        }
        chat = pane->property("chat").value<RoomChatViewModel *>();
        chat->setScope(&scope);
        window.resize(900, 700);
        pane->setParentItem(window.contentItem());
        pane->setSize(QSizeF(900, 700));
        window.show();
        QElapsedTimer waiting;
        waiting.start();
        while (!window.isExposed() && waiting.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        timeline = pane->findChild<QQuickItem *>(u"timeline"_s);
        if (!timeline)
            std::printf("the pane has no timeline\n");
    }
    bool ready() const { return timeline && window.isExposed(); }

    ProviderContainer scope;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> pane;
    RoomChatViewModel *chat = nullptr;
    QQuickItem *timeline = nullptr;
};

// The owner's commits, one after another as its route awaits each, per second over posts.
double commitRate(AppDatabase &db, qint64 from, int posts)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 seq = from; seq < from + posts; ++seq) {
        RoomMessagesCompanion row = RoomMessagesCompanion::insert(roomId, idOf(seq), seq, peer, 1'700'000'000'000 + seq * 1000);
        row.body = bodyOf(seq);
        row.sendState = MessageSendState::Committed;
        awaitResult(db.commitNumberedMessage(row));
    }
    return posts / (double(clock.nsecsElapsed()) / 1e9);
}

// Copies the store's write-ahead log into the file and empties it, so that each measured run of
// commits starts from the same log: a run would otherwise pay the checkpoint of the pages the
// run before it (or the seeding) left, once or twice by chance.
void emptyLog(const QTemporaryDir &home)
{
    auto c = SqliteConnection::open(QDir(home.filePath(u"store"_s)).filePath(AppDatabase::fileName));
    c->queryInteger("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Runs the event loop until no frame was drawn for a while: what an open or a switch of rooms
// leaves to draw is not charged to the posts after it.
void settle(QQuickWindow &window)
{
    QElapsedTimer sinceFrame;
    QElapsedTimer total;
    sinceFrame.start();
    total.start();
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, [&sinceFrame] { sinceFrame.start(); });
    while (sinceFrame.elapsed() < 100 && total.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(swapped);
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

double median(std::vector<double> values)
{
    return quantile(std::move(values), 0.5);
}

// Posts per second the owner's store takes with its own room on screen, and with the pane on
// another room (the medians of the rounds on each side), the ratio of the rates that a quarter of
// each side's rounds reach, and the frames drawn meanwhile. Every commit is two hand-overs
// between threads, each waiting for a core: on a loaded machine rounds of 300 posts (some 65 ms)
// of the same side differed up to fourfold, one after the other, and the median of the pairs'
// ratios moved by a tenth from run to run. Rounds of 1,500 posts average that waiting out, and
// the waiting only ever slows a round, so each side's fast rounds are the ones the machine let
// alone most.
bool ownerRates(qint64 count, int posts, double &onScreen, double &elsewhere, double &ratio, int &framesOnScreen,
                int &framesElsewhere)
{
    QTemporaryDir home;
    auto db = seededStore(home, count);
    Screen screen(db);
    if (!screen.ready())
        return false;
    int frames = 0;
    QObject::connect(&screen.window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    std::vector<double> on;
    std::vector<double> off;
    framesOnScreen = framesElsewhere = 0;
    qint64 next = count + 1;
    // One round's commits, once the pane has settled.
    const auto measure = [&](std::vector<double> &rates, int &framesSum) {
        settle(screen.window);
        emptyLog(home);
        frames = 0;
        rates.push_back(commitRate(*db, next, posts));
        framesSum += frames;
        next += posts;
    };
    const auto roundOnScreen = [&] {
        screen.chat->setRoomId(roomId);
        if (!drawn(screen.window, screen.timeline, idOf(next - 1), [] {}).shown)
            return false;
        measure(on, framesOnScreen);
        return true;
    };
    const auto roundElsewhere = [&] {
        screen.chat->setRoomId(otherRoomId);
        QElapsedTimer settling;
        settling.start();
        while ((!screen.chat->feed() || !screen.chat->feed()->hasLoaded()) && settling.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        measure(off, framesElsewhere);
    };
    for (int round = 0; round < ownerRounds; ++round) {
        // Each goes first in every other round.
        if (round % 2 == 0) {
            if (!roundOnScreen())
                return false;
            roundElsewhere();
        } else {
            roundElsewhere();
            if (!roundOnScreen())
                return false;
        }
    }
    onScreen = median(on);
    elsewhere = median(off);
    std::vector<double> ratios;
    for (size_t i = 0; i < on.size() && i < off.size(); ++i)
        ratios.push_back(on[i] / off[i]);
    ratio = quantile(on, 0.75) / std::max(1.0, quantile(off, 0.75));
    std::printf("%-46s %10.2f\n", "on screen / elsewhere, median of pairs", median(ratios));
    const auto list = [](const char *what, const std::vector<double> &rates) {
        std::printf("%-46s", what);
        for (double rate : rates)
            std::printf(" %7.0f", rate);
        std::printf(" /s\n");
    };
    list("owner commits by round, own room on screen", on);
    list("owner commits by round, pane elsewhere", off);
    screen.pane.reset();
    awaitResult(db->close());
    return true;
}

bool run(qint64 count, int appends, qint64 catchUp, Figures &f)
{
    QTemporaryDir home;
    auto db = seededStore(home, count);
    Screen screen(db);
    if (!screen.ready())
        return false;
    QQuickWindow &window = screen.window;
    QQuickItem *timeline = screen.timeline;
    RoomChatViewModel *chat = screen.chat;
    std::unique_ptr<QQuickItem> &pane = screen.pane;

    const Stages open = drawn(window, timeline, idOf(count), [&] { chat->setRoomId(roomId); });
    if (!open.shown) {
        std::printf("the newest bubble was never drawn\n");
        return false;
    }
    f.openMs = open.totalMs;

    std::vector<double> appendMs;
    std::vector<double> changeMs, waitMs, polishMs, renderMs;
    for (int i = 1; i <= appends; ++i) {
        const qint64 seq = count + i;
        QCoro::Task<void> writing;
        const Stages stages = drawn(window, timeline, idOf(seq), [&] { writing = apply(*db, seq, seq, 1); });
        if (!stages.shown) {
            std::printf("appended message %d was never drawn (the list did not follow its end)\n", i);
            break;
        }
        appendMs.push_back(stages.totalMs);
        changeMs.push_back(stages.changeMs);
        waitMs.push_back(stages.waitMs);
        polishMs.push_back(stages.polishMs);
        renderMs.push_back(stages.renderMs);
    }
    f.appendChangeMs = median(changeMs);
    f.appendWaitMs = median(waitMs);
    f.appendPolishMs = median(polishMs);
    f.appendRenderMs = median(renderMs);
    f.followed = int(appendMs.size()) == appends;
    f.appendMedianMs = appendMs.empty() ? -1 : median(appendMs);
    f.alive = int(bubbles(timeline).size());

    // The catch-up, with the GUI thread's stalls and the frames watched.
    const qint64 from = count + appends + 1;
    const qint64 to = from + catchUp - 1;
    const int readsBefore = chat->feed()->reads();
    const int appliedBefore = chat->feed()->applied();
    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 lastFrame = -1;
    double stall = 0;
    double gap = 0;
    QTimer ticks;
    ticks.setInterval(4);
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            stall = std::max(stall, double(now - lastTick) / 1e6 - 4);
        lastTick = now;
    });
    const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0)
            gap = std::max(gap, double(now - lastFrame) / 1e6);
        lastFrame = now;
    });
    clock.start();
    ticks.start();
    QCoro::Task<void> catching = apply(*db, from, to, batch);
    while (!(catching.isReady() && chat->messages()->rowOf(idOf(to)) >= 0) && clock.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // A frame asked for: the last step may have been drawn already, with none to come after it.
    const Stages last = drawn(window, timeline, idOf(to), [&window] { window.update(); });
    f.catchUpMs = double(clock.nsecsElapsed()) / 1e6;
    ticks.stop();
    QObject::disconnect(swapped);
    if (!last.shown)
        std::printf("the caught-up message was never drawn\n");
    f.stallMs = stall;
    f.frameGapMs = gap;
    f.reads = chat->feed()->reads() - readsBefore;
    f.applied = chat->feed()->applied() - appliedBefore;
    // The median of three, each into a fresh store: one insert of some 50 ms on a loaded
    // machine came out anywhere from 44 to 367 ms.
    std::vector<double> raw;
    for (int i = 0; i < 3; ++i)
        raw.push_back(rawInsertMs(home.filePath(u"raw"_s + QString::number(i)), from, to));
    f.rawMs = median(raw);
    pane.reset();
    awaitResult(db->close());
    return last.shown;
}

int bench(qint64 small, qint64 large, qint64 catchUp, int appends, qint64 ownerRoom, int posts)
{
    selectSqliteBinding();
    Figures a;
    Figures b;
    if (!run(small, appends, catchUp, a) || !run(large, appends, catchUp, b))
        return 1;
    const auto row = [](const char *what, double x, double y, const char *unit) {
        std::printf("%-46s %10.1f %s %10.1f %s\n", what, x, unit, y, unit);
    };
    std::printf("%-46s %13lld %13lld\n", "messages in the room", static_cast<long long>(small),
                static_cast<long long>(large));
    row("open until the newest bubble is drawn", a.openMs, b.openMs, "ms");
    row("one more message until drawn (median)", a.appendMedianMs, b.appendMedianMs, "ms");
    row("  of it: the write's call", a.appendChangeMs, b.appendChangeMs, "ms");
    row("  waiting (store, feed, the window's frame)", a.appendWaitMs, b.appendWaitMs, "ms");
    row("  laying out the list", a.appendPolishMs, b.appendPolishMs, "ms");
    row("  drawing", a.appendRenderMs, b.appendRenderMs, "ms");
    std::printf("%-46s %13d %13d\n", "bubbles alive", a.alive, b.alive);
    row("catch-up with the room on screen", a.catchUpMs, b.catchUpMs, "ms");
    row("same rows, raw insert in one transaction", a.rawMs, b.rawMs, "ms");
    row("longest GUI-thread stall during catch-up", a.stallMs, b.stallMs, "ms");
    row("longest gap between frames during catch-up", a.frameGapMs, b.frameGapMs, "ms");
    std::printf("%-46s %13d %13d\n", "timeline store reads during catch-up", a.reads, b.reads);
    std::printf("%-46s %13d %13d\n", "timeline steps applied during catch-up", a.applied, b.applied);
    double onScreen = 0;
    double elsewhere = 0;
    double rateRatio = 0;
    int framesOnScreen = 0;
    int framesElsewhere = 0;
    const bool rated = ownerRates(ownerRoom, posts, onScreen, elsewhere, rateRatio, framesOnScreen, framesElsewhere);
    // Every round's posts stay in the room, which the later rounds of both sides post to.
    std::printf("%-46s %10.1f /s (own room of %lld to %lld on screen)\n", "owner commits (median)", onScreen,
                static_cast<long long>(ownerRoom), static_cast<long long>(ownerRoom + 2LL * ownerRounds * posts));
    std::printf("%-46s %10.1f /s (pane on another room)\n", "owner commits (median)", elsewhere);
    std::printf("%-46s %13d %13d (on screen, elsewhere)\n", "frames drawn during the owner's commits",
                framesOnScreen, framesElsewhere);
    std::printf("%-46s %10.2f\n", "on screen / elsewhere, medians", elsewhere > 0 ? onScreen / elsewhere : 0);
    std::printf("%-46s %10.2f (goal >= %.1f)\n", "on screen / elsewhere, upper quartiles", rateRatio, rateGoal);
    const double appendRatio = a.appendMedianMs > 0 ? b.appendMedianMs / a.appendMedianMs : 0;
    const double ratioA = a.rawMs > 0 ? a.catchUpMs / a.rawMs : 0;
    const double ratioB = b.rawMs > 0 ? b.catchUpMs / b.rawMs : 0;
    const bool ok = a.followed && b.followed && std::max(a.appendMedianMs, b.appendMedianMs) <= appendGoalMs
        && appendRatio <= appendRatioGoal && ratioA <= catchUpRatioGoal
        && ratioB <= catchUpRatioGoal && std::max(a.stallMs, b.stallMs) <= stallGoalMs
        && std::max(a.alive, b.alive) < delegateGoal && rated && rateRatio >= rateGoal;
    std::printf("%-46s %10.1f ms (goal <= %.0f ms)\n", "one more message, the slower median",
                std::max(a.appendMedianMs, b.appendMedianMs), appendGoalMs);
    std::printf("%-46s %10.2fx (goal <= %.1fx)\n", "one more message, large / small", appendRatio, appendRatioGoal);
    std::printf("%-46s %10.2fx %10.2fx (goal <= %.0fx)\n", "catch-up / raw insert", ratioA, ratioB, catchUpRatioGoal);
    std::printf("%s\n", ok ? "all goals met" : "MISSED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const auto arg = [&](int i, qint64 fallback) {
        return argc > i ? std::max<qint64>(1, QString::fromLocal8Bit(argv[i]).toLongLong()) : fallback;
    };
    return bench(arg(1, 10'000), arg(2, 100'000), arg(3, 10'000), 20, arg(4, 15'000), int(arg(5, 1500)));
}
