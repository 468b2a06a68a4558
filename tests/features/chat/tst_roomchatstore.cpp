#include "core/memberfixture.h"
#include "features/chat/chatview.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/lanfixture.h"
#include "providers/roomcomposer.h"
#include "providers/roomproviders.h"
#include "widgets/dialogpresenter.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

const QString missingFileToast = u"The original file no longer exists on this device, so it cannot be resent"_s;

// This device's real store, services and composers in a temporary home: the room it owns, and
// a room it joined whose owner (on 127.0.0.1) starts out stopped.
struct Store
{
    Store()
    {
        container = receiverContainer(receiverSettings(env, true), {}, false,
                                      {discoveryServiceProvider.overrideWith([] { return std::make_shared<NoDiscovery>(); }),
                                       nearbyDevicesProvider.overrideWithValue(AsyncValue<QList<Device>>::data({}))});
        owned = awaitResult(providerFuture(*container, roomsProvider)).first().roomId;
        MemberFixture::serveRoom(owner);
        awaitResult(owner.stop());
        storeJoinedRoom(*db(), joined, owner);
    }
    ~Store() { container.reset(); }

    std::shared_ptr<AppDatabase> db() { return container->read(appDatabaseProvider); }
    QList<RoomMessage> messages(const QString &roomId) { return awaitResult(db()->getMessagesAfter(roomId, -1)); }
    QStringList bodies(const QString &roomId)
    {
        QStringList out;
        for (const RoomMessage &m : messages(roomId))
            out.append(m.body);
        return out;
    }
    // The file names of each message's attachments, sorted: the sends of a list run side by side.
    QStringList attachedNames(const QString &roomId)
    {
        QStringList out;
        const QList<RoomAttachment> attachments = awaitResult(db()->getAttachmentsForRoom(roomId));
        for (const RoomMessage &m : messages(roomId)) {
            QStringList names;
            for (const RoomAttachment &a : attachments)
                if (a.messageId == m.messageId)
                    names.append(a.fileName);
            out.append(names.join(u'+'));
        }
        out.sort();
        return out;
    }
    void sendText(const QString &roomId, const QString &text)
    {
        awaitResult(container->read(roomComposerProvider(roomId))->sendText(text));
    }
    QString file(const QString &name, int size)
    {
        const QString path = env.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return path;
    }

    TempEnv env;
    FakeOwner owner{1};
    std::unique_ptr<ProviderContainer> container;
    QString owned;
    const QString joined = newUuid();
};

// The pane's model over the store's scope, with a scripted presenter and its own toast area.
struct Pane
{
    Pane(Store &store, const QString &roomId, QList<ScriptedDialogPresenter::Answer> script = {})
        : dialogs(std::move(script))
    {
        model.setScope(store.container.get());
        model.setPresenter(&dialogs);
        model.setToasts(&toasts);
        model.setRoomId(roomId);
        model.componentComplete();
    }

    ScriptedDialogPresenter dialogs;
    ToastCenter toasts;
    RoomChatViewModel model;
};

bool committed(const RoomMessage &m)
{
    return m.sendState == MessageSendState::Committed && m.roomSeq > 0;
}

} // namespace

// The pane's flows through the real composer and room store.
class TestRoomChatStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    // Typed in the field: Enter sends the trimmed text into the owned room, where it is
    // committed and drawn; the field keeps the focus. Blank text stays in the field.
    void enterSendsTrimmedAndKeepsFocus()
    {
        Store store;
        ChatView view(false, u"light"_s, store.container.get(), true);
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->setRoomId(store.owned);
        view.field()->forceActiveFocus();
        typeText(&view.window(), u"  hi  "_s);
        QTest::keyClick(&view.window(), Qt::Key_Return);
        QTRY_COMPARE(store.bodies(store.owned), QStringList{u"hi"_s});
        QVERIFY(committed(store.messages(store.owned).first()));
        const QString id = store.messages(store.owned).first().messageId;
        QTRY_VERIFY(view.bubble(id) && view.bubble(id)->isVisible());
        QCOMPARE(view.field()->property("text").toString(), QString());
        QVERIFY(view.field()->hasActiveFocus());

        typeText(&view.window(), u"   "_s);
        QTest::keyClick(&view.window(), Qt::Key_Return);
        QVERIFY(!view.chat->composer()->submit(u"\u3000"_s));
        QCOMPARE(view.field()->property("text").toString(), u"   "_s);
        store.sendText(store.owned, u"after"_s);
        QCOMPARE(store.bodies(store.owned), (QStringList{u"hi"_s, u"after"_s}));
    }

    // A long room opens at its newest page; scrolled to the top, the page above is read and
    // the message that stood first keeps its place on screen, until the room's first message.
    void scrollingUpReadsOlderPages()
    {
        Store store;
        QList<CommittedMessageWrite> writes;
        for (qint64 seq = 1; seq <= 250; ++seq) {
            CommittedMessageWrite write;
            write.message = RoomMessagesCompanion::insert(store.owned, u"m"_s + QString::number(seq), seq, u"peer"_s,
                                                          1'700'000'000'000 + seq * 1000);
            write.message.body = u"Message "_s + QString::number(seq);
            write.cursor = RoomCursorsCompanion::insert(store.owned, u"peer"_s);
            write.cursor.lastRoomSeq = seq;
            writes.append(write);
        }
        awaitResult(store.db()->applyCommittedMessages(store.owned, writes));
        ChatView view(false, u"light"_s, store.container.get(), true);
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.chat->setRoomId(store.owned);
        QTRY_VERIFY(view.restsAtEnd(u"m250"_s));
        MessageListModel *rows = view.chat->messages();
        QCOMPARE(rows->count(), TimelineFeed::pageSize);
        QVERIFY(!view.chat->timeline()->atStart());
        view.scrollTo(0);
        QTRY_VERIFY(view.bubble(u"m151"_s) && view.bubble(u"m151"_s)->isVisible());
        const qreal y = view.bubble(u"m151"_s)->mapToScene({0, 0}).y();
        QTRY_COMPARE(rows->count(), 2 * TimelineFeed::pageSize);
        view.frames(2);
        // Within a pixel: the list places rows on whole pixels.
        QVERIFY2(qAbs(view.bubble(u"m151"_s)->mapToScene({0, 0}).y() - y) < 1,
                 qPrintable(QString::number(view.bubble(u"m151"_s)->mapToScene({0, 0}).y()) + u" != "_s + QString::number(y)));
        view.scrollTo(0);
        QTRY_COMPARE(rows->count(), 250);
        QTRY_VERIFY(view.chat->timeline()->atStart());
        QCOMPARE(rows->rows().first().messageId, u"m1"_s);
    }

    // Picked files are sent one message each, without asking; a remote address is left out.
    void pickedFilesOneMessageEach()
    {
        Store store;
        Pane pane(store, store.owned);
        const QString a = store.file(u"a.txt"_s, 3), b = store.file(u"b.txt"_s, 4);
        pane.model.setFilePicker(std::make_shared<FakePicker>(
            QList<QUrl>{QUrl::fromLocalFile(a), QUrl(u"https://x/y"_s), QUrl::fromLocalFile(b)}));
        QSignalSpy focus(&pane.model, &RoomChatViewModel::focusCleared);
        awaitResult(pane.model.composer()->pickFilesFlow());
        // Each file is sent on its own, after the flow has returned.
        QTRY_COMPARE(store.attachedNames(store.owned), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        QTRY_VERIFY(committed(store.messages(store.owned).first()) && committed(store.messages(store.owned).last()));
        QVERIFY(pane.dialogs.confirms.isEmpty());
        QCOMPARE(focus.count(), 1);
    }

    // Dropped or pasted files are confirmed first; confirmed, one message each.
    void confirmedFiles_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void confirmedFiles()
    {
        QFETCH(bool, yes);
        Store store;
        Pane pane(store, store.owned, {yes});
        const QString a = store.file(u"a.txt"_s, 1024), b = store.file(u"b.txt"_s, 512);
        awaitResult(pane.model.composer()->confirmAndSendFiles({a, b}));
        QCOMPARE(pane.dialogs.confirms.size(), 1);
        const ConfirmRequest &asked = pane.dialogs.confirms.first();
        QCOMPARE(asked.title, u"Confirm file send"_s);
        QCOMPARE(asked.message, u"Will send 2 file(s) (1.5 KB) to this shared group:"_s);
        QCOMPARE(asked.details, u"a.txt\nb.txt"_s);
        if (yes)
            QTRY_COMPARE(store.attachedNames(store.owned), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        else
            QCOMPARE(store.attachedNames(store.owned), QStringList());
    }

    // In the joined room with its owner stopped a text fails; a resend once the owner is back
    // commits it under the owner's number, without a toast.
    void resendCommitsOnceTheOwnerIsBack()
    {
        Store store;
        Pane pane(store, store.joined);
        store.sendText(store.joined, u"while away"_s);
        QList<RoomMessage> sent = store.messages(store.joined);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().sendState, MessageSendState::Failed);

        const QString ownerId = store.owner.fingerprint();
        const QString roomId = store.joined;
        store.owner.handle("POST", ownerroute::messages,
                           [ownerId, roomId](HttpRequest &request, const FakeOwner::Request &) -> QCoro::Task<void> {
                               auto answering = request.respondJson(
                                   200, eventJson(roomId, ownerId, 9, "messageCreated", Json::object()));
                               co_await std::move(answering);
                           });
        store.owner.start();
        awaitResult(pane.model.messageActions()->resendFlow(sent.first().messageId));
        QCOMPARE(store.owner.requests("POST", ownerroute::messages).size(), 1);
        sent = store.messages(store.joined);
        QCOMPARE(sent.first().sendState, MessageSendState::Committed);
        QCOMPARE(sent.first().roomSeq, qint64(9));
        QCOMPARE(pane.toasts.message(), QString());
    }

    // A failed file message whose file has gone since: the toast says so and nothing is sent.
    void resendOfAGoneFile()
    {
        Store store;
        Pane pane(store, store.joined);
        const QString path = store.file(u"gone.txt"_s, 5);
        awaitResult(store.container->read(roomComposerProvider(store.joined))->sendFiles({path}));
        const QList<RoomMessage> sent = store.messages(store.joined);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().sendState, MessageSendState::Failed);
        QVERIFY(QFile::remove(path));
        store.owner.start();
        awaitResult(pane.model.messageActions()->resendFlow(sent.first().messageId));
        QCOMPARE(pane.toasts.message(), missingFileToast);
        QCOMPARE(store.messages(store.joined).first().sendState, MessageSendState::Failed);
        QVERIFY(store.owner.requests("POST", ownerroute::prepare).isEmpty());
    }

    // From the bubble's menu and the area's menu, each confirmed or cancelled.
    void deleteAndClear_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("toast");
        QTest::newRow("delete confirmed") << false << true << QStringList{u"two"_s} << u"Message deleted"_s;
        QTest::newRow("delete cancelled") << false << false << QStringList{u"one"_s, u"two"_s} << QString();
        QTest::newRow("clear confirmed") << true << true << QStringList() << u"Chat history cleared"_s;
        QTest::newRow("clear cancelled") << true << false << QStringList{u"one"_s, u"two"_s} << QString();
    }
    void deleteAndClear()
    {
        QFETCH(bool, clear);
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        QFETCH(QString, toast);
        Store store;
        store.sendText(store.owned, u"one"_s);
        store.sendText(store.owned, u"two"_s);
        Pane pane(store, store.owned,
                  {std::optional(clear ? u"clearHistory"_s : u"delete"_s), yes});
        // The pane lists the messages before a menu can name one.
        QTRY_COMPARE(pane.model.messages()->rowCount(), 2);
        if (clear)
            awaitResult(pane.model.messageActions()->backgroundMenuFlow(QPointF(1, 2)));
        else
            awaitResult(pane.model.messageActions()->bubbleMenuFlow(
                store.messages(store.owned).first().messageId, QPointF(5, 6)));
        QCOMPARE(pane.dialogs.confirms.size(), 1);
        const ConfirmRequest &asked = pane.dialogs.confirms.first();
        if (clear) {
            QCOMPARE(asked.title, u"Clear History"_s);
            QCOMPARE(pane.dialogs.positions.first(), QPointF(1, 2));
        } else {
            // A message with a body offers copy and delete.
            QCOMPARE(pane.dialogs.menus.first().size(), 2);
            QCOMPARE(pane.dialogs.positions.first(), QPointF(5, 6));
            QCOMPARE(asked.confirmLabel, u"Delete"_s);
            QVERIFY(asked.destructive);
        }
        QCOMPARE(store.bodies(store.owned), left);
        QCOMPARE(pane.toasts.message(), toast);
        QTRY_COMPARE(pane.model.messages()->rowCount(), int(left.size()));
    }

    // A pane closed while its dialog is open changes nothing once the dialog is answered.
    void closedMidDialog_data()
    {
        QTest::addColumn<int>("flow");
        QTest::newRow("clear") << 0;
        QTest::newRow("delete") << 1;
        QTest::newRow("files") << 2;
    }
    void closedMidDialog()
    {
        QFETCH(int, flow);
        Store store;
        store.sendText(store.owned, u"kept"_s);
        const QString path = store.file(u"a.txt"_s, 1);
        DialogPresenter dialogs;
        ToastCenter toasts;
        auto *model = new RoomChatViewModel;
        model->setScope(store.container.get());
        model->setPresenter(&dialogs);
        model->setToasts(&toasts);
        model->setRoomId(store.owned);
        model->componentComplete();
        QCoro::Task<void> task = flow == 0 ? model->messageActions()->clearHistoryFlow()
            : flow == 1
            ? model->messageActions()->deleteMessageFlow(store.messages(store.owned).first().messageId)
            : model->composer()->confirmAndSendFiles({path});
        QCOMPARE(dialogs.kind(), u"confirm"_s);
        delete model;
        dialogs.answerConfirm(true);
        awaitResult(std::move(task));
        QCOMPARE(store.bodies(store.owned), QStringList{u"kept"_s});
        QVERIFY(toasts.message().isEmpty());
    }
};

QTEST_MAIN(TestRoomChatStore)
#include "tst_roomchatstore.moc"
