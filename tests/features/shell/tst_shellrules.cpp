/*
 * Checks the shell's decision functions by plain calls: state goes in as arguments and the return
 * value is compared with an expected answer, with no window or provider involved. QtTest runs a
 * slot once for each row added by the slot of the same name ending in _data, and QFETCH reads the
 * row's cells back by column name. Several answers are optional, where an empty one means that
 * nothing is to change.
 */
#include "features/shell/shellrules.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Session = std::optional<ReceiveSessionState>;
using Id = std::optional<QString>;
// QtTest checks the meta type of what is streamed into a cell, so a row has to spell out
// Id(u"a"_s) or Session() instead of a bare string or std::nullopt.
Q_DECLARE_METATYPE(Session)
Q_DECLARE_METATYPE(Id)
Q_DECLARE_METATYPE(varnesk::ShellRoomList)
Q_DECLARE_METATYPE(varnesk::CloseAction)
Q_DECLARE_METATYPE(varnesk::PaneKind)
Q_DECLARE_METATYPE(varnesk::WindowEvent)
Q_DECLARE_METATYPE(varnesk::MobileLayout)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<varnesk::ShellRoomList>)
Q_DECLARE_METATYPE(std::optional<Id>)

namespace {

Session session(const QString &id, SessionStatus status = SessionStatus::waiting)
{
    ReceiveSessionState s;
    s.sessionId = id;
    s.status = status;
    return s;
}

// A finished load. Without ids it is a loaded list that has no rooms, which the rules below keep
// apart from a loading list and, once the selected room is gone, from a failed one.
ShellRoomList rooms(QStringList ids)
{
    QList<ShellRoom> list;
    for (const QString &id : ids)
        list.append({id, u"Room "_s + id});
    return ShellRoomList::data(list);
}

ShellRoomList failed()
{
    return ShellRoomList::error(std::make_exception_ptr(StateError(u"store"_s)));
}

} // namespace

class TestShellRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A dialog needs a waiting session whose id differs from the previous one. Both halves have a
    // row: going from sending to waiting under id a opens nothing, and neither does a fresh id b
    // that is already sending.
    void receiveDialog_data()
    {
        QTest::addColumn<Session>("previous");
        QTest::addColumn<Session>("next");
        QTest::addColumn<bool>("opens");
        QTest::newRow("first offer") << Session() << session(u"a"_s) << true;
        QTest::newRow("republished id") << session(u"a"_s) << session(u"a"_s) << false;
        QTest::newRow("same id, other status") << session(u"a"_s, SessionStatus::sending)
                                               << session(u"a"_s) << false;
        QTest::newRow("new id while open") << session(u"a"_s) << session(u"b"_s) << true;
        QTest::newRow("not waiting") << Session() << session(u"b"_s, SessionStatus::sending) << false;
        QTest::newRow("cleared") << session(u"a"_s) << Session() << false;
    }

    void receiveDialog()
    {
        QFETCH(Session, previous);
        QFETCH(Session, next);
        QFETCH(bool, opens);
        QCOMPARE(shouldOpenReceiveDialog(previous, next), opens);
    }

    void joinDialog_data()
    {
        QTest::addColumn<Id>("previous");
        QTest::addColumn<Id>("next");
        QTest::addColumn<bool>("opens");
        QTest::newRow("first request") << Id() << Id(u"r1"_s) << true;
        QTest::newRow("same request") << Id(u"r1"_s) << Id(u"r1"_s) << false;
        QTest::newRow("new request") << Id(u"r1"_s) << Id(u"r2"_s) << true;
        QTest::newRow("answered") << Id(u"r1"_s) << Id() << false;
    }

    void joinDialog()
    {
        QFETCH(Id, previous);
        QFETCH(Id, next);
        QFETCH(bool, opens);
        QCOMPARE(shouldOpenJoinDialog(previous, next), opens);
    }

    // An empty answer means that no room is to be picked, not that the selection is to be cleared:
    // with b selected in the list a, b the answer is empty rather than a.
    void autoSelect_data()
    {
        QTest::addColumn<Id>("selected");
        QTest::addColumn<ShellRoomList>("list");
        QTest::addColumn<Id>("expected");
        QTest::newRow("loading") << Id() << ShellRoomList::loading() << Id();
        QTest::newRow("failed") << Id() << failed() << Id();
        // Rooms carried through a reload do not count: a is known, yet nothing is picked while the
        // list is loading.
        QTest::newRow("reloading keeps nothing")
            << Id() << ShellRoomList::loading().withPrevious(rooms({u"a"_s})) << Id();
        QTest::newRow("empty") << Id() << rooms({}) << Id();
        QTest::newRow("first of the list") << Id() << rooms({u"a"_s, u"b"_s}) << Id(u"a"_s);
        QTest::newRow("already selected") << Id(u"b"_s) << rooms({u"a"_s, u"b"_s}) << Id();
    }

    void autoSelect()
    {
        QFETCH(Id, selected);
        QFETCH(ShellRoomList, list);
        QFETCH(Id, expected);
        QCOMPARE(roomToAutoSelect(selected, list), expected);
    }

    // The answer is an optional inside an optional, to tell three outcomes apart: Pick() leaves
    // the selection alone, Pick(Id(...)) selects another room and Pick(Id()) clears the selection.
    // A selected room counts as gone when the previous list had it and a loaded new list does not:
    // with a selected, a, b shrinking to b gives b.
    void selectionAfterRoomGone_data()
    {
        using Lists = std::optional<ShellRoomList>;
        using Pick = std::optional<Id>;
        QTest::addColumn<Lists>("previous");
        QTest::addColumn<Id>("selected");
        QTest::addColumn<ShellRoomList>("list");
        QTest::addColumn<Pick>("expected");
        const QStringList ab{u"a"_s, u"b"_s};
        QTest::newRow("still listed") << Lists(rooms(ab)) << Id(u"a"_s) << rooms(ab) << Pick();
        QTest::newRow("gone: the first left") << Lists(rooms(ab)) << Id(u"a"_s) << rooms({u"b"_s}) << Pick(Id(u"b"_s));
        QTest::newRow("gone, none left") << Lists(rooms({u"a"_s})) << Id(u"a"_s) << rooms({}) << Pick(Id());
        QTest::newRow("no selection") << Lists(rooms(ab)) << Id() << rooms({u"b"_s}) << Pick();
        // A room just joined and selected is not yet in the list that the store read before.
        QTest::newRow("never listed") << Lists(rooms({u"b"_s})) << Id(u"a"_s) << rooms({u"b"_s}) << Pick();
        QTest::newRow("first list") << Lists() << Id(u"a"_s) << rooms({u"b"_s}) << Pick();
        // The carried list lacks a, but a reload in progress does not prove the room gone, so the
        // selection holds. The failed row below expects the same for an error.
        QTest::newRow("reloading") << Lists(rooms(ab)) << Id(u"a"_s)
                                   << ShellRoomList::loading().withPrevious(rooms({u"b"_s})) << Pick();
        QTest::newRow("failed") << Lists(rooms(ab)) << Id(u"a"_s) << failed() << Pick();
    }

    void selectionAfterRoomGone()
    {
        QFETCH(std::optional<ShellRoomList>, previous);
        QFETCH(Id, selected);
        QFETCH(ShellRoomList, list);
        QFETCH(std::optional<Id>, expected);
        // The qualifier is needed: inside the class the plain name finds this slot, which takes no
        // arguments and hides the function under test.
        QCOMPARE(varnesk::selectionAfterRoomGone(previous, selected, list), expected);
    }

    // Open settings come first, even before the spinner. Without them a loading list gives the
    // spinner, while a failed list and an empty one share the empty state.
    void pane_data()
    {
        QTest::addColumn<bool>("settingsOpen");
        QTest::addColumn<Id>("selected");
        QTest::addColumn<ShellRoomList>("list");
        QTest::addColumn<PaneKind>("expected");
        QTest::newRow("loading") << false << Id() << ShellRoomList::loading() << PaneKind::spinner;
        QTest::newRow("failed") << false << Id() << failed() << PaneKind::empty;
        QTest::newRow("empty") << false << Id() << rooms({}) << PaneKind::empty;
        QTest::newRow("selected") << false << Id(u"a"_s) << rooms({u"a"_s}) << PaneKind::room;
        // Rooms arriving while the settings are open select the first, the settings stay.
        QTest::newRow("settings open") << true << Id(u"a"_s) << rooms({u"a"_s}) << PaneKind::settings;
        QTest::newRow("settings while loading") << true << Id() << ShellRoomList::loading()
                                                << PaneKind::settings;
    }

    void pane()
    {
        QFETCH(bool, settingsOpen);
        QFETCH(Id, selected);
        QFETCH(ShellRoomList, list);
        QFETCH(PaneKind, expected);
        QCOMPARE(paneKind(settingsOpen, selected, list), expected);
    }

    // trayReady matters only when minimizeToTray is set, where it chooses between hiding and
    // minimising. With the setting off, both rows quit.
    void close_data()
    {
        QTest::addColumn<bool>("minimizeToTray");
        QTest::addColumn<bool>("trayReady");
        QTest::addColumn<CloseAction>("expected");
        QTest::newRow("to the tray") << true << true << CloseAction::hideToTray;
        QTest::newRow("no tray: minimise") << true << false << CloseAction::minimize;
        QTest::newRow("quit") << false << true << CloseAction::quit;
        QTest::newRow("quit without tray") << false << false << CloseAction::quit;
    }

    void close()
    {
        QFETCH(bool, minimizeToTray);
        QFETCH(bool, trayReady);
        QFETCH(CloseAction, expected);
        QCOMPARE(closeAction(minimizeToTray, trayReady), expected);
    }

    // An empty answer differs from false: a window restored without focus counts neither as
    // foreground nor as background, so the earlier state stands.
    void foreground_data()
    {
        QTest::addColumn<WindowEvent>("event");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("minimised") << WindowEvent::minimized << std::optional(false);
        QTest::newRow("lost focus") << WindowEvent::lostFocus << std::optional(false);
        QTest::newRow("gained focus") << WindowEvent::gainedFocus << std::optional(true);
        QTest::newRow("restored without focus") << WindowEvent::restored << std::optional<bool>();
    }

    void foreground()
    {
        QFETCH(WindowEvent, event);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(foregroundAfter(event), expected);
    }

    // Side by side takes a width of at least 600 that is also greater than the height. 600x599
    // meets both, 600x600 fails the second and 599x400 the first; 1000x601 shows that the height
    // itself is not capped at 600.
    void mobileLayout_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<MobileLayout>("expected");
        QTest::newRow("800x600 landscape tablet") << QSizeF(800, 600) << MobileLayout::sideBySide;
        QTest::newRow("1000x601") << QSizeF(1000, 601) << MobileLayout::sideBySide;
        QTest::newRow("600x599 just wide enough") << QSizeF(600, 599) << MobileLayout::sideBySide;
        QTest::newRow("800x1000 portrait") << QSizeF(800, 1000) << MobileLayout::drawer;
        QTest::newRow("500x300 narrow landscape") << QSizeF(500, 300) << MobileLayout::drawer;
        QTest::newRow("600x600 square") << QSizeF(600, 600) << MobileLayout::drawer;
        QTest::newRow("599x400 just too narrow") << QSizeF(599, 400) << MobileLayout::drawer;
        // Catches a width rounded to a whole number before the comparison, since 599.5 would
        // become 600.
        QTest::newRow("599.5x400 fraction below 600") << QSizeF(599.5, 400) << MobileLayout::drawer;
        QTest::newRow("no size yet") << QSizeF(0, 0) << MobileLayout::drawer;
    }

    void mobileLayout()
    {
        QFETCH(QSizeF, size);
        QFETCH(MobileLayout, expected);
        QCOMPARE(varnesk::mobileLayout(size.width(), size.height()), expected);
    }

    // This build has no narrow-screen platform: even a phone-sized window keeps the desktop shell.
    void desktopUi_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("before the first layout") << QSizeF(0, 0);
        QTest::newRow("phone portrait") << QSizeF(360, 740);
        QTest::newRow("tablet landscape") << QSizeF(800, 600);
        // By the mobileLayout rule this size, narrower than 600 and taller than wide, would get
        // the drawer. The desktop shell is expected all the same, as in the other rows, so there
        // is no expected column.
        QTest::newRow("main window") << QSizeF(560, 720);
    }

    void desktopUi()
    {
        QFETCH(QSizeF, size);
        QVERIFY(isDesktopUi(size.width(), size.height()));
    }
};

QTEST_GUILESS_MAIN(TestShellRules)
#include "tst_shellrules.moc"
