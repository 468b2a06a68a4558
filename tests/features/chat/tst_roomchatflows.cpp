/*
 * Runs the chat pane's view models against fakes, with no QML: file picking, drops and pastes,
 * message menus, links, the header and its commands, leaving, inviting, renaming and the language
 * of the texts. A case usually builds a Pane, queues the dialog answers beforehand, runs a flow to
 * its end with awaitResult, then compares the fakes' records and the toast. The flows swallow a
 * failing action and turn it into a toast, so that text is the visible sign of an error. Expected
 * texts are English, so a case that switches the process-wide LocaleSettings has to put it back.
 */
#include "core/group/groupmemberservice.h"
#include "features/chat/chatfakes.h"
#include "features/chat/ifilepicker.h"
#include "features/chat/roomchatviewmodel.h"
#include "features/rooms/fakeroomactions.h"
#include "features/rooms/roomrules.h"
#include "framework/errors.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/scripteddialogpresenter.h"
#include "support/viewtexts.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using varnesk::test::awaitResult;
using varnesk::test::FakeClipboard;
using varnesk::test::FakeOpener;
using varnesk::test::FakePicker;
using varnesk::test::FakeRoomChatActions;
using varnesk::test::ScriptedDialogPresenter;
using PickAnswer = std::optional<QList<QUrl>>;
// The answer column of pickedNothing stores this type in the test table. The alias and the
// optional spelled out there are one and the same type.
Q_DECLARE_METATYPE(PickAnswer)
Q_DECLARE_METATYPE(varnesk::TextKey)

namespace {

// The room side of leaving: what was left and selected.
struct Rooms
{
    // Two rooms with the first one selected: leaving room1 then has room2 to move the selection
    // to, which leaveConfirmedMovesTheSelection relies on.
    Rooms()
    {
        actions->selected = u"room1"_s;
        actions->ids = QStringList{u"room1"_s, u"room2"_s};
    }

    // The environment shares the actions pointer with this struct, so calls the model makes
    // through it show up in left and selections.
    RoomFlowEnvironment flows()
    {
        RoomFlowEnvironment env;
        env.rooms = actions;
        return env;
    }

    // Must stay above the two references: members are initialised in the order of declaration, and
    // both bind to fields of the object made here.
    std::shared_ptr<test::FakeRoomActions> actions = std::make_shared<test::FakeRoomActions>();
    // A reference, not a copy, so a comparison after a flow sees what was recorded since
    // construction.
    const QStringList &left = actions->calls;
    const QList<std::optional<QString>> &selections = actions->selections;
};

// The same room seen from either side, with owned as the switch. An owned room should show the
// local alias and address, a joined one the owner's. The stored name matches neither alias, so a
// title taken from it by mistake would fail the comparison.
ChatRoomInput roomInput(bool owned)
{
    RoomState room;
    room.roomId = u"room1"_s;
    room.name = u"Stored name"_s;
    room.isOwner = owned;
    room.ownerOnline = true;
    room.ownerAlias = u"Bob's laptop"_s;
    room.ownerIp = u"10.0.0.2"_s;
    return ChatRoomInput{room, 2, u"10.0.0.1"_s, u"Desk"_s};
}

// A row with an id and a body and nothing else set. An empty body gives a message with nothing to
// copy.
BubbleRow message(const QString &id, const QString &body)
{
    BubbleRow row;
    row.messageId = id;
    row.body = body;
    return row;
}

// A pane over a scripted presenter, a toast area of its own and the recording room side.
struct Pane
{
    // The script holds the dialog answers in the order in which the flow will open the dialogs: a
    // menu key followed by true picks a menu item and then confirms it. Without a script the case
    // expects no dialog.
    explicit Pane(QList<ScriptedDialogPresenter::Answer> script = {})
        : dialogs(std::move(script))
    {
        QVERIFY(clips.isValid());
        // A path below the temporary directory that is not created here, so a case can tell from
        // its existence whether a pasted image was written.
        side->clips = clips.filePath(u"clips"_s);
        model.setActions(side);
        model.setLocale(&LocaleSettings::instance());
        model.setPresenter(&dialogs);
        model.setToasts(&toasts);
        model.setClipboard(clipboard);
        model.setOpener(opener);
        model.setRoomId(u"room1"_s);
        // One message with text and one without, which is the difference the bubble menu cases
        // need.
        model.messages()->setRows({message(u"m1"_s, u"hello"_s), message(u"m2"_s, QString())});
    }

    QTemporaryDir clips;
    std::shared_ptr<FakeRoomChatActions> side = std::make_shared<FakeRoomChatActions>();
    ScriptedDialogPresenter dialogs;
    ToastCenter toasts;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    // Last on purpose: members are destroyed in reverse order, so the model goes first, while the
    // presenter and the toast area it holds plain pointers to still exist.
    RoomChatViewModel model;
};

// Writes size bytes under the given name. The QFile is closed as the function returns, so the
// content is on disk before the caller uses the path.
QString file(QTemporaryDir &dir, const QString &name, int size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'x'));
    return path;
}

} // namespace

class TestRoomChatFlows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A cancelled picker (no list) and an empty list are both silent. A list with a remote URL did
    // name something, but no local path comes of it, so that case has a message to show.
    void pickedNothing_data()
    {
        QTest::addColumn<std::optional<QList<QUrl>>>("answer");
        QTest::addColumn<QString>("toast");
        QTest::newRow("cancelled") << std::optional<QList<QUrl>>() << QString();
        QTest::newRow("empty") << std::optional(QList<QUrl>{}) << QString();
        QTest::newRow("remote only") << std::optional(QList<QUrl>{QUrl(u"https://x/y"_s)})
                                     << u"No readable file"_s;
    }
    void pickedNothing()
    {
        QFETCH(std::optional<QList<QUrl>>, answer);
        QFETCH(QString, toast);
        Pane pane;
        pane.model.setFilePicker(std::make_shared<FakePicker>(answer));
        // The flow is awaited to its end, so the empty list of sends below is a final result and
        // not just an early look.
        awaitResult(pane.model.composer()->pickFilesFlow());
        QVERIFY(pane.side->fileSends.isEmpty());
        QCOMPARE(pane.toasts.message(), toast);
    }

    void aFailedStartEndsTheList()
    {
        Pane pane({true});
        pane.side->refuseSendAt = 1;
        // The three paths are sent by separate calls. When a start is refused the loop stops, so
        // one entry is recorded and the later paths are not tried.
        awaitResult(pane.model.composer()->confirmAndSendFiles({u"/x/1"_s, u"/x/2"_s, u"/x/3"_s}));
        QCOMPARE(pane.side->fileSends, (QList<QStringList>{{u"/x/1"_s}}));
        // The toast joins the translated prefix with the text of the exception.
        QCOMPARE(pane.toasts.message(), u"File send failed: Bad state: no composer"_s);
    }

    // One folder refuses the whole drop: the ordinary file dropped beside it is not offered
    // either. The scripted true is there so that a dialog opened by mistake would be confirmed and
    // show up as a send.
    void droppedFolderSendsNothing()
    {
        Pane pane({true});
        QTemporaryDir dir;
        const QString a = file(dir, u"a.txt"_s, 1);
        pane.model.composer()->dropUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.path())});
        QCOMPARE(pane.toasts.message(), u"Folders aren't supported, please pick a file"_s);
        QVERIFY(pane.dialogs.confirms.isEmpty());
        QVERIFY(pane.side->fileSends.isEmpty());
    }

    // With both files and an image on the clipboard the files win. The null result tells the field
    // to leave its text alone, since this paste becomes a send and not an edit.
    void pasteFilesBeatAnImage()
    {
        Pane pane({true});
        QTemporaryDir dir;
        const QString a = file(dir, u"a.txt"_s, 1);
        pane.clipboard->files = {a};
        pane.clipboard->png = "PNG"_ba;
        QVERIFY(pane.model.composer()->paste(u"abc"_s, 0, 0).isNull());
        // paste returns before the confirmation and the send are through, so the record is polled
        // for.
        QTRY_COMPARE(pane.side->fileSends, (QList<QStringList>{{a}}));
        QCOMPARE(pane.dialogs.confirms.size(), 1);
        // The image was not even written to disk on the side, as its directory does not exist.
        QVERIFY(!QDir(pane.clips.filePath(u"clips"_s)).exists());
    }

    void pastedImageIsConfirmedUnderItsName()
    {
        Pane pane({true});
        // The escape ends at P, which is no hex digit, so the first byte is 0x89. That byte cannot
        // begin a character in UTF-8, so a detour through a string would change the data, and the
        // comparison of the written file at the end would notice.
        pane.clipboard->png = "\x89PNG bytes"_ba;
        // Text on the clipboard next to an image must not end up in the field: the paste below
        // still returns null.
        pane.clipboard->plainText = u"ignored"_s;
        QVERIFY(pane.model.composer()->paste(u"abc"_s, 0, 0).isNull());
        const QString path = pane.clips.filePath(u"clips/varnesk_clip_1700000000123.png"_s);
        QTRY_COMPARE(pane.side->fileSends, (QList<QStringList>{{path}}));
        // The dialog names the file without its directory, while the send gets the full path.
        QCOMPARE(pane.dialogs.confirms.first().details, u"varnesk_clip_1700000000123.png"_s);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), "\x89PNG bytes"_ba);
    }

    void pastedText()
    {
        Pane pane;
        pane.clipboard->plainText = u"XY"_s;
        // Positions 1 and 3 are the selection's start and end. From "abcd" the "bc" goes and "XY"
        // takes its place, giving "aXYd", and the cursor lands behind the inserted text at 1 + 2 =
        // 3.
        const QVariantMap edit = pane.model.composer()->paste(u"abcd"_s, 1, 3).toMap();
        QCOMPARE(edit.value(u"text"_s).toString(), u"aXYd"_s);
        QCOMPARE(edit.value(u"cursor"_s).toInt(), 3);
        pane.clipboard->plainText.clear();
        // With an empty clipboard there is no edit at all. An edit with empty text would delete
        // the selected "bc".
        QVERIFY(pane.model.composer()->paste(u"abcd"_s, 1, 3).isNull());
    }

    // Confirmed and cancelled run over the real store; a store that refuses gives the toast.
    void deleteThatTheStoreRefuses()
    {
        // Two answers for two dialogs: the menu's delete item first, then the confirmation.
        Pane pane({std::optional(u"delete"_s), true});
        pane.side->storeError = std::make_exception_ptr(StateError(u"locked"_s));
        awaitResult(pane.model.messageActions()->bubbleMenuFlow(u"m1"_s, QPointF(5, 6)));
        // The fake notes the room and message before it fails, which shows that the request got as
        // far as the store and that the toast comes from its refusal.
        QCOMPARE(pane.side->deleted, QStringList{u"room1:m1"_s});
        QCOMPARE(pane.toasts.message(), u"Could not delete message: Bad state: locked"_s);
    }

    // The scripted answer is an empty optional, a menu closed without a choice. A message without
    // text offers no copy item, so delete is the single entry, and closing the menu leads to no
    // confirmation.
    void bubbleMenuWithoutBody()
    {
        Pane pane({std::optional<QString>()});
        awaitResult(pane.model.messageActions()->bubbleMenuFlow(u"m2"_s, QPointF()));
        QCOMPARE(pane.dialogs.menus.first().size(), 1);
        QCOMPARE(pane.dialogs.menus.first().first().key, u"delete"_s);
        QVERIFY(pane.dialogs.confirms.isEmpty());
    }

    // One answer is enough, since copying asks for no confirmation.
    void bubbleMenuCopies()
    {
        Pane pane({std::optional(u"copy"_s)});
        awaitResult(pane.model.messageActions()->bubbleMenuFlow(u"m1"_s, QPointF()));
        QCOMPARE(pane.clipboard->plainText, u"hello"_s);
        QCOMPARE(pane.toasts.message(), u"Copied to Clipboard"_s);
    }

    void clearThatTheStoreRefuses()
    {
        // As with deleting a message, the menu is answered first and the confirmation second. The
        // history is cleared by room id.
        Pane pane({std::optional(u"clearHistory"_s), true});
        pane.side->storeError = std::make_exception_ptr(StateError(u"busy"_s));
        awaitResult(pane.model.messageActions()->backgroundMenuFlow(QPointF(1, 2)));
        QCOMPARE(pane.side->cleared, QStringList{u"room1"_s});
        QCOMPARE(pane.toasts.message(), u"Could not clear history: Bad state: busy"_s);
    }

    // A resend that commits or finds its file gone runs over the real store; any other failure
    // is shown as it came.
    void resendFailure()
    {
        Pane pane;
        pane.side->resendError = std::make_exception_ptr(StateError(u"offline"_s));
        // Resending opens no dialog, hence a pane without a script.
        awaitResult(pane.model.messageActions()->resendFlow(u"m1"_s));
        QCOMPARE(pane.side->resent, QStringList{u"m1"_s});
        QCOMPARE(pane.toasts.message(), u"Resend failed: Bad state: offline"_s);
    }

    void links()
    {
        Pane pane;
        // An address that starts with www gets https in front before it reaches the opener.
        pane.model.messageActions()->openLink(u"www.example.com"_s);
        QCOMPARE(pane.opener->opened, QList<QUrl>{QUrl(u"https://www.example.com"_s)});
        QVERIFY(pane.toasts.message().isEmpty());
        // An unclosed bracket makes the URL invalid, so it fails before the opener is asked.
        pane.model.messageActions()->openLink(u"http://["_s);
        QCOMPARE(pane.toasts.message(), u"Could not open link"_s);
        // The next failure shows the same words. Without hiding this toast the last check would
        // pass on the old message.
        pane.toasts.hide();
        // Here the URL is well formed and it is the opener that says no. The user sees the same
        // toast as for an invalid one.
        pane.opener->answer = false;
        pane.model.messageActions()->openLink(u"http://a.b"_s);
        QCOMPARE(pane.toasts.message(), u"Could not open link"_s);
    }

    // A language change reaches the header's summary, the bubbles and a failed load's text at
    // once, not at the next change of the room.
    void textsFollowTheLocale()
    {
        LocaleSettings &locale = LocaleSettings::instance();
        // The case starts from English texts. If an earlier one left another language behind, it
        // stops here and not at a confusing comparison later.
        QCOMPARE(locale.translations().text(TextKey::chatSendFailed), u"Failed to send"_s);
        // The other cases read English, also after a failure here.
        struct BackToEnglish
        {
            // A failed check returns from the slot early, and a destructor still runs then. As
            // this object is declared before the pane, the pane is already gone when the language
            // is switched back.
            ~BackToEnglish() { test::awaitResult(LocaleSettings::instance().setLocale(AppLocale::en)); }
        } backToEnglish;
        Pane pane;
        pane.model.header()->applyRoom(roomInput(true));
        RoomMessageState failed;
        failed.messageId = u"m1"_s;
        failed.body = u"hi"_s;
        failed.sendState = MessageSendState::Failed;
        failed.isMine = true;
        // The rows go through the timeline and not straight into the message model, because it is
        // the timeline that turns the Failed state into a status text in the current language.
        pane.model.timeline()->applyMessages(AsyncValue<QList<RoomMessageState>>::data({failed}));
        const QString englishSummary = pane.model.header()->summary();
        QCOMPARE(englishSummary, u"2 devices · 10.0.0.1 (Local)"_s);
        QCOMPARE(pane.model.messages()->rows().value(0).status, u"Failed to send"_s);

        // Connected after the room was applied, so the signals counted come from the language
        // change.
        QSignalSpy header(pane.model.header(), &RoomHeaderViewModel::headerChanged);
        test::awaitResult(locale.setLocale(AppLocale::zhCn));
        const Translations &chinese = locale.translations();
        QCOMPARE(chinese.meta().locale, AppLocale::zhCn);
        QVERIFY(!header.isEmpty());
        QVERIFY(pane.model.header()->summary() != englishSummary);
        // The address is data and not a translated text, so it has to survive the change
        // unaltered.
        QVERIFY(pane.model.header()->summary().contains(u"10.0.0.1"_s));
        QCOMPARE(pane.model.messages()->rows().value(0).status, chinese.text(TextKey::chatSendFailed));
        // The load fails while the language is Chinese, so the error text is first made in that
        // language.
        pane.model.timeline()->applyMessages(
            AsyncValue<QList<RoomMessageState>>::error(std::make_exception_ptr(StateError(u"disk"_s))));
        const QString chineseError = pane.model.timeline()->loadError();

        test::awaitResult(locale.setLocale(AppLocale::en));
        QCOMPARE(pane.model.header()->summary(), englishSummary);
        // No new error was applied since, so the text must have been made again from the stored
        // error. The exception's own word stays in it, as it is not translated.
        QVERIFY(pane.model.timeline()->loadError() != chineseError);
        QVERIFY(pane.model.timeline()->loadError().contains(u"disk"_s));
    }

    // The pane takes its locale from its scope and follows that one, not the process-wide one.
    void textsFollowTheScopesLocale()
    {
        LocaleSettings own;
        test::awaitResult(own.setLocale(AppLocale::zhCn));
        // The scope gets its own locale, a room and an empty timeline, so the model can take all
        // three from it without setLocale or applyRoom being called.
        ProviderContainer scope({localeSettingsProvider.overrideWithValue(&own),
                                 chatRoomInput(u"room1"_s).overrideWithValue(roomInput(true)),
                                 chatTimelineInput(u"room1"_s)
                                     .overrideWithValue(ChatTimelineSource::fixedList(
                                         AsyncValue<QList<RoomMessageState>>::data({})))});
        RoomChatViewModel model;
        model.setScope(&scope);
        model.setRoomId(u"room1"_s);
        // In a QML scene the engine makes this call once the properties are set. Here it is made
        // by hand, after the scope and the room id.
        model.componentComplete();
        const QString englishSummary = u"2 devices · 10.0.0.1 (Local)"_s;
        QCOMPARE(model.composer()->texts().send, own.translations().text(TextKey::chatSend));
        QVERIFY(model.header()->summary() != englishSummary);
        QCOMPARE(model.header()->commands()->rows().first().text,
                 own.translations().text(TextKey::chatDeviceList));
        // The process-wide locale is still English, so the Chinese texts above can have come from
        // the scope's locale and from nowhere else.
        QCOMPARE(LocaleSettings::instance().translations().meta().locale, AppLocale::en);

        QSignalSpy texts(model.composer(), &ComposerViewModel::textsChanged);
        test::awaitResult(own.setLocale(AppLocale::en));
        QVERIFY(!texts.isEmpty());
        QCOMPARE(model.header()->summary(), englishSummary);
        QCOMPARE(model.header()->commands()->rows().first().text, u"Device list"_s);
    }

    // Each fixed text of the pane, under the name its view reads, is its key's text in the pane's
    // locale, and is read again after a change of it.
    void fixedTextsFollowThePanesLocale_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<TextKey>("key");
        // Names the row after its data, for instance "composer.send", so a failure tells at once
        // which text of which part is wrong.
        const auto row = [](const char *part, const char *name, TextKey key) {
            QTest::addRow("%s.%s", part, name) << QByteArray(part) << QByteArray(name) << key;
        };
        row("composer", "inputHint", TextKey::chatInputHint);
        row("composer", "send", TextKey::chatSend);
        row("composer", "pickFiles", TextKey::chatPickFiles);
        row("timeline", "viewAll", TextKey::chatViewAll);
        row("timeline", "showLess", TextKey::chatShowLess);
        row("timeline", "emptyTitle", TextKey::chatEmptyTitle);
        row("timeline", "emptySubtitle", TextKey::chatEmptySubtitle);
        row("timeline", "emptyDesktopHint", TextKey::chatEmptyDesktopHint);
        row("timeline", "dropFilesHere", TextKey::chatDropFilesHere);
        row("messageActions", "resend", TextKey::chatResend);
        row("messageActions", "copy", TextKey::generalCopy);
        row("header", "groupList", TextKey::chatGroupList);
        row("header", "deviceName", TextKey::settingsTabNetworkAliasDialogTitle);
        row("header", "deviceList", TextKey::chatDeviceList);
    }

    void fixedTextsFollowThePanesLocale()
    {
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, name);
        QFETCH(TextKey, key);
        LocaleSettings own;
        test::awaitResult(own.setLocale(AppLocale::zhCn));
        RoomChatViewModel model;
        // A locale is all the fixed texts need: no room, no actions and no presenter are set.
        model.setLocale(&own);
        // The part is looked up by property name, as a view does it. A misspelt or missing
        // property gives a null pointer and stops at the check below.
        QObject *view = model.property(part.constData()).value<QObject *>();
        QVERIFY(view);
        const QString chinese = own.translations().text(key);
        QCOMPARE(test::viewText(view, name.constData()), chinese);

        // The string form of the signal is used because the part is known here as a plain QObject,
        // chosen by name at run time.
        QSignalSpy changed(view, SIGNAL(textsChanged()));
        test::awaitResult(own.setLocale(AppLocale::en));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(test::viewText(view, name.constData()), own.translations().text(key));
        // If both languages had the same text, the comparison above would pass without the part
        // following the change.
        QVERIFY(own.translations().text(key) != chinese);
    }

    // The title and badge are the room views' own: the owner's name and the room's colour.
    void headerFollowsTheRoom_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("leave");
        QTest::newRow("owned") << true << u"Desk"_s << u"2 devices · 10.0.0.1 (Local)"_s << false;
        QTest::newRow("joined") << false << u"Bob's laptop"_s << u"2 devices · 10.0.0.2"_s << true;
    }
    // Checks one room from either side and then the step to no room. The dark flag is set before
    // the room is applied and changed after it, so the badge colour has to follow both inputs.
    void headerFollowsTheRoom()
    {
        QFETCH(bool, owned);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(bool, leave);
        Pane pane;
        pane.model.setDark(true);
        pane.model.header()->applyRoom(roomInput(owned));
        QCOMPARE(pane.model.header()->title(), title);
        // The letter is taken from the title shown: "Desk" gives "D".
        QCOMPARE(pane.model.header()->badgeLetter(), title.left(1).toUpper());
        QCOMPARE(pane.model.header()->summary(), summary);
        QCOMPARE(pane.model.header()->showLeave(), leave);
        QCOMPARE(pane.model.header()->showEdit(), owned);
        // The badge colour follows from the room id and the theme, not from the title, so the
        // owned and the joined row expect the same one.
        QCOMPARE(pane.model.header()->badgeColor(), roomAvatarColor(u"room1"_s, true));
        QCOMPARE(pane.model.header()->badgeLetterColor(),
                 roomAvatarForeground(roomAvatarColor(u"room1"_s, true)));
        // The theme changes the colour, not the room.
        pane.model.setDark(false);
        QCOMPARE(pane.model.header()->badgeColor(), roomAvatarColor(u"room1"_s, false));
        // No room: the grey badge and nothing to act on.
        pane.model.header()->applyRoom(ChatRoomInput{});
        QCOMPARE(pane.model.header()->badgeColor(), QColor::fromRgba(0xFFF2F3F5));
        QCOMPARE(pane.model.header()->badgeLetterColor(), QColor::fromRgba(0xFF6B6B6B));
        QCOMPARE(pane.model.header()->title(), u"Shared group"_s);
        // With no room there is no device list to ask for, so running the command must not emit
        // the request.
        QSignalSpy devices(&pane.model, &RoomChatViewModel::deviceListRequested);
        pane.model.header()->run(RoomCommandListModel::Command::DeviceList);
        QCOMPARE(devices.count(), 0);
    }

    // The header's commands wait for a room (leave for a joined one); the narrow shell's settings
    // are offered with or without a room and are the shell's to open.
    void headerCommandsFollowTheRoom_data()
    {
        QTest::addColumn<int>("room"); // 0 none, 1 owned, 2 joined
        // One flag for each command row, in list order. Index 2 is the settings command and index
        // 3 leave, as the checks below use them.
        QTest::addColumn<QList<bool>>("available");
        QTest::addColumn<bool>("leaveShown");
        QTest::newRow("no room") << 0 << QList<bool>{false, false, true, false} << false;
        // An owned room has leave enabled but not shown: being available and being visible are two
        // separate flags of a row.
        QTest::newRow("owned") << 1 << QList<bool>{true, true, true, true} << false;
        QTest::newRow("joined") << 2 << QList<bool>{true, true, true, true} << true;
    }
    void headerCommandsFollowTheRoom()
    {
        QFETCH(int, room);
        QFETCH(QList<bool>, available);
        QFETCH(bool, leaveShown);
        Pane pane;
        RoomHeaderViewModel *header = pane.model.header();
        header->setSettingsAction(true);
        // Room 0 applies an empty input. For the other two, room == 1 yields the owned flag, so 2
        // gives a joined room.
        header->applyRoom(room == 0 ? ChatRoomInput{} : roomInput(room == 1));
        const RoomCommandListModel *commands = header->commands();
        QList<bool> enabled;
        for (const RoomCommandListModel::Row &row : commands->rows())
            enabled.append(row.enabled);
        QCOMPARE(enabled, available);
        QCOMPARE(commands->rows().at(3).shown, leaveShown);
        QVERIFY(commands->rows().at(2).shown);
        QSignalSpy settings(header, &RoomHeaderViewModel::settingsRequested);
        // Run for the "no room" row as well, and the request has to come out there too.
        header->run(RoomCommandListModel::Command::Settings);
        QCOMPARE(settings.count(), 1);
        header->setSettingsAction(false);
        // The row is hidden and not removed, so the positions of the other commands stay as they
        // were.
        QVERIFY(!commands->rows().at(2).shown);
    }

    void leaveConfirmedMovesTheSelection_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void leaveConfirmedMovesTheSelection()
    {
        QFETCH(bool, confirm);
        Pane pane({confirm});
        Rooms rooms;
        pane.model.setRoomFlows(rooms.flows());
        // Leaving needs a joined room; ownedRoomHasNoLeave covers the other side.
        pane.model.header()->applyRoom(roomInput(false));
        awaitResult(pane.model.messageActions()->leaveFlow());
        QCOMPARE(pane.dialogs.confirms.size(), 1);
        QCOMPARE(pane.dialogs.confirms.first().title, u"Leave shared group"_s);
        // After a cancel nothing may have been recorded: no leave call, no change of selection and
        // no toast.
        QCOMPARE(rooms.left, confirm ? QStringList{u"leave room1"_s} : QStringList{});
        QCOMPARE(rooms.selections, confirm ? QList<std::optional<QString>>{u"room2"_s} : QList<std::optional<QString>>{});
        QCOMPARE(pane.toasts.message(), confirm ? u"Left the shared group"_s : QString());
    }

    void ownedRoomHasNoLeave()
    {
        Pane pane({true});
        Rooms rooms;
        pane.model.setRoomFlows(rooms.flows());
        pane.model.header()->applyRoom(roomInput(true));
        pane.model.header()->run(RoomCommandListModel::Command::Leave);
        // run hands back nothing to wait for, so pending events get a turn before the case
        // concludes that no dialog opened.
        QCoreApplication::processEvents();
        QVERIFY(pane.dialogs.confirms.isEmpty());
        QVERIFY(rooms.left.isEmpty());
    }

    void inviteOpensOrSaysWhy()
    {
        Pane pane;
        // The answer is either this content or a plain string with the reason. The first and third
        // fields are what the signal below carries.
        pane.side->invite = InviteDialogContent{u"varnesk://join?x"_s, u"https://10.0.0.1:53317"_s, u"10.0.0.1:53317"_s};
        pane.model.header()->applyRoom(roomInput(true));
        QSignalSpy invite(&pane.model, &RoomChatViewModel::inviteRequested);
        pane.model.header()->run(RoomCommandListModel::Command::Invite);
        QCOMPARE(pane.side->invitesAsked, QStringList{u"room1"_s});
        QCOMPARE(invite.count(), 1);
        QCOMPARE(invite.first(), (QVariantList{u"varnesk://join?x"_s, u"10.0.0.1:53317"_s}));
        pane.side->invite = u"The local network address is not available yet. Try again shortly."_s;
        pane.model.header()->run(RoomCommandListModel::Command::Invite);
        // The count is still the one from the first call: a reason goes to the toast and opens no
        // dialog.
        QCOMPARE(invite.count(), 1);
        QCOMPARE(pane.toasts.message(), u"The local network address is not available yet. Try again shortly."_s);
    }

    void renameOnlyForAnOwnedRoom()
    {
        Pane pane;
        pane.model.header()->applyRoom(roomInput(false));
        // For a joined room the request is dropped before it reaches the actions.
        pane.model.header()->requestRename();
        QCOMPARE(pane.side->renames, QList<bool>{});
        pane.model.header()->applyRoom(roomInput(true));
        pane.model.header()->requestRename();
        QCOMPARE(pane.side->renames, QList<bool>{true});
    }

    // A pane closed while the leave confirmation is open leaves nothing once it is answered
    // (the store's flows are tried the same way over the real store).
    void closedMidLeave()
    {
        // The real presenter, as the scripted one already has its answer: here the dialog has to
        // stay open while the pane goes away.
        DialogPresenter dialogs;
        ToastCenter toasts;
        // On the heap so that it can be deleted in the middle of the flow. The presenter and toast
        // area are declared earlier and outlive it.
        auto *model = new RoomChatViewModel;
        model->setActions(std::make_shared<FakeRoomChatActions>());
        model->setPresenter(&dialogs);
        model->setToasts(&toasts);
        model->setRoomId(u"room1"_s);
        Rooms rooms;
        model->setRoomFlows(rooms.flows());
        model->header()->applyRoom(roomInput(false));
        // The call runs up to the open confirmation before it returns, which is why the dialog can
        // be checked on the next line.
        QCoro::Task<void> task = model->messageActions()->leaveFlow();
        QCOMPARE(dialogs.kind(), u"confirm"_s);
        delete model;
        // Confirmed and not cancelled, since a cancelled flow would leave nothing behind anyway.
        // The task must still come to its end with the model gone, or awaitResult would not get
        // through.
        dialogs.answerConfirm(true);
        awaitResult(std::move(task));
        QVERIFY(rooms.left.isEmpty());
        QVERIFY(rooms.selections.isEmpty());
        QVERIFY(toasts.message().isEmpty());
    }
};

QTEST_MAIN(TestRoomChatFlows)
#include "tst_roomchatflows.moc"
