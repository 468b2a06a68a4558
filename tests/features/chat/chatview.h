#pragma once

#include "features/chat/roomchatviewmodel.h"
#include "features/chat/chatfakes.h"
#include "features/common/providerscope.h"
#include "features/shell/shellmodule.h"
#include "framework/provider/providercontainer.h"
#include "support/scripteddialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QColor>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <QtQuickTest/quicktest.h>

namespace varnesk::test {

using namespace Qt::StringLiterals;

// The chat pane alone in a window, over fakes unless told otherwise.
class ChatView
{
public:
    // With realDialogs the engine's presenter shows its dialogs and menus in the window.
    // With a scope the pane and its dialogs read their rooms from it; with sceneOnly the pane
    // also sends and changes the store through the scope, on the room the test selects.
    explicit ChatView(bool realDialogs = false, QString theme = u"light"_s, ProviderContainer *scope = nullptr,
                      bool sceneOnly = false)
    {
        registerShellModule(m_engine);
        if (scope)
            setProviderScope(m_engine, scope);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Varnesk.Theme\nimport Varnesk.Widgets\nimport Varnesk.Chat\n"
                          "Item {\n  readonly property alias pane: pane\n"
                          "  RoomChatView { id: pane; objectName: \"pane\"; anchors.fill: parent }\n"
                          "  DialogHost {}\n  ToastHost {}\n}\n",
                          QUrl(u"qrc:/test/ChatWindow.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            m_error = component.errorString();
            return;
        }
        if (QObject *theme_ = m_engine.singletonInstance<QObject *>(qmlTypeId("Varnesk.Theme", 1, 0, "AppTheme"))) {
            theme_->setProperty("mode", theme);
            m_theme = theme_;
            m_background = theme == u"dark"_s ? 0xFF111111u : 0xFFFFFFFFu;
        }
        chat = m_root->property("pane").value<QQuickItem *>()->property("chat").value<RoomChatViewModel *>();
        if (!realDialogs) {
            chat->setPresenter(&dialogs);
            chat->setToasts(&toasts);
        }
        chat->setClipboard(clipboard);
        chat->setOpener(opener);
        if (!sceneOnly) {
            chat->setActions(actions);
            chat->setRoomId(u"room1"_s);
        }
        m_window.resize(640, 600);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(QSizeF(640, 600));
        m_window.show();
    }

    // The theme blends its colours into the mode's table; ready once they are there.
    bool ready()
    {
        return m_root && QTest::qWaitForWindowExposed(&m_window)
            && (!m_theme || QTest::qWaitFor([this] {
                   return m_theme->property("pageBackground").value<QColor>().rgba() == m_background;
               }));
    }
    QString error() const { return m_error; }
    QQuickWindow &window() { return m_window; }
    // Searched along the visual tree: a list's delegates and the popups in the window's overlay
    // are no QObject children of the view. A shown item wins over a pooled delegate.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *hidden = nullptr;
        QList<QQuickItem *> queue{m_window.contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *next = queue.takeFirst();
            if (next->objectName() == name) {
                if (next->isVisible())
                    return next;
                if (!hidden)
                    hidden = next;
            }
            queue.append(next->childItems());
        }
        return hidden;
    }
    QQuickItem *timeline() const { return item(u"timeline"_s); }
    QQuickItem *field() const { return item(u"messageField"_s); }
    QQuickItem *bubble(const QString &id) const { return item(u"bubble_"_s + id); }
    // The delegate the list shows for a row, or null; never a pooled one, which may still
    // carry the name of a row it showed.
    QQuickItem *rowItem(int row) const
    {
        QQuickItem *shown = nullptr;
        QMetaObject::invokeMethod(timeline(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, shown), Q_ARG(int, row));
        return shown;
    }

    qreal offset() const
    {
        const QQuickItem *t = timeline();
        return t->property("contentY").toReal() - t->property("originY").toReal() + t->property("topMargin").toReal();
    }
    qreal maxExtent() const { return timeline()->property("maxExtent").toReal(); }
    bool atEnd() const { return timeline()->property("atYEnd").toBool(); }
    // The list has come to rest at its end: nothing is left to lay out and the newest bubble
    // shows whole at its foot. An empty or not yet laid out list is at its end too, hence the
    // bubble.
    bool restsAtEnd(const QString &newestId) const
    {
        const QQuickItem *t = timeline();
        const QQuickItem *newest = bubble(newestId);
        if (!newest || !newest->isVisible() || QQuickTest::qIsPolishScheduled(&m_window) || !atEnd())
            return false;
        const qreal foot = newest->mapToItem(t, QPointF(0, newest->height())).y();
        return qAbs(foot + t->property("bottomMargin").toReal() - t->height()) < 0.5;
    }
    // As a drag of the user's would: the list tells it started, moves, and tells it ended.
    // The row at the top of the timeline, as a user's scroll would leave it.
    void scrollToRow(int row)
    {
        QQuickItem *t = timeline();
        QMetaObject::invokeMethod(t, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 2 /* ListView.End */));
        if (const QQuickItem *shown = rowItem(row))
            scrollTo(shown->y() - t->property("originY").toReal() + t->property("topMargin").toReal());
    }
    void scrollTo(qreal normalized)
    {
        QQuickItem *t = timeline();
        QMetaObject::invokeMethod(t, "movementStarted");
        t->setProperty("contentY", normalized + t->property("originY").toReal() - t->property("topMargin").toReal());
        QMetaObject::invokeMethod(t, "movementEnded");
    }
    // Waits until the window has drawn n more frames.
    void frames(int n)
    {
        QSignalSpy swapped(&m_window, &QQuickWindow::frameSwapped);
        for (int i = 0; i < n; ++i) {
            m_window.update();
            QVERIFY(swapped.wait());
        }
    }

    // The room side unless the pane runs on a scope.
    std::shared_ptr<FakeRoomChatActions> actions = std::make_shared<FakeRoomChatActions>();
    test::ScriptedDialogPresenter dialogs;
    ToastCenter toasts;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    RoomChatViewModel *chat = nullptr;

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
    QPointer<QObject> m_theme;
    QRgb m_background = 0;
};

void typeText(QWindow *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window, char(c.toLatin1()));
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}


} // namespace varnesk::test
