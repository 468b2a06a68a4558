// The chat pane's timeline over 10,000 stored messages (a tenth of them over six lines),
// offscreen with the software renderer. Goals: selecting the room until its newest bubble is
// drawn within 200 ms; a new list with one more message until it is drawn within 8 ms; at most
// 60 bubbles alive.
// Usage: bench_timeline [messages, default 10000] [appends, default 20]
#include "features/chat/roomchatviewmodel.h"
#include "features/shell/shellmodule.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <functional>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr qint64 selectGoalMs = 200;
constexpr double appendGoalMs = 8;
constexpr int delegateGoal = 60;

RoomMessageState message(int i)
{
    RoomMessageState m;
    m.messageId = u"m"_s + QString::number(i);
    m.isMine = i % 3 == 0;
    m.senderAlias = m.isMine ? QString() : u"Kitchen laptop"_s;
    m.clientCreatedAt = 1700000000000 + qint64(i) * 1000;
    if (i % 10 == 0) {
        QStringList lines;
        for (int l = 0; l < 9; ++l)
            lines.append(u"line "_s + QString::number(l) + u" of a long message, see www.example.com"_s);
        m.body = lines.join(u'\n');
    } else {
        m.body = u"Message number "_s + QString::number(i);
    }
    return m;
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

void printStages(const char *what, const Stages &s)
{
    std::printf("  %-26s change %7.2f  wait %7.2f  polish %7.2f  render %7.2f  frames %d  total %7.2f ms\n", what,
                s.changeMs, s.waitMs, s.polishMs, s.renderMs, s.frames, s.totalMs);
}

int bench(int count, int appends)
{
    QQmlEngine engine;
    registerShellModule(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Varnesk.Shell\nRoomChatView { }\n", QUrl(u"qrc:/bench/Timeline.qml"_s));
    std::unique_ptr<QQuickItem> pane(qobject_cast<QQuickItem *>(component.create()));
    if (!pane) {
        std::printf("the pane did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *chat = pane->property("chat").value<RoomChatViewModel *>();
    QQuickWindow window;
    window.resize(900, 700);
    pane->setParentItem(window.contentItem());
    pane->setSize(QSizeF(900, 700));
    window.show();
    QElapsedTimer waiting;
    waiting.start();
    while (!window.isExposed() && waiting.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    auto *timeline = pane->findChild<QQuickItem *>(u"timeline"_s);
    if (!timeline) {
        std::printf("the pane has no timeline\n");
        return 1;
    }

    QList<RoomMessageState> list;
    list.reserve(count + appends);
    for (int i = 0; i < count; ++i)
        list.append(message(i));

    const Stages select = drawn(window, timeline, list.last().messageId, [&] {
        chat->setRoomId(u"room1"_s);
        chat->applyMessages(AsyncValue<QList<RoomMessageState>>::data(list));
    });
    if (!select.shown) {
        std::printf("the newest bubble was never drawn\n");
        return 1;
    }
    const qint64 selectMs = qint64(select.totalMs);

    std::vector<double> appendMs;
    std::vector<Stages> appendStages;
    for (int i = 0; i < appends; ++i) {
        list.append(message(count + i));
        const Stages stages = drawn(window, timeline, list.last().messageId, [&] {
            chat->applyMessages(AsyncValue<QList<RoomMessageState>>::data(list));
        });
        if (!stages.shown) {
            std::printf("appended message %d was never drawn (the list did not follow its end)\n", i + 1);
            break;
        }
        appendMs.push_back(stages.totalMs);
        appendStages.push_back(stages);
    }
    std::printf("stages\n");
    printStages("select", select);
    if (!appendStages.empty()) {
        std::vector<Stages> byTotal = appendStages;
        std::sort(byTotal.begin(), byTotal.end(), [](const Stages &a, const Stages &b) { return a.totalMs < b.totalMs; });
        printStages("one more (median)", byTotal[byTotal.size() / 2]);
    }
    std::sort(appendMs.begin(), appendMs.end());
    const bool followed = int(appendMs.size()) == appends;
    const double median = appendMs.empty() ? -1 : appendMs[appendMs.size() / 2];
    const int alive = int(bubbles(timeline).size());

    std::printf("%-44s %10s %10s %8s\n", "measure", "value", "goal", "result");
    std::printf("%-44s %7lld ms %7lld ms %8s\n", qPrintable(u"select %1 messages until drawn"_s.arg(count)),
                static_cast<long long>(selectMs), static_cast<long long>(selectGoalMs),
                selectMs <= selectGoalMs ? "ok" : "MISSED");
    std::printf("%-44s %7.2f ms %7.2f ms %8s\n", "one more message until drawn (median)", median, appendGoalMs,
                followed && median <= appendGoalMs ? "ok" : "MISSED");
    std::printf("%-44s %7.2f ms %10s\n", "one more message until drawn (slowest)",
                appendMs.empty() ? -1 : appendMs.back(), "");
    std::printf("%-44s %10d %10d %8s\n", "bubbles alive", alive, delegateGoal, alive <= delegateGoal ? "ok" : "MISSED");
    return followed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int appends = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 20;
    return bench(count, appends);
}
