// Paths of the chat pane and the settings page in the application's real window, under Xvfb
// with a window manager: a file picked with "+" is sent; a file or video that no application
// takes says so; "Save to folder" opens its picker. xdg-open is a stand-in that finds nothing.

#include "support/desktopsession.h"
#include "support/filetree.h"
#include "support/loopbackports.h"
#include "support/ownnetns.h"
#include "support/probedprocess.h"
#include "support/sqlitecli.h"
#include "support/tempenv.h"
#include "framework/json.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr int startTimeout = 60000;

// The application's environment on the session: its own instance port and no session bus (no
// keyring, no file manager service).
QProcessEnvironment appEnvironment(const test::DesktopSession &session)
{
    QProcessEnvironment environment = session.environment();
    environment.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(test::freeLoopbackPort()));
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    return environment;
}

// Clicks the item at path once it shows.
bool clickItem(test::ProbedProcess &app, const test::DesktopSession &session, const QString &path)
{
    const auto item = app.awaitWhere(path);
    return item.at && session.click(*item.at);
}

} // namespace

class TestChatPathsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::inOwnNetworkNamespace())
            QSKIP("ip netns is unavailable (needs root and iproute2): the application is not started");
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
    }

    void pickSendAndOpen()
    {
        test::DesktopSession session(QSize(1280, 900));
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::TempEnv env;
        QVERIFY(test::writeFileTree(env.path(), {{u"config/varnesk/preferences.json"_s,
                                                   serializeJson(Json{{"tv_locale", "en"}, {"tv_theme", "light"}})},
                                                  {u"files/notes.txt"_s, "notes\n"},
                                                  {u"files/clip.mp4"_s, "not really a video\n"}}));
        // The desktop finds no application for anything: xdg-open answers 4, as it does then.
        const QString opened = env.filePath(u"opened.txt"_s);
        QVERIFY(QDir().mkpath(env.filePath(u"bin"_s)));
        QVERIFY(test::writeFile(env.filePath(u"bin/xdg-open"_s),
                                "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened.toUtf8() + "'\nexit 4\n"));
        QVERIFY(QFile::setPermissions(env.filePath(u"bin/xdg-open"_s), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QProcessEnvironment environment = appEnvironment(session);
        environment.insert(u"PATH"_s, env.filePath(u"bin"_s) + u':' + qEnvironmentVariable("PATH"));
        test::ProbedProcess app(QStringLiteral(VARNESK_APP_PROBE), {u"--verbose"_s}, environment, startTimeout);
        QVERIFY2(app.awaitLine("probe ready"), app.report().constData());
        const QString store = env.filePath(u"data/varnesk/varnesk_rooms.sqlite"_s);
        // Sent and done: a card whose file is still uploading does nothing on a tap.
        const auto sentFiles = [&] {
            return test::sqliteRows(
                store, u"SELECT file_name FROM room_attachments WHERE transfer_state = 'ready' ORDER BY file_name"_s);
        };

        // "+" opens the picker; the path typed into it and Return send the file at once.
        const auto pick = [&](const QString &path) {
            if (!clickItem(app, session, u"attachButton"_s))
                return false;
            const bool dialog = app.await([&] {
                const auto active = session.run(u"xdotool"_s, {u"getactivewindow"_s, u"getwindowname"_s});
                return active && !active->trimmed().isEmpty() && active->trimmed() != u"Varnesk"_s;
            });
            return dialog && session.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, path})
                && session.run(u"xdotool"_s, {u"key"_s, u"Return"_s});
        };
        // Where a text shows once the timeline has stopped moving: the same place in two answers,
        // each given after a new frame (a row just added can still scroll the list).
        const auto settled = [&](const QString &text) -> std::optional<QPoint> {
            std::optional<QPoint> last;
            for (int answers = 0; answers < 100; ++answers) {
                const auto now = app.awaitText(text).at;
                if (!now || now == last)
                    return now;
                last = now;
            }
            return std::nullopt;
        };
        QVERIFY2(pick(env.filePath(u"files/notes.txt"_s)), app.report().constData());
        QVERIFY2(app.await([&] { return sentFiles() == QStringList{u"notes.txt"_s}; }), app.report().constData());

        // Its card shows it in its folder: no file manager and no application take it.
        const auto card = settled(u"notes.txt"_s);
        QVERIFY2(card, app.report().constData());
        QVERIFY(session.click(*card));
        QVERIFY2(app.await([&] { return app.printed("ToastCenter: Shown: Could not open folder\n"); }),
                 app.report().constData());
        QCOMPARE(test::contentOf(opened), env.filePath(u"files"_s).toUtf8() + '\n');

        QVERIFY2(pick(env.filePath(u"files/clip.mp4"_s)), app.report().constData());
        QVERIFY2(app.await([&] { return sentFiles() == QStringList{u"clip.mp4"_s, u"notes.txt"_s}; }),
                 app.report().constData());
        const auto video = settled(u"clip.mp4"_s);
        QVERIFY2(video, app.report().constData());
        QVERIFY(session.click(*video));
        QVERIFY2(app.await([&] { return app.printed("ToastCenter: Shown: Could not open video: clip.mp4\n"); }),
                 app.report().constData());
        QVERIFY(test::contentOf(opened).endsWith(QByteArray(env.filePath(u"files/clip.mp4"_s).toUtf8() + "\n")));

        // "Save to folder" on the settings page opens the folder picker, a window of its own.
        QVERIFY2(clickItem(app, session, u"roomRail/railSettingsButton"_s), app.report().constData());
        QVERIFY2(clickItem(app, session, u"settingsPage/destinationTile"_s), app.report().constData());
        QVERIFY2(app.await([&] { return session.windowId(u"Choose folder"_s) != 0; }), app.report().constData());
    }

    // At the smallest width the settings pane has (560 less the rail), no text of a tile breaks
    // inside a word, in the languages of the longest words and in those without spaces.
    void settingsTilesWrapBetweenWords_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("policy");
        for (const QString &locale : {u"en"_s, u"de"_s, u"fi"_s, u"ru"_s, u"et"_s, u"th"_s, u"ja"_s, u"zh-CN"_s, u"ko"_s})
            QTest::newRow(qPrintable(locale)) << locale << u"autoSaveWithinLimit"_s;
        // The longest hint of the receive policy.
        QTest::newRow("en, always confirm") << u"en"_s << u"alwaysConfirm"_s;
        QTest::newRow("de, always confirm") << u"de"_s << u"alwaysConfirm"_s;
    }

    void settingsTilesWrapBetweenWords()
    {
        QFETCH(QString, locale);
        QFETCH(QString, policy);
        test::DesktopSession session(QSize(1280, 1400));
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::TempEnv env;
        QVERIFY(test::writeFileTree(env.path(), {{u"config/varnesk/preferences.json"_s,
                                                   serializeJson(Json{{"tv_locale", locale.toStdString()},
                                                                      {"tv_theme", "light"},
                                                                      {"tv_receive_confirm_policy",
                                                                       policy.toStdString()}})}}));
        test::ProbedProcess app(QStringLiteral(VARNESK_APP_PROBE), {u"--verbose"_s}, appEnvironment(session),
                                startTimeout);
        QVERIFY2(app.awaitLine("probe ready"), app.report().constData());
        QVERIFY2(clickItem(app, session, u"roomRail/railSettingsButton"_s), app.report().constData());
        QVERIFY2(app.awaitWhere(u"settingsPage/settingsHeader"_s).at, app.report().constData());
        // The smallest window, tall enough for every tile: the last one shows once it is.
        const quint32 window = session.windowId(u"Varnesk"_s);
        QVERIFY(window);
        QVERIFY(session.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, QString::number(window), u"-e"_s, u"0,0,0,560,1300"_s}));
        QVERIFY2(app.awaitWhere(u"settingsPage/updateTile"_s).at, app.report().constData());
        // Every tile's title and the two subtitles (the policy's hint, the folder).
        for (const auto &[name, count] : {std::pair(u"tileTitle"_s, 12), std::pair(u"tileSubtitle"_s, 2)}) {
            std::optional<test::ProbedProcess::Words> words;
            QVERIFY2(app.await([&] {
                words = app.words(name);
                return words && words->shown == count;
            }), qPrintable(name + u": "_s + QString::number(words ? words->shown : -1) + u" shown\n"_s + QString::fromUtf8(app.report())));
            QVERIFY2(words->broken.isEmpty(), qPrintable(words->broken.join(u" | "_s)));
        }
    }

    // A language picked on the settings page reaches the room header's summary at once.
    void languageReachesTheHeader()
    {
        test::DesktopSession session(QSize(1280, 900));
        if (!session.isReady())
            QSKIP(qPrintable(session.skipReason()));
        test::TempEnv env;
        QVERIFY(test::writeFileTree(env.path(), {{u"config/varnesk/preferences.json"_s,
                                                   serializeJson(Json{{"tv_locale", "en"}, {"tv_theme", "light"}})}}));
        test::ProbedProcess app(QStringLiteral(VARNESK_APP_PROBE), {u"--verbose"_s}, appEnvironment(session),
                                startTimeout);
        QVERIFY2(app.awaitLine("probe ready"), app.report().constData());
        // Loopback is this namespace's only address.
        QVERIFY2(app.awaitText(u"1 devices · 127.0.0.1 (Local)"_s).at, app.report().constData());

        QVERIFY2(clickItem(app, session, u"roomRail/railSettingsButton"_s), app.report().constData());
        QVERIFY2(clickItem(app, session, u"settingsPage/languageChoice"_s), app.report().constData());
        const auto chinese = app.awaitText(u"Simplified Chinese"_s);
        QVERIFY2(chinese.at, app.report().constData());
        QVERIFY(session.click(*chinese.at));
        // Back to the room: the rail's settings button closes the page again.
        QVERIFY2(app.awaitText(u"简体中文"_s).at, app.report().constData());
        QVERIFY2(clickItem(app, session, u"roomRail/railSettingsButton"_s), app.report().constData());
        QVERIFY2(app.awaitText(u"1 台设备 · 127.0.0.1 (本机)"_s).at, app.report().constData());
    }
};

int main(int argc, char **argv)
{
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    QCoreApplication app(argc, argv);
    TestChatPathsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatpathswindow.moc"
