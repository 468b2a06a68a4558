#include "support/desktopsession.h"
#include "support/ownnetns.h"
#include "support/probedprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr int startTimeout = 60000;
// The tint of the selected room tile in the light theme; nothing else in the harness has it.
const QString selectedTint = u"FFE7F7ED"_s;

// The largest region of the selected tile's tint on a grab of the screen, if any.
std::optional<QRect> tintRegion(const test::DesktopSession &session)
{
    const auto found = session.run(QStringLiteral(VARNESK_SCREENTOOL), {u"find"_s, selectedTint});
    if (!found)
        return std::nullopt;
    const QStringList parts = found->split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// Grabs until the screen shows the selected tile over the point (its background fades in).
bool awaitSelectedAt(const test::DesktopSession &session, QPoint at)
{
    const QDeadlineTimer deadline(startTimeout);
    while (!deadline.hasExpired()) {
        if (const auto region = tintRegion(session); region && region->contains(at))
            return true;
    }
    return false;
}

// Grabs until no selected tile is on the screen (the slide-in drawer has left it).
bool awaitNoSelectedTile(const test::DesktopSession &session)
{
    const QDeadlineTimer deadline(startTimeout);
    while (!deadline.hasExpired()) {
        if (!tintRegion(session))
            return true;
    }
    return false;
}

} // namespace

class TestMobileShellWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
    }

    // 500 × 300 is the drawer layout: the chat pane's rooms action slides the drawer in over
    // the selected room, and a tap on another tile selects it and sends the drawer away.
    // 800 × 600 is side by side: no rooms action, and a tap on a tile of the fixed pane moves
    // the selection there without any drawer.
    void tapTile_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("slideIn");
        QTest::addColumn<QString>("roomId");
        QTest::newRow("drawer") << QSize(500, 300) << true << u"studio"_s;
        QTest::newRow("side by side") << QSize(800, 600) << false << u"garage"_s;
    }

    void tapTile()
    {
        QFETCH(QSize, size);
        QFETCH(bool, slideIn);
        QFETCH(QString, roomId);
        test::DesktopSession session;
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        // The harness program in a real window of the session, followed through what it prints.
        test::ProbedProcess h(QStringLiteral(VARNESK_SHELL_HARNESS),
                              {u"--size"_s, u"%1x%2"_s.arg(size.width()).arg(size.height())},
                              session.environment(), startTimeout);
        QVERIFY2(h.awaitLine("selected home"), h.report().constData());
        const QString pane = slideIn ? u"slideInRoomDrawer/"_s : u"fixedRoomDrawer/"_s;

        QVERIFY2(h.awaitWhere(u"mobileRoomPane"_s).at, h.report().constData());
        const auto rooms = h.where(u"openRooms"_s);
        QVERIFY2(rooms.answered, h.report().constData());
        QCOMPARE(bool(rooms.at), slideIn);
        if (slideIn) {
            QVERIFY(session.click(*rooms.at));
            QVERIFY2(h.awaitLine("drawer opened"), h.report().constData());
        }
        const auto home = h.awaitWhere(pane + u"room-drawer-tile-home"_s);
        QVERIFY2(home.at, h.report().constData());
        QVERIFY2(awaitSelectedAt(session, *home.at), "the room list does not show the selected room");

        const auto tile = h.where(pane + u"room-drawer-tile-"_s + roomId);
        QVERIFY2(tile.at, h.report().constData());
        QVERIFY(session.click(*tile.at));
        QVERIFY2(h.awaitLine("selected " + roomId.toUtf8()), h.report().constData());
        if (slideIn) {
            QVERIFY2(h.awaitLine("drawer closed"), h.report().constData());
            QVERIFY2(awaitNoSelectedTile(session), "the drawer stays on the screen");
            // Opened again, it shows the tapped room selected.
            QVERIFY(session.click(*rooms.at));
            QVERIFY2(h.awaitLine("drawer opened", 2), h.report().constData());
        }
        QVERIFY2(awaitSelectedAt(session, *tile.at), "the room list does not show the tapped room selected");
        QCOMPARE(h.count("drawer opened"), slideIn ? 2 : 0);
    }

    // The chat pane's narrow forms on the screen, in the dark theme: the header's own background
    // (0xFF1A1A1A, which nothing else shows) is a band 56 px high across the pane, and a room
    // without messages shows its title, not the desktop's drop box.
    void narrowForms()
    {
        test::DesktopSession session;
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::ProbedProcess h(QStringLiteral(VARNESK_SHELL_HARNESS), {u"--size"_s, u"500x700"_s, u"--dark"_s},
                              session.environment(), startTimeout);
        QVERIFY2(h.awaitLine("selected home"), h.report().constData());
        QVERIFY2(h.awaitText(u"It's quiet here"_s).at, h.report().constData());
        const auto drop = h.text(u"Drop files here to send"_s);
        QVERIFY2(drop.answered && !drop.at, h.report().constData());

        const auto rooms = h.awaitWhere(u"openRooms"_s);
        QVERIFY2(rooms.at, h.report().constData());
        const QDeadlineTimer deadline(startTimeout);
        std::optional<QRect> band;
        while (!deadline.hasExpired()) {
            const auto found = session.run(QStringLiteral(VARNESK_SCREENTOOL), {u"find"_s, u"FF1A1A1A"_s});
            const QStringList parts = found.value_or(QString()).split(u' ', Qt::SkipEmptyParts);
            if (parts.size() == 4) {
                band = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
                if (band->height() == 56 && band->contains(*rooms.at))
                    break;
            }
        }
        QVERIFY2(band, "the header shows no background of its own");
        QCOMPARE(band->height(), 56);
        QCOMPARE(band->width(), 500);
        QVERIFY(band->contains(*rooms.at));
    }
};

int main(int argc, char **argv)
{
    // The harness reaches no network, but it runs on a private one where that can be had.
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    QCoreApplication app(argc, argv);
    TestMobileShellWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mobileshellwindow.moc"
