#include "support/desktopsession.h"
#include "support/ownnetns.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr int startTimeout = 60000;
// The tint of the selected room tile in the light theme; nothing else in the harness has it.
const QString selectedTint = u"FFE7F7ED"_s;

// The harness program in a real window of the session, followed through what it prints.
class Harness
{
public:
    Harness(const test::DesktopSession &session, QSize size)
    {
        m_process.setProcessEnvironment(session.environment());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_errors += m_process.readAllStandardError(); });
        m_process.start(QStringLiteral(VARNESK_SHELL_HARNESS),
                        {u"--size"_s, u"%1x%2"_s.arg(size.width()).arg(size.height())});
    }
    ~Harness()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(startTimeout);
        }
    }

    // The lines printed so far, without one still being written.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> all = m_output.split('\n');
        all.removeLast();
        return all;
    }
    qsizetype count(const QByteArray &line) const { return lines().count(line); }
    QByteArray report() const { return m_output + "\n--- standard error ---\n" + m_errors; }

    // Reads what the harness prints until done holds; false when it ended or took too long.
    bool await(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(startTimeout);
        while (!done()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        }
        return true;
    }
    bool awaitLine(const QByteArray &line, qsizetype times = 1)
    {
        return await([&] { return count(line) >= times; });
    }

    struct Answer
    {
        bool answered = false;
        std::optional<QPoint> at;
    };

    // Where the harness shows the item of that path of object names on the screen.
    Answer where(const QString &path)
    {
        const qsizetype before = lines().size();
        m_process.write(u"where %1\n"_s.arg(path).toUtf8());
        const QByteArray shown = "at " + path.toUtf8() + ' ';
        const QByteArray none = "none " + path.toUtf8();
        Answer answer;
        await([&] {
            const QList<QByteArray> all = lines();
            for (qsizetype i = before; i < all.size(); ++i) {
                if (all[i] == none) {
                    answer.answered = true;
                    return true;
                }
                if (all[i].startsWith(shown)) {
                    const QList<QByteArray> xy = all[i].mid(shown.size()).split(' ');
                    answer.answered = xy.size() == 2;
                    if (answer.answered)
                        answer.at = QPoint(xy[0].toInt(), xy[1].toInt());
                    return true;
                }
            }
            return false;
        });
        return answer;
    }

    // Asks until the item is shown: a view that has just been selected may still be coming.
    Answer awaitShown(const QString &path)
    {
        const QDeadlineTimer deadline(startTimeout);
        Answer answer;
        do {
            answer = where(path);
        } while (answer.answered && !answer.at && !deadline.hasExpired());
        return answer;
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

bool tap(const test::DesktopSession &session, QPoint at)
{
    return session.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(at.x()),
                                      QString::number(at.y()), u"click"_s, u"1"_s}).has_value();
}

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
        Harness h(session, size);
        QVERIFY2(h.awaitLine("selected home"), h.report().constData());
        const QString pane = slideIn ? u"slideInRoomDrawer/"_s : u"fixedRoomDrawer/"_s;

        QVERIFY2(h.awaitShown(u"mobileRoomPane"_s).at, h.report().constData());
        const auto rooms = h.where(u"openRooms"_s);
        QVERIFY2(rooms.answered, h.report().constData());
        QCOMPARE(bool(rooms.at), slideIn);
        if (slideIn) {
            QVERIFY(tap(session, *rooms.at));
            QVERIFY2(h.awaitLine("drawer opened"), h.report().constData());
        }
        const auto home = h.awaitShown(pane + u"room-drawer-tile-home"_s);
        QVERIFY2(home.at, h.report().constData());
        QVERIFY2(awaitSelectedAt(session, *home.at), "the room list does not show the selected room");

        const auto tile = h.where(pane + u"room-drawer-tile-"_s + roomId);
        QVERIFY2(tile.at, h.report().constData());
        QVERIFY(tap(session, *tile.at));
        QVERIFY2(h.awaitLine("selected " + roomId.toUtf8()), h.report().constData());
        if (slideIn) {
            QVERIFY2(h.awaitLine("drawer closed"), h.report().constData());
            QVERIFY2(awaitNoSelectedTile(session), "the drawer stays on the screen");
            // Opened again, it shows the tapped room selected.
            QVERIFY(tap(session, *rooms.at));
            QVERIFY2(h.awaitLine("drawer opened", 2), h.report().constData());
        }
        QVERIFY2(awaitSelectedAt(session, *tile.at), "the room list does not show the tapped room selected");
        QCOMPARE(h.count("drawer opened"), slideIn ? 2 : 0);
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
