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

// Runs the event loop until a frame has been swapped with the bubble shown.
bool drawn(QQuickWindow &window, QQuickItem *timeline, const QString &messageId, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        swapped = shown(timeline, messageId);
    });
    while (!swapped && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(connection);
    return swapped;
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

    QElapsedTimer clock;
    clock.start();
    chat->setRoomId(u"room1"_s);
    chat->applyMessages(AsyncValue<QList<RoomMessageState>>::data(list));
    if (!drawn(window, timeline, list.last().messageId)) {
        std::printf("the newest bubble was never drawn\n");
        return 1;
    }
    const qint64 selectMs = clock.elapsed();

    std::vector<double> appendMs;
    for (int i = 0; i < appends; ++i) {
        list.append(message(count + i));
        clock.restart();
        chat->applyMessages(AsyncValue<QList<RoomMessageState>>::data(list));
        if (!drawn(window, timeline, list.last().messageId)) {
            std::printf("appended message %d was never drawn (the list did not follow its end)\n", i + 1);
            break;
        }
        appendMs.push_back(double(clock.nsecsElapsed()) / 1e6);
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
