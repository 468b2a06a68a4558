#include "features/chat/chatinputs.h"
#include "features/common/providerscope.h"
#include "features/common/shellinputs.h"
#include "features/shell/shellmodule.h"
#include "framework/provider/providercontainer.h"
#include "providers/discoveryproviders.h"
#include "providers/receiveproviders.h"
#include "providers/settingsproviders.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Discovery that never starts: these views run on the machine's network.
class IdleDiscovery : public DiscoveryServiceNotifier
{
public:
    QCoro::Task<DiscoveryState> build(Ref) override { co_return DiscoveryState{}; }
};

// The rooms the test hands to the shell, changed with set().
const StateProvider<ShellRoomList> testRooms(u"testRooms"_s, ShellRoomList::loading());

ReceiveSessionState offer(const QString &id, const QString &alias, int files, bool message = false)
{
    ReceiveSessionState s;
    s.sessionId = id;
    s.senderAlias = alias;
    s.hasResponseHandler = true;
    for (int i = 0; i < files; ++i) {
        ReceivingFile f;
        f.file.id = u"f"_s + QString::number(i);
        f.file.fileName = u"file "_s + QString::number(i) + u".bin"_s;
        f.file.size = 1000 * (i + 1);
        f.file.fileType = message ? FileType::text : FileType::other;
        if (message)
            f.file.preview = u"A message"_s;
        s.files.append({f.file.id, f});
    }
    return s;
}

// The desktop shell in a window of its own, over a scope with test inputs.
class ShellView
{
public:
    ShellView()
        : m_scope({settingsProvider.overrideWithValue(SettingsState{}),
                   discoveryServiceProvider.overrideWith([] { return std::make_shared<IdleDiscovery>(); }),
                   shellRoomsInput.overrideWith([](Ref ref) { return ref.watch(testRooms); }),
                   // The rooms' panes show nothing of their own here.
                   chatRoomInput(u"r1"_s).overrideWithValue(ChatRoomInput{}),
                   chatRoomInput(u"r2"_s).overrideWithValue(ChatRoomInput{}),
                   chatTimelineInput(u"r1"_s).overrideWithValue(ChatTimelineSource::fixedList(AsyncValue<QList<RoomMessageState>>::data({}))),
                   chatTimelineInput(u"r2"_s).overrideWithValue(ChatTimelineSource::fixedList(AsyncValue<QList<RoomMessageState>>::data({})))})
    {
        registerShellModule(m_engine);
        setProviderScope(m_engine, &m_scope);
        QQmlComponent component(&m_engine, QUrl(u"qrc:/Varnesk/Shell/DesktopShell.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            m_error = component.errorString();
            return;
        }
        m_window.resize(800, 720);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(QSizeF(800, 720));
        m_window.show();
    }
    ~ShellView()
    {
        m_root.reset();
    }

    bool ready() { return m_root && QTest::qWaitForWindowExposed(&m_window); }
    QString error() const { return m_error; }
    ProviderContainer &scope() { return m_scope; }
    QQuickWindow &window() { return m_window; }
    QQuickItem *root() const { return m_root.get(); }

    QQuickItem *item(const QString &name) const
    {
        // Popups live in the window's overlay, outside the shell's own tree.
        for (QQuickItem *top : {m_root.get(), m_window.contentItem()->parentItem()
                                                  ? m_window.contentItem()->parentItem()
                                                  : m_window.contentItem()}) {
            if (auto *found = top->findChild<QQuickItem *>(name))
                return found;
        }
        return nullptr;
    }
    QObject *dialog() const
    {
        // Dialogs are created as children of the shell and shown in the window's overlay.
        return m_root->findChild<QObject *>(u"receiveRequestDialog"_s);
    }
    QList<QObject *> dialogs() const
    {
        QList<QObject *> found;
        for (QObject *o : m_root->findChildren<QObject *>(u"receiveRequestDialog"_s))
            if (o->property("opened").toBool())
                found.append(o);
        return found;
    }
    QString pane() const { return m_root->property("shell").value<QObject *>()->property("paneKind").toString(); }

private:
    ProviderContainer m_scope;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

} // namespace

class TestShellQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A spinner while the list loads, then the first room's page; a failed list gives the
    // empty state.
    void panes()
    {
        ShellView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        QTRY_VERIFY(shown(view.item(u"roomsSpinner"_s)));
        QVERIFY(!shown(view.item(u"emptyState"_s)));

        view.scope().set(testRooms, ShellRoomList::data({{u"r1"_s, u"Kitchen"_s}, {u"r2"_s, u"Hall"_s}}));
        QTRY_VERIFY(shown(view.item(u"roomPane"_s)));
        QCOMPARE(view.item(u"roomPane"_s)->property("roomId").toString(), u"r1"_s);
        QVERIFY(!shown(view.item(u"roomsSpinner"_s)));
        // scripts/screens takes this pane's picture until the room providers exist.
        if (const QString dir = qEnvironmentVariable("VARNESK_SCREENS_DIR"); !dir.isEmpty())
            QVERIFY(view.window().grabWindow().save(dir + u"/first-room-pane.png"_s));
    }

    // The selected room leaves the list (left, or torn down after its owner removed this
    // device): its pane gives way to the next room's, then to the empty state.
    void roomGoneFromTheList()
    {
        ShellView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, ShellRoomList::data({{u"r1"_s, u"Kitchen"_s}, {u"r2"_s, u"Hall"_s}}));
        QTRY_COMPARE(view.item(u"roomPane"_s) ? view.item(u"roomPane"_s)->property("roomId").toString() : QString(),
                     u"r1"_s);
        view.scope().set(testRooms, ShellRoomList::data({{u"r2"_s, u"Hall"_s}}));
        QTRY_COMPARE(view.item(u"roomPane"_s)->property("roomId").toString(), u"r2"_s);
        view.scope().set(testRooms, ShellRoomList::data({}));
        QTRY_VERIFY(shown(view.item(u"emptyState"_s)));
        QVERIFY(!shown(view.item(u"roomPane"_s)));
    }

    void failedList()
    {
        ShellView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(testRooms, ShellRoomList::error(std::make_exception_ptr(StateError(u"store"_s))));
        QTRY_VERIFY(shown(view.item(u"emptyState"_s)));
        QCOMPARE(view.pane(), u"empty"_s);
        QVERIFY(!shown(view.item(u"roomsSpinner"_s)));
    }

    // Neither Escape nor a press outside closes the dialog; a republished offer opens no
    // second one, a new offer does.
    void dialogStaysOpen()
    {
        ShellView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(incomingRequestProvider, std::optional(offer(u"s1"_s, u"Ann"_s, 2)));
        QTRY_COMPARE(view.dialogs().size(), 1);
        QTest::keyClick(&view.window(), Qt::Key_Escape);
        QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(view.dialogs().size(), 1);
        QCOMPARE(view.dialogs().size(), 1);

        ReceiveSessionState again = offer(u"s1"_s, u"Ann"_s, 2);
        again.status = SessionStatus::canceledBySender;
        view.scope().set(incomingRequestProvider, std::optional(again));
        view.scope().set(incomingRequestProvider, std::optional(offer(u"s2"_s, u"Bob"_s, 1)));
        QTRY_COMPARE(view.dialogs().size(), 2);
    }

    // Twenty files scroll within 240 px; a message shows in its box without rows.
    void dialogContent()
    {
        ShellView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(incomingRequestProvider, std::optional(offer(u"s1"_s, u"Ann"_s, 20)));
        QTRY_VERIFY(view.dialog());
        QObject *dialog = view.dialog();
        auto *list = dialog->findChild<QQuickItem *>(u"fileList"_s);
        QVERIFY(list);
        QTRY_COMPARE(list->height(), 240.0);
        QVERIFY(list->property("contentHeight").toReal() > 240);
        QVERIFY(list->property("interactive").toBool());
        QCOMPARE(dialog->findChild<QQuickItem *>(u"fileCount"_s)->property("text").toString(), u"20 files"_s);

        view.scope().set(incomingRequestProvider, std::optional(offer(u"s2"_s, u"Bob"_s, 1, true)));
        QTRY_COMPARE(view.dialogs().size(), 2);
        QObject *message = nullptr;
        for (QObject *d : view.dialogs())
            if (d->property("heading").toString() == u"Bob sent a message"_s)
                message = d;
        QVERIFY(message);
        QVERIFY(message->findChild<QQuickItem *>(u"messageBox"_s)->isVisible());
        QVERIFY(!message->findChild<QQuickItem *>(u"fileList"_s)->isVisible());
        QCOMPARE(message->findChild<QQuickItem *>(u"messageText"_s)->property("text").toString(), u"A message"_s);
    }

    // An alias made of markup shows as typed in the title, and the address it names sees no
    // connection.
    void markupAlias()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        const QString alias = u"<img src=\"http://127.0.0.1:%1/\">"_s.arg(peer.serverPort());
        ShellView view;
        QVERIFY2(view.ready(), qPrintable(view.error()));
        view.scope().set(incomingRequestProvider, std::optional(offer(u"s1"_s, alias, 1)));
        QTRY_VERIFY(view.dialog());
        QCOMPARE(view.dialog()->property("heading").toString(), alias + u" wants to send files"_s);
        QSignalSpy frames(&view.window(), &QQuickWindow::frameSwapped);
        view.window().update();
        QVERIFY(frames.wait(5000));
        QVERIFY(!peer.waitForNewConnection(500));
    }
};

QTEST_MAIN(TestShellQml)
#include "tst_shellqml.moc"
