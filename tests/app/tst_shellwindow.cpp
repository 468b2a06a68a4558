#include "framework/json.h"
#include "support/curl.h"
#include "support/desktopsession.h"
#include "support/loopbackports.h"
#include "support/ownnetns.h"
#include "support/tempenv.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr int startTimeout = 60000;
const QString lanApi = u"https://127.0.0.1:53317/api/trelvo/v2"_s;
// Accept is the only region of the filled buttons' green.
const QString acceptColour = u"FF0A8243"_s;

// The built application in a real window of the session, in the test's private home.
class App
{
public:
    App(const test::DesktopSession &session, quint16 guardPort)
    {
        QProcessEnvironment env = session.environment();
        env.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(guardPort));
        // No session bus: no keyring is touched, the sealing key goes into a private file.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                         [this] { m_output += m_process.readAll(); });
        m_process.start(QStringLiteral(VARNESK_EXECUTABLE), {});
    }
    ~App()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(startTimeout);
        }
    }
    QProcess &process() { return m_process; }
    QByteArray output() const { return m_output; }
    bool drewFirstFrame() const { return m_output.contains("Startup: First frame rendered in"); }
    // Waits for the first frame, or for the process to end without one.
    bool awaitFirstFrame()
    {
        return QTest::qWaitFor([this] { return drewFirstFrame() || m_process.state() == QProcess::NotRunning; },
                               startTimeout)
            && drewFirstFrame();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// trayer as the session's tray host, at the screen's top right, for as long as the object lives.
class Trayer
{
public:
    explicit Trayer(const test::DesktopSession &session)
    {
        m_process.setProcessEnvironment(session.environment());
        m_process.start(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--height"_s, u"30"_s,
                                      u"--widthtype"_s, u"request"_s});
    }
    ~Trayer()
    {
        m_process.kill();
        m_process.waitForFinished(startTimeout);
    }
    bool started() { return m_process.waitForStarted(startTimeout); }

private:
    QProcess m_process;
};

void writePreferences(const QJsonObject &values)
{
    const QString dir = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/varnesk"_s;
    QDir().mkpath(dir);
    QFile file(dir + u"/preferences.json"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(values).toJson());
}

Json offerOf(const QString &fileName, const QByteArray &content)
{
    Json offer;
    offer["info"] = Json{{"alias", "Outside"}, {"version", "2.1"}, {"deviceModel", nullptr},
                         {"deviceType", "headless"}, {"fingerprint", "OUTSIDE-SENDER"},
                         {"port", 53317}, {"protocol", "https"}, {"download", false}};
    offer["files"]["n1"] = Json{
        {"id", "n1"}, {"fileName", fileName.toStdString()}, {"size", content.size()},
        {"fileType", "application/octet-stream"},
        {"hash", QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString()}};
    return offer;
}

// curl's offer, which waits for the user's answer, started on its own.
std::unique_ptr<QProcess> startOffer(const Json &offer, const QString &bodyFile)
{
    auto process = std::make_unique<QProcess>();
    process->start(u"curl"_s, {u"-sS"_s, u"--insecure"_s, u"--noproxy"_s, u"*"_s, u"--max-time"_s,
                               u"100"_s, u"-o"_s, bodyFile, u"-w"_s, u"%{http_code}"_s, u"-H"_s,
                               u"Content-Type: application/json"_s, u"--data-binary"_s,
                               QString::fromUtf8(serializeJson(offer)), lanApi + u"/prepare-upload"_s});
    return process;
}

} // namespace

#define REQUIRE_OWN_NETWORK_NAMESPACE()                                                            \
    if (!test::inOwnNetworkNamespace())                                                            \
        QSKIP("ip netns is unavailable (needs root and iproute2): the application is not started")

class TestShellWindow : public QObject
{
    Q_OBJECT

    // Waits until the region of the colour shows on the screen; its rectangle.
    std::optional<QRect> awaitRegion(const test::DesktopSession &session, const QString &colour)
    {
        const QDeadlineTimer deadline(startTimeout);
        while (!deadline.hasExpired()) {
            if (const auto found = session.run(QStringLiteral(VARNESK_SCREENTOOL), {u"find"_s, colour})) {
                const QStringList parts = found->split(u' ', Qt::SkipEmptyParts);
                if (parts.size() == 4)
                    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
            }
        }
        return std::nullopt;
    }

    bool click(const test::DesktopSession &session, QPoint at) { return click(session, at, 1); }

    // The application's windows that are mapped and found by the main window's title.
    QStringList visibleWindows(const test::DesktopSession &session)
    {
        // xdotool exits with 1 when it finds none.
        return session.run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"Varnesk"_s})
            .value_or(QString())
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The tray icon as trayer embeds it: the application's small mapped window.
    std::optional<QRect> awaitTrayIcon(const test::DesktopSession &session)
    {
        const QDeadlineTimer deadline(startTimeout);
        while (!deadline.hasExpired()) {
            const QString ids = session.run(u"xdotool"_s, {u"search"_s, u"--class"_s, u"varnesk"_s}).value_or(QString());
            for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
                const auto rect = session.viewableRect(id);
                if (rect && rect->width() <= 64 && rect->height() <= 64 && rect->x() >= 0)
                    return rect;
            }
        }
        return std::nullopt;
    }

    // The application's popup that is neither the main window nor the icon: the tray menu.
    std::optional<QRect> awaitTrayMenu(const test::DesktopSession &session, QRect icon, const QString &mainWindow)
    {
        const QDeadlineTimer deadline(startTimeout);
        while (!deadline.hasExpired()) {
            const QString ids = session.run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"varnesk"_s})
                                    .value_or(QString());
            for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
                if (id.toULongLong() == mainWindow.toULongLong(nullptr, 16))
                    continue;
                const auto rect = session.viewableRect(id);
                if (rect && *rect != icon && rect->height() > icon.height())
                    return rect;
            }
        }
        return std::nullopt;
    }

    bool click(const test::DesktopSession &session, QPoint at, int button)
    {
        return session.click(at, button);
    }

    std::optional<QString> windowId(const test::DesktopSession &session)
    {
        const QDeadlineTimer deadline(startTimeout);
        while (!deadline.hasExpired()) {
            if (const auto list = session.run(u"wmctrl"_s, {u"-l"_s})) {
                for (const QString &line : list->split(u'\n'))
                    if (line.endsWith(u" Varnesk"_s))
                        return line.section(u' ', 0, 0);
            }
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_OWN_NETWORK_NAMESPACE();
        for (const QString &tool : {u"xdotool"_s, u"xprop"_s, u"curl"_s})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + u" is not installed (scripts/setup installs it)"_s));
    }

    // Offers put to the user: Accept lets the upload land, Decline refuses with 403. Closing
    // the window minimises it while no tray exists, and the process lives on.
    void answerOffersAndMinimise()
    {
        test::DesktopSession session;
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::TempEnv env;
        writePreferences({{u"tv_receive_confirm_policy"_s, u"alwaysConfirm"_s},
                          {u"tv_minimize_to_tray"_s, true}});
        App app(session, test::freeLoopbackPort());
        QVERIFY2(app.awaitFirstFrame(), app.output().constData());
        const auto window = windowId(session);
        QVERIFY2(window, "the main window is not listed by the window manager");

        const QByteArray content = "Accepted through the dialog.\n";
        const QString answerFile = env.filePath(u"answer.json"_s);
        auto offer = startOffer(offerOf(u"note.txt"_s, content), answerFile);
        const auto accept = awaitRegion(session, acceptColour);
        QVERIFY2(accept, "no Accept button showed");
        QVERIFY(click(session, accept->center()));
        QVERIFY(offer->waitForFinished(30000));
        QCOMPARE(offer->readAllStandardOutput(), "200"_ba);
        QFile answer(answerFile);
        QVERIFY(answer.open(QIODevice::ReadOnly));
        const Json response = decodeJsonObject(answer.readAll(), u"PrepareUploadResponseDto");
        const QString token = requireString(*jsonFind(response, "files"), "n1");
        const QString notePath = env.filePath(u"note.txt"_s);
        QFile note(notePath);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write(content);
        note.close();
        const test::CurlAnswer uploaded = test::curl(
            lanApi + u"/upload?sessionId="_s + requireString(response, "sessionId") + u"&fileId=n1&token="_s + token,
            {u"--data-binary"_s, u"@"_s + notePath});
        QCOMPARE(uploaded.status, 200);
        QFile saved(env.filePath(u"home/Downloads/Varnesk/note.txt"_s));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), content);

        // The dialog of the first offer has gone; the next one shows its own.
        auto second = startOffer(offerOf(u"other.txt"_s, "declined"), env.filePath(u"second.json"_s));
        const auto acceptAgain = awaitRegion(session, acceptColour);
        QVERIFY(acceptAgain);
        // Decline is the accent label left of Accept, 8 px apart.
        QVERIFY(click(session, QPoint(acceptAgain->left() - 8 - 40, acceptAgain->center().y())));
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->readAllStandardOutput(), "403"_ba);

        // This session has no tray host: start-up says so once and runs on.
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains("Startup: Tray initialization failed"), startTimeout);
        QVERIFY(session.run(u"wmctrl"_s, {u"-c"_s, u"Varnesk"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(session.run(u"xprop"_s, {u"-id"_s, *window, u"WM_STATE"_s})
                                     .value_or(QString())
                                     .contains(u"Iconic"_s),
                                 startTimeout);
        QCOMPARE(app.process().state(), QProcess::Running);
        QCOMPARE(app.output().count("Tray initialization failed"), 1);
    }

    // With trayer as the tray host, closing the window hides it to the tray and the process
    // lives on; a click on the icon brings it back, focused; the menu's Quit ends the run with 0.
    void hideToTrayAndQuit()
    {
        if (QStandardPaths::findExecutable(u"trayer"_s).isEmpty())
            QSKIP("trayer is not installed (scripts/setup installs it)");
        test::DesktopSession session;
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        Trayer trayer(session);
        QVERIFY(trayer.started());
        test::TempEnv env;
        writePreferences({{u"tv_minimize_to_tray"_s, true}});
        App app(session, test::freeLoopbackPort());
        QVERIFY2(app.awaitFirstFrame(), app.output().constData());
        const auto window = windowId(session);
        QVERIFY2(window, "the main window is not listed by the window manager");
        const QString windowDecimal = QString::number(window->toULongLong(nullptr, 16));
        const auto icon = awaitTrayIcon(session);
        QVERIFY2(icon, "trayer did not embed the icon");
        QCOMPARE(visibleWindows(session), QStringList{windowDecimal});

        QVERIFY(session.run(u"wmctrl"_s, {u"-c"_s, u"Varnesk"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(session).isEmpty(), startTimeout);
        QCOMPARE(app.process().state(), QProcess::Running);

        QVERIFY(click(session, icon->center(), 1));
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(session), QStringList{windowDecimal}, startTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(session.run(u"xdotool"_s, {u"getactivewindow"_s}).value_or(QString()).trimmed(),
                                  windowDecimal, startTimeout);

        // The menu pops up at the icon; "Quit Varnesk" is its last entry.
        // Off the spot of the last click: xdotool's --sync waits for a move.
        QVERIFY(click(session, icon->center() + QPoint(1, 1), 3));
        const auto menu = awaitTrayMenu(session, *icon, *window);
        QVERIFY2(menu, "the tray menu did not show");
        QVERIFY(click(session, QPoint(menu->center().x(), menu->bottom() - 10), 1));
        QVERIFY(app.process().waitForFinished(startTimeout));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY(!app.output().contains("Tray initialization failed"));
    }

    // The window shows the logo as its icon. Hidden to the tray after the user moved it, a
    // second start brings it back where it was, whole on the screen, and exits with 0.
    void secondStartShowsItWhereItWas()
    {
        const QPoint moveTo(300, 60);
        if (QStandardPaths::findExecutable(u"trayer"_s).isEmpty())
            QSKIP("trayer is not installed (scripts/setup installs it)");
        const QSize screenSize(1280, 800);
        test::DesktopSession session(screenSize);
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        Trayer trayer(session);
        QVERIFY(trayer.started());
        test::TempEnv env;
        writePreferences({{u"tv_minimize_to_tray"_s, true}});
        const quint16 guardPort = test::freeLoopbackPort();
        App app(session, guardPort);
        QVERIFY2(app.awaitFirstFrame(), app.output().constData());
        const auto window = windowId(session);
        QVERIFY2(window, "the main window is not listed by the window manager");
        const QString windowDecimal = QString::number(window->toULongLong(nullptr, 16));
        QVERIFY2(awaitTrayIcon(session), "trayer did not embed the icon");

        // The logo: its first picture is one of the logo's square sizes (width and height lead).
        const QString icon = session.run(u"xprop"_s, {u"-id"_s, *window, u"-notype"_s, u"32c"_s, u"_NET_WM_ICON"_s})
                                 .value_or(QString());
        QVERIFY2(icon.contains(u"_NET_WM_ICON = "_s), qPrintable(icon));
        const QStringList words = icon.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
        const QList<int> logoSizes{16, 24, 32, 48, 64, 128, 256};
        QVERIFY2(words.size() > 2 && words[0].trimmed() == words[1].trimmed()
                     && logoSizes.contains(words[0].trimmed().toInt()),
                 qPrintable(icon.left(200)));

        QVERIFY(session.run(u"xdotool"_s, {u"windowmove"_s, windowDecimal, QString::number(moveTo.x()),
                                           QString::number(moveTo.y())}));
        QRect before;
        QTRY_VERIFY_WITH_TIMEOUT((before = session.measuredFrame(window->toUInt(nullptr, 16))).topLeft().y() > 0
                                     && before.width() > 560,
                                 startTimeout);
        QVERIFY(session.run(u"wmctrl"_s, {u"-c"_s, u"Varnesk"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(session).isEmpty(), startTimeout);

        App second(session, guardPort);
        QVERIFY(second.process().waitForFinished(startTimeout));
        QCOMPARE(second.process().exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(session), QStringList{windowDecimal}, startTimeout);
        QVERIFY(QRect(QPoint(), screenSize).contains(before));
        QTRY_COMPARE_WITH_TIMEOUT(session.measuredFrame(window->toUInt(nullptr, 16)), before, startTimeout);
    }

    // With minimise-to-tray off, closing the window ends the process with code 0.
    void closeQuits()
    {
        test::DesktopSession session;
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::TempEnv env;
        writePreferences({{u"tv_minimize_to_tray"_s, false}});
        App app(session, test::freeLoopbackPort());
        QVERIFY2(app.awaitFirstFrame(), app.output().constData());
        QVERIFY(windowId(session));
        QVERIFY(session.run(u"wmctrl"_s, {u"-c"_s, u"Varnesk"_s}));
        QVERIFY(app.process().waitForFinished(startTimeout));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    QCoreApplication app(argc, argv);
    TestShellWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shellwindow.moc"
