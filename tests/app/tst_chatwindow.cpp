// Chatting between two applications in real windows on a private LAN of network namespaces,
// each under its own X server: typed text, files dragged in from another program, a pasted
// image and a link opened from a bubble, all by xdotool and xclip.

#include "features/rooms/roomrules.h"
#include "support/desktoplan.h"
#include "support/filetree.h"
#include "support/sqlitecli.h"

#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The drag source's flat colour, which nothing else on the screen has.
const QString sourceColour = u"FFB0127A"_s;
// Link text in a bubble of someone else's, light theme.
const QString linkColour = u"FF1668DC"_s;

} // namespace

class TestChatWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            QSKIP("xclip is not installed (scripts/setup installs it)");
    }

    void chatBetweenWindows()
    {
        test::DesktopLan desktops(2, {QStringLiteral(VARNESK_EXECUTABLE), QStringLiteral(VARNESK_SCREENTOOL)});
        VARNESK_REQUIRE_DESKTOP_LAN(desktops);
        test::DesktopHost &owner = desktops.host(1);
        test::DesktopHost &member = desktops.host(2);

        // A recording xdg-open first on the PATH: links land in a file, no browser starts.
        QTemporaryDir work;
        const QString opened = test::openedLinksFile(work.path());
        const QProcessEnvironment extra = test::recordingLinkOpener(work.path());
        QVERIFY(!extra.isEmpty());
        QVERIFY(owner.startApplication({}, extra));
        QVERIFY(member.startApplication({}, extra));
        const QString roomId = test::ownedRoom(owner);
        QVERIFY(!roomId.isEmpty());
        QVERIFY(!test::ownedRoom(member).isEmpty());
        QVERIFY(test::joinThroughWindows(member, owner, roomId));
        const QString avatar = test::argbText(roomAvatarColor(roomId, false).rgba());
        const auto ownerAvatar = owner.awaitRailAvatar(avatar, 0);
        QVERIFY(ownerAvatar);
        QVERIFY(owner.click(*ownerAvatar));
        const auto memberAvatar = member.awaitRailAvatar(avatar, 1);
        QVERIFY(memberAvatar);
        QVERIFY(member.click(*memberAvatar));
        const auto ownerWindow = owner.windowRect();
        const auto memberWindow = member.windowRect();
        QVERIFY(ownerWindow && memberWindow);

        // Typed text reaches the owner's store and its pane.
        const auto say = [&](const QString &text) {
            return member.click(test::messageFieldPoint(*memberWindow)) && member.type(text) && member.key(u"Return"_s);
        };
        QVERIFY(say(u"see www.example.com"_s));
        const QString bodies = u"SELECT body FROM room_messages WHERE room_id = '"_s + roomId
                               + u"' AND body <> '' ORDER BY room_seq"_s;
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(owner.storeFile(), bodies), QStringList{u"see www.example.com"_s},
                                  test::desktopLimitMs);
        const auto link = owner.awaitColour(linkColour, QSize(40, 4));
        QVERIFY2(link, "the owner's pane shows no link");
        QVERIFY(ownerWindow->contains(*link));

        // A click on the link opens it, with the scheme put in front.
        QVERIFY(owner.click(link->center()));
        QTRY_COMPARE_WITH_TIMEOUT(test::contentOf(opened), "https://www.example.com\n"_ba, test::desktopLimitMs);

        // Six files dragged in from another program: the overlay while over the pane, the
        // confirmation on the drop, then one message each.
        QStringList files;
        for (int i = 1; i <= 6; ++i) {
            files << work.filePath(u"dropped-%1.txt"_s.arg(i));
            QVERIFY(test::writeFile(files.last(), "dropped file " + QByteArray::number(i) + '\n'));
        }
        QProcess &source = *member.startProgram(QStringLiteral(VARNESK_DRAGSOURCE), QStringList{sourceColour} + files);
        QVERIFY(test::waitForLine(source, [](const QString &line) { return line == u"READY"_s; },
                                  test::desktopLimitMs));
        const auto sourceRect = member.awaitColour(sourceColour, QSize(60, 60));
        QVERIFY(sourceRect);
        QPoint target = memberWindow->center() + QPoint(34, -60);
        if (sourceRect->adjusted(-100, -100, 100, 100).contains(target))
            target = QPoint(memberWindow->left() + 68 + 40, memberWindow->top() + 120);
        const QPoint probe = target + QPoint(60, 40);
        const auto blank = member.pixel(probe);
        QVERIFY(blank);
        const auto move = [&](QPoint to) {
            return test::movePointer([&](const QStringList &arguments) { return member.run(u"xdotool"_s, arguments); }, to);
        };
        QVERIFY(move(sourceRect->center()));
        QVERIFY(member.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s}));
        for (int step = 1; step <= 8; ++step)
            QVERIFY(move(sourceRect->center() + (target - sourceRect->center()) * step / 8));
        const bool overlay = QTest::qWaitFor([&] {
            // Wiggling keeps XDND positions coming while the target gets ready.
            move(target + QPoint(2, 0));
            move(target);
            const auto now = member.pixel(probe);
            return now && now != blank && QColor::fromRgba(now->toUInt(nullptr, 16)).green()
                                              > QColor::fromRgba(now->toUInt(nullptr, 16)).red();
        }, test::desktopLimitMs);
        QVERIFY(member.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s}));
        QVERIFY2(overlay, "no drop overlay over the pane");
        QVERIFY(test::waitForLine(source, [](const QString &line) { return line.startsWith(u"DROPPED"_s); },
                                  test::desktopLimitMs));
        const auto confirm = member.awaitDialogButton();
        QVERIFY2(confirm, "no confirmation for the dropped files");
        QVERIFY(member.click(confirm->center()));
        const QString names = u"SELECT a.file_name FROM room_attachments a JOIN room_messages m ON m.room_id = "
                              u"a.room_id AND m.message_id = a.message_id WHERE a.room_id = '"_s
                              + roomId + u"' AND a.file_name LIKE 'dropped-%' ORDER BY a.file_name"_s;
        QStringList expected;
        for (const QString &file : std::as_const(files))
            expected << QFileInfo(file).fileName();
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(member.storeFile(), names), expected, test::desktopLimitMs);
        QCOMPARE(test::sqliteRows(member.storeFile(), u"SELECT count(DISTINCT message_id) FROM room_attachments "
                                                      u"WHERE file_name LIKE 'dropped-%'"_s),
                 QStringList{u"6"_s});
        QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(owner.storeFile(), names), expected, test::desktopLimitMs);
        source.kill();

        // An image on the clipboard, pasted with Ctrl+V: it is asked about and sent under the
        // clip's name, from the private clips folder.
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(QColor(u"#3366CC"_s));
        const QString png = work.filePath(u"clip.png"_s);
        QVERIFY(image.save(png, "PNG"));
        QVERIFY(member.run(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"image/png"_s, u"-i"_s, png}));
        QVERIFY(member.click(test::messageFieldPoint(*memberWindow)));
        QVERIFY(member.key(u"ctrl+v"_s));
        const auto confirmClip = member.awaitDialogButton();
        QVERIFY2(confirmClip, "no confirmation for the pasted image");
        QVERIFY(member.click(confirmClip->center()));
        const QString clipNames = u"SELECT file_name FROM room_attachments WHERE room_id = '"_s + roomId
                                  + u"' AND file_name LIKE 'varnesk_clip_%.png'"_s;
        QStringList clips;
        QVERIFY(QTest::qWaitFor([&] { return !(clips = test::sqliteRows(member.storeFile(), clipNames)).isEmpty(); },
                                test::desktopLimitMs));
        QCOMPARE(clips.size(), 1);
        QDirIterator cache(member.home() + u"/cache"_s, {clips.first()}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(cache.hasNext(), "the clip is not in the cache");
        const QString clipPath = cache.next();
        QCOMPARE(QFileInfo(clipPath).dir().dirName(), u"clips"_s);
        QCOMPARE(test::contentOf(clipPath), test::contentOf(png));

        // With the timeline full, the newest message is drawn at its bottom, just above the
        // send bar. Its long link is the largest region of link colour.
        QVERIFY(say(u"www.example.com/the/newest/message/of/all"_s));
        const auto newest = owner.awaitColour(linkColour, QSize(link->width() + 60, 4));
        QVERIFY2(newest, "the newest message's link is not shown");
        QVERIFY2(newest->bottom() > ownerWindow->bottom() - 60 - 120 && newest->bottom() < ownerWindow->bottom() - 60,
                 qPrintable(u"the newest message is not at the bottom: its link ends at %1, the window at %2"_s
                                .arg(newest->bottom()).arg(ownerWindow->bottom())));
    }
};

QTEST_GUILESS_MAIN(TestChatWindow)
#include "tst_chatwindow.moc"
