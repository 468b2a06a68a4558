// The desktop shell as a keyboard user and a screen reader meet it, in a real window: every
// control named and reached by Tab in reading order with the accent ring, presses over AT-SPI
// that do what clicks do, Escape and Return in the dialogs the user opens, toasts as alerts.

#include "support/accessibleclient.h"
#include "support/desktoplan.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const QString lanApi = u"https://127.0.0.1:53317/api/trelvo/v2"_s;
const QString button = u"push button"_s;
const QString accent = u"FF0A8243"_s;
const QString listItem = u"list item"_s;
const QString dialog = u"dialog"_s;
// The send bar's field as the round reads it: named by its hint, as no label stands beside it.
const QString messageField = u"text \"Type a message or pick a file\""_s;

QString label(const test::AccessibleNode &node)
{
    return node.role + u" \""_s + node.name + u'"';
}

} // namespace

class TestAccessibleShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktops = std::make_unique<test::DesktopLan>(
            1, test::DesktopLanPrograms{QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(*m_desktops);
        test::DesktopHost &host = m_desktops->host(1);
        QVERIFY(host.startAccessibility());
        // The folder the receive tile names, in a folder of folders for the picker to walk.
        QVERIFY(QDir().mkpath(host.home() + u"/home/picked/inner"_s));
        QVERIFY(host.startApplication({{u"tv_receive_confirm_policy"_s, u"alwaysConfirm"_s},
                                       {u"tv_destination"_s, QString(host.home() + u"/home/picked/inner"_s)}}));
        m_client = std::make_unique<test::AccessibleClient>(host, QStringLiteral(VARNESK_ATSPI_CLIENT));
        VARNESK_REQUIRE_ACCESSIBLE(*m_client);
        QVERIFY(!test::ownedRoom(host).isEmpty());
        // The own room opens at the start; its send bar is there once the pane is.
        QVERIFY(m_client->await(button, u"Send"_s));
    }

    // Every button a screen reader meets has a name and a press.
    void controlsAreNamed()
    {
        const auto nodes = m_client->tree();
        QVERIFY(!nodes.empty());
        for (const test::AccessibleNode &node : nodes) {
            if (node.role == button) {
                QVERIFY2(!node.name.isEmpty(), qPrintable(m_client->treeText()));
                QVERIFY2(node.actions.contains(u"Press"_s), qPrintable(node.toString()));
            }
            // Icon code points are never read aloud: they lie in the font's private use area.
            for (const QChar c : node.name)
                QVERIFY2(c.category() != QChar::Other_PrivateUse, qPrintable(node.toString()));
        }
    }

    // Tab from the message field goes round every control once, in reading order, each ringed
    // in the accent; Shift+Tab goes round the other way.
    void tabGoesRound()
    {
        test::DesktopHost &host = m_desktops->host(1);
        const auto field = m_client->await(u"text"_s, QString());
        QVERIFY(field);
        QVERIFY(host.click(field->rect.center()));
        QVERIFY(m_client->awaitFocus(u"text"_s, QString()));

        // Each button reached shows the accent ring at its left edge, a room at its avatar's.
        const auto ringed = [&](const test::AccessibleNode &node) {
            if (node.role != button)
                return true;
            const QPoint edge = node.rect.width() > 60 ? QPoint(node.rect.center().x() - 22 - 2, node.rect.center().y())
                                                       : QPoint(node.rect.left() + 1, node.rect.center().y());
            return host.awaitPixel(edge, accent);
        };
        const auto round = [&](const QString &key, bool checkRings) {
            QStringList seen;
            for (int step = 0; step < 40; ++step) {
                const auto now = m_client->moveFocus(key);
                if (!now) {
                    seen << u"(stays)"_s;
                    break;
                }
                seen << label(*now);
                if (checkRings && !ringed(*now))
                    seen << u"(no ring)"_s;
                if (now->role == u"text"_s)
                    break;
            }
            return seen;
        };
        const QStringList forward = round(u"Tab"_s, true);
        QVERIFY2(forward.size() > 2, qPrintable(forward.join(u", "_s)));
        const QString room = forward.value(1);
        QVERIFY2(room.startsWith(button), qPrintable(forward.join(u", "_s)));
        const QStringList expected{room,
                                   u"push button \"Join shared group\""_s,
                                   u"push button \"Settings\""_s,
                                   u"push button \"Device name\""_s,
                                   u"push button \"Device list\""_s,
                                   u"push button \"Generate join QR code\""_s,
                                   u"push button \"Screenshot\""_s,
                                   messageField};
        // "Pick files" sits inside the field and comes right after it: it starts the round.
        QCOMPARE(forward, QStringList(u"push button \"Pick files\""_s) + expected);

        const QStringList backward = round(u"shift+Tab"_s, false);
        QStringList reversed = expected;
        std::reverse(reversed.begin(), reversed.end());
        reversed.removeFirst();
        reversed << u"push button \"Pick files\""_s << messageField;
        QCOMPARE(backward, reversed);
    }

    // A press over AT-SPI opens what a click opens; Escape closes the join dialog; Return in it
    // asks to join, and an empty address is told in a toast that shows as an alert.
    void pressEscapeReturn()
    {
        test::DesktopHost &host = m_desktops->host(1);
        QVERIFY(m_client->act(button, u"Join shared group"_s));
        QVERIFY(m_client->await(u"dialog"_s, u"Join device"_s));
        QString focus;
        QVERIFY2(m_client->awaitFocus(u"text"_s, QString(), &focus), qPrintable(focus));
        QVERIFY(host.key(u"Escape"_s));
        QVERIFY(m_client->awaitGone(u"dialog"_s, u"Join device"_s));

        QVERIFY(m_client->act(button, u"Join shared group"_s));
        QVERIFY(m_client->await(u"dialog"_s, u"Join device"_s));
        QVERIFY2(m_client->awaitFocus(u"text"_s, QString(), &focus), qPrintable(focus));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_client->await(u"alert"_s, u"Enter the owner device IP address."_s));
        QVERIFY(m_client->act(button, u"Cancel"_s));
        QVERIFY(m_client->awaitGone(u"dialog"_s, u"Join device"_s));

        // The settings button opens the settings page, whose close button closes it.
        QVERIFY(m_client->act(button, u"Settings"_s));
        QVERIFY(m_client->act(button, u"Close"_s));
        QVERIFY(m_client->awaitGone(button, u"Close"_s));
    }

    // The receive request opens unasked while the user may be typing: Return answers nothing,
    // a keyboard user moves to a button and presses it; a screen reader's press answers too.
    void answerReceiveRequest()
    {
        test::DesktopHost &host = m_desktops->host(1);
        const auto offer = [&](const QString &name) {
            QJsonObject file{{u"id"_s, u"n1"_s}, {u"fileName"_s, name}, {u"size"_s, 5},
                             {u"fileType"_s, u"text/plain"_s}};
            QJsonObject body{{u"info"_s, QJsonObject{{u"alias"_s, u"Outside"_s}, {u"version"_s, u"2.1"_s},
                                                     {u"deviceType"_s, u"headless"_s},
                                                     {u"fingerprint"_s, u"OUTSIDE-SENDER"_s},
                                                     {u"port"_s, 53317}, {u"protocol"_s, u"https"_s},
                                                     {u"download"_s, false}}},
                             {u"files"_s, QJsonObject{{u"n1"_s, file}}}};
            QProcess *curl = host.startProgram(
                u"curl"_s, {u"-sS"_s, u"--insecure"_s, u"--noproxy"_s, u"*"_s, u"--max-time"_s, u"100"_s, u"-o"_s,
                            u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"-H"_s, u"Content-Type: application/json"_s,
                            u"--data-binary"_s, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                            lanApi + u"/prepare-upload"_s});
            return curl;
        };
        const QString heading = u"Outside wants to send files"_s;
        const auto answer = [](QProcess *curl) {
            return QTest::qWaitFor([&] { return curl->state() == QProcess::NotRunning; }, test::desktopLimitMs)
                ? curl->readAllStandardOutput() : QByteArray("(no answer)");
        };

        QProcess *declined = offer(u"declined.txt"_s);
        QVERIFY(m_client->await(u"dialog"_s, heading));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_client->tabTo(button, u"Decline"_s));
        // Still open: the Return before answered nothing.
        QVERIFY(!m_client->find(u"dialog"_s, heading).empty());
        QVERIFY(host.key(u"space"_s));
        QCOMPARE(answer(declined), "403"_ba);
        QVERIFY(m_client->awaitGone(u"dialog"_s, heading));

        QProcess *accepted = offer(u"accepted.txt"_s);
        QVERIFY(m_client->act(button, u"Accept"_s));
        QCOMPARE(answer(accepted), "200"_ba);
        QVERIFY(m_client->awaitGone(u"dialog"_s, heading));
    }

    // Each setting through the keyboard or a screen reader's press: a switch by its name, a
    // choice by the arrow keys, the device name through its dialog, shown as typed.
    void changeSettings()
    {
        test::DesktopHost &host = m_desktops->host(1);
        QVERIFY(m_client->act(button, u"Settings"_s));
        const QString checkBox = u"check box"_s;
        const auto notifications = m_client->await(checkBox, u"Notifications"_s);
        QVERIFY(notifications);
        QVERIFY(notifications->has(u"checked"_s));
        QVERIFY(m_client->act(checkBox, u"Notifications"_s));
        QVERIFY(QTest::qWaitFor([&] {
            const auto now = m_client->find(checkBox, u"Notifications"_s);
            return !now.empty() && !now.front().has(u"checked"_s);
        }, test::desktopLimitMs));

        // The theme by the keyboard alone: Tab to it, Space opens it, Down and Return choose.
        QVERIFY(m_client->act(button, u"Close"_s, u"SetFocus"_s));
        QVERIFY(m_client->awaitFocus(button, u"Close"_s));
        bool reached = false;
        for (int step = 0; step < 8 && !reached; ++step) {
            const auto now = m_client->moveFocus(u"Tab"_s);
            QVERIFY(now);
            reached = now->role == u"combo box"_s && now->name == u"Theme"_s;
        }
        QVERIFY(reached);
        QVERIFY(host.key(u"space"_s));
        // The open list shows every choice.
        QVERIFY(m_client->await(u"label"_s, u"Dark"_s));
        QVERIFY(host.key(u"Down"_s));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] {
            const auto now = m_client->find(u"combo box"_s, u"Theme"_s);
            // Closed: the choice's own label is the one "Dark" left.
            return !now.empty() && now.front().description == u"Dark"_s && m_client->find(u"label"_s, u"Dark"_s).size() == 1;
        }, test::desktopLimitMs));

        // The device name: its tile opens the name dialog, Return saves what was typed.
        QVERIFY(m_client->act(u"list item"_s, u"Device name"_s));
        QVERIFY(m_client->await(u"dialog"_s, u"Device name"_s));
        QString focus;
        QVERIFY2(m_client->awaitFocus(u"text"_s, QString(), &focus), qPrintable(focus));
        QVERIFY(host.key(u"ctrl+a"_s));
        const QString name = u"<b>Desk</b> & co"_s;
        QVERIFY(host.type(name));
        QVERIFY(host.key(u"Return"_s));
        QVERIFY(m_client->awaitGone(u"dialog"_s, u"Device name"_s));
        // Markup in a name shows as typed.
        QVERIFY(m_client->await(u"label"_s, name));
        QVERIFY(m_client->act(button, u"Close"_s));
        QVERIFY(m_client->awaitGone(button, u"Close"_s));
    }

    // Each field is named by its label, or by its hint where none stands beside it; the hint
    // of a labelled field is its description.
    void fieldsAreNamed_data()
    {
        QTest::addColumn<QStringList>("presses"); // "role|name" pressed in turn to show the field
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("closes");  // the same, "key|K" a key, after it
        QTest::newRow("send bar") << QStringList() << u"Type a message or pick a file"_s
                                  << u"Type a message or pick a file"_s << QStringList();
        QTest::newRow("join address") << QStringList{u"push button|Join shared group"_s} << u"Device IP"_s
                                      << u"192.168.1.8:53317"_s << QStringList{u"key|Escape"_s};
        QTest::newRow("device name") << QStringList{u"push button|Settings"_s, u"list item|Device name"_s}
                                     << u"Device name"_s << u"Enter a new device name"_s
                                     << QStringList{u"key|Escape"_s, u"push button|Close"_s};
    }

    void fieldsAreNamed()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QStringList, closes);
        const auto step = [&](const QString &what) {
            const QString role = what.section(u'|', 0, 0);
            const QString target = what.section(u'|', 1);
            return role == u"key"_s ? m_desktops->host(1).key(target) : m_client->act(role, target);
        };
        for (const QString &press : presses)
            QVERIFY2(step(press), qPrintable(press));
        const auto field = m_client->await(u"text"_s, name);
        QVERIFY2(field, qPrintable(m_client->treeText()));
        QCOMPARE(field->description, description);
        for (const QString &close : closes)
            QVERIFY2(step(close), qPrintable(close));
        if (!closes.isEmpty())
            QVERIFY(m_client->awaitGone(u"text"_s, name));
    }

    // Every option of an open choice is named by what it shows.
    void choiceOptionsAreNamed_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("theme") << u"Theme"_s << QStringList{u"System"_s, u"Light"_s, u"Dark"_s};
        QTest::newRow("language") << u"Language"_s << QStringList{u"System"_s, u"English"_s, u"Simplified Chinese"_s};
        QTest::newRow("receive policy") << u"Receive confirmation"_s
                                        << QStringList{u"Save all files automatically"_s,
                                                       u"Auto-save files up to 150 MB"_s,
                                                       u"Manually confirm every file"_s};
    }

    void choiceOptionsAreNamed()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, options);
        test::DesktopHost &host = m_desktops->host(1);
        QVERIFY(m_client->act(button, u"Settings"_s));
        QVERIFY(m_client->act(u"combo box"_s, choice, u"SetFocus"_s));
        QVERIFY(m_client->awaitFocus(u"combo box"_s, choice));
        QVERIFY(host.key(u"space"_s));
        for (const QString &option : options)
            QVERIFY2(m_client->await(listItem, option), qPrintable(option + u"\n"_s + m_client->treeText()));
        QVERIFY(host.key(u"Escape"_s));
        QVERIFY(m_client->awaitGone(listItem, options.last()));
        QVERIFY(m_client->act(button, u"Close"_s));
        QVERIFY(m_client->awaitGone(button, u"Close"_s));
    }

    // The folder picker is a dialog a screen reader names and presses: its "up" button, its
    // folder rows and its confirm button, which stores the folder it shows.
    void pickFolder()
    {
        const QString picked = m_desktops->host(1).home() + u"/home/picked"_s;
        QVERIFY(m_client->act(button, u"Settings"_s));
        const auto tile = m_client->await(listItem, u"Save to folder"_s);
        QVERIFY(tile);
        QCOMPARE(tile->description, picked + u"/inner"_s);
        QVERIFY(m_client->act(listItem, u"Save to folder"_s));
        QVERIFY2(m_client->await(dialog, u"Choose folder"_s), qPrintable(m_client->treeText()));
        QVERIFY2(m_client->act(button, u"Parent Directory"_s), qPrintable(m_client->treeText()));
        // Up in the folder that holds the stored one, which shows as a row.
        QVERIFY2(m_client->await(u"table cell"_s, u"inner"_s), qPrintable(m_client->treeText()));
        QVERIFY(m_client->act(button, u"Choose folder"_s));
        QVERIFY(m_client->awaitGone(dialog, u"Choose folder"_s));
        QVERIFY(QTest::qWaitFor([&] {
            const auto now = m_client->find(listItem, u"Save to folder"_s);
            return !now.empty() && now.front().description == picked;
        }, test::desktopLimitMs));
        QVERIFY(m_client->act(button, u"Close"_s));
        QVERIFY(m_client->awaitGone(button, u"Close"_s));
    }

    // A text typed and sent with Return shows as a row of the timeline, as typed; its copy
    // button is reached by the keyboard; its menu, opened by a secondary click, takes the keys:
    // the arrows move in it, Escape closes it.
    void sendAndOpenMessageMenu()
    {
        test::DesktopHost &host = m_desktops->host(1);
        const auto field = m_client->await(u"text"_s, QString());
        QVERIFY(field);
        QVERIFY(host.click(field->rect.center()));
        QVERIFY(m_client->awaitFocus(u"text"_s, QString()));
        const QString text = u"plain <i>text</i>"_s;
        QVERIFY(host.type(text));
        QVERIFY(host.key(u"Return"_s));
        const auto row = m_client->await(u"list item"_s, text);
        QVERIFY(row);

        const auto screenshot = m_client->moveFocus(u"shift+Tab"_s);
        QVERIFY(screenshot && screenshot->name == u"Screenshot"_s);
        const auto copyButton = m_client->moveFocus(u"shift+Tab"_s);
        QVERIFY(copyButton && copyButton->role == button && copyButton->name == u"Copy"_s);
        QVERIFY(host.key(u"space"_s));
        QVERIFY(m_client->await(u"alert"_s, u"Copied to Clipboard"_s));

        // An own message's bubble stands at the row's right, its footer below it.
        QVERIFY(host.click(QPoint(row->rect.right() - 30, row->rect.top() + 12), 3));
        const auto copy = m_client->await(u"menu item"_s, u"Copy"_s);
        QVERIFY(copy);
        // The menu lies inside the window, though the bubble stands at its right edge.
        const auto frames = m_client->find(u"frame"_s, QString());
        QVERIFY(!frames.empty());
        for (const QString &entry : {u"Copy"_s, u"Delete Message"_s}) {
            const auto item = m_client->await(u"menu item"_s, entry);
            QVERIFY(item);
            QVERIFY2(frames.front().rect.contains(item->rect),
                     qPrintable(item->toString() + u" outside "_s + frames.front().toString()));
        }
        QVERIFY(m_client->awaitFocus(u"menu item"_s, u"Copy"_s));
        QVERIFY(m_client->moveFocus(u"Down"_s));
        QVERIFY(m_client->awaitFocus(u"menu item"_s, u"Delete Message"_s));
        QVERIFY(host.key(u"Escape"_s));
        QVERIFY(m_client->awaitGone(u"menu item"_s, u"Copy"_s));
        QVERIFY(m_client->await(u"list item"_s, text));
    }

    // A long timeline by the keyboard from a message: Home and End to the first and the last,
    // Page Up and Page Down a screenful on (more than one row, less than all).
    void timelineKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // Row 0 is the first message, the one sent before the rows.
        QTest::newRow("Home") << rows << u"Home"_s << 0 << 0;
        QTest::newRow("End") << 0 << u"End"_s << rows << rows;
        QTest::newRow("Page Up") << rows << u"Prior"_s << 1 << rows - 2;
        QTest::newRow("Page Down") << 0 << u"Next"_s << 2 << rows - 1;
    }

    void timelineKeys()
    {
        QFETCH(int, from);
        QFETCH(QString, key);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        test::DesktopHost &host = m_desktops->host(1);
        if (m_client->find(listItem, rowName(rows)).empty()) {
            QVERIFY(m_client->act(u"text"_s, u"Type a message or pick a file"_s, u"SetFocus"_s));
            QVERIFY(m_client->awaitFocus(u"text"_s, u"Type a message or pick a file"_s));
            for (int row = 1; row <= rows; ++row) {
                QVERIFY(host.type(rowName(row)));
                QVERIFY(host.key(u"Return"_s));
            }
            QVERIFY(m_client->await(listItem, rowName(rows)));
        }
        // The first row may lie out of view, where the list has not made it: End, then Home.
        QVERIFY(m_client->act(listItem, rowName(rows), u"SetFocus"_s));
        QVERIFY(m_client->awaitFocus(listItem, rowName(rows)));
        if (from == 0) {
            QVERIFY(host.key(u"Home"_s));
            QVERIFY(m_client->awaitFocus(listItem, firstMessage));
        }
        QVERIFY(host.key(key));
        QString seen;
        QVERIFY2(QTest::qWaitFor([&] {
            const auto focus = m_client->focus();
            seen = focus ? focus->toString() : u"(none)"_s;
            if (!focus || focus->role != listItem)
                return false;
            const int reached = focus->name == firstMessage ? 0
                : focus->name.startsWith(u"row "_s) ? focus->name.mid(4).toInt() : -1;
            return lowest <= reached && reached <= highest;
        }, test::desktopLimitMs), qPrintable(seen));
    }

    // A message tells who sent it and when beside its text; the menu key and Shift+F10 on it
    // open its menu, as a secondary click does: the keys move in it, Escape closes it.
    void messageMenuByKeyboard_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("menu key") << u"Menu"_s;
        QTest::newRow("Shift+F10") << u"shift+F10"_s;
    }

    void messageMenuByKeyboard()
    {
        QFETCH(QString, key);
        test::DesktopHost &host = m_desktops->host(1);
        const QString last = rowName(rows);
        // From wherever the keys left the focus, the last row, in view.
        QVERIFY(host.key(u"End"_s));
        QVERIFY(m_client->awaitFocus(listItem, last));
        const auto message = m_client->await(listItem, last);
        QVERIFY(message);
        // An own message: no sender line, the time its footer shows.
        QVERIFY2(QRegularExpression(u"^\\d\\d:\\d\\d$"_s).match(message->description).hasMatch(),
                 qPrintable(message->toString()));
        QVERIFY(m_client->act(listItem, last, u"SetFocus"_s));
        QVERIFY(m_client->awaitFocus(listItem, last));
        QVERIFY(host.key(key));
        QVERIFY(m_client->await(u"popup menu"_s, QString()));
        QVERIFY(m_client->awaitFocus(u"menu item"_s, u"Copy"_s));
        QVERIFY(m_client->moveFocus(u"Down"_s));
        QVERIFY(m_client->awaitFocus(u"menu item"_s, u"Delete Message"_s));
        QVERIFY(host.key(u"Escape"_s));
        QVERIFY(m_client->awaitGone(u"menu item"_s, u"Delete Message"_s));
        QVERIFY(m_client->awaitFocus(listItem, last));
    }

private:
    // The rows of the long timeline, more than a window shows.
    static constexpr int rows = 24;
    static inline const QString firstMessage = u"plain <i>text</i>"_s;
    static QString rowName(int row) { return u"row %1"_s.arg(row, 2, 10, QChar(u'0')); }

    std::unique_ptr<test::DesktopLan> m_desktops;
    // Ends before the desktop whose bus it asks.
    std::unique_ptr<test::AccessibleClient> m_client;
};

QTEST_GUILESS_MAIN(TestAccessibleShell)
#include "tst_accessibleshell.moc"
