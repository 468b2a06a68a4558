/*
 * Tests the attachment card's view model with real files, the clipboard and a private session bus.
 * A test gives a card its actions, then sets the attachment's values one at a time as a view
 * would. Taps and menus run through those actions, and the outcome is read from the card's second
 * line, the toast and what the fakes recorded. The document opener is registered for the whole
 * process, so init() puts in a fresh one and cleanup() takes it out again.
 */
#include "core/filereveal.h"
#include "desktop/imageclipboardwriter.h"
#include "features/common/providerscope.h"
#include "features/media/attachmentcardviewmodel.h"
#include "features/media/mediamodule.h"
#include "features/media/providerattachmentactions.h"
#include "framework/provider/providercontainer.h"
#include "framework/errors.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "platform/documentopener.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/registeredopener.h"
#include "support/privatebus.h"
#include "support/scripteddialogpresenter.h"
#include "support/tempenv.h"
#include "widgets/toastcenter.h"

#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// A refused URL is recorded too, so a test can tell an opener that said no from one that was not
// asked.
class RecordingOpener : public IDocumentOpener
{
public:
    bool open(const QUrl &url, QString *) override
    {
        opened << url;
        return !refuse;
    }
    QList<QUrl> opened;
    bool refuse = false;
};

// A member service's download that ends when the test says so.
class FakeDownloads : public QObject
{
    Q_OBJECT
public:
    QCoro::Task<void> download(QString attachmentId, QString roomId)
    {
        // Recorded before the first suspension, so a test sees the call as soon as the tap has
        // started it.
        calls << attachmentId + u'@' + roomId;
        // The task stays here until the test emits finish. The signal is not remembered, so it has
        // to come after the download was started.
        co_await qCoro(this, &FakeDownloads::finish);
        // Read only after finish, so a test may set it at any time before that. The thrown error
        // takes the card down its failure path.
        if (!failure.isEmpty())
            throw StateError(failure);
    }
    QStringList calls;
    QString failure;
Q_SIGNALS:
    void finish();
};

// The desktop's file manager as the freedesktop interface offers it: records what it is asked
// to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(QDBusConnection connection)
        : m_connection(connection)
    {
    }
    ~FakeFileManager() override
    {
        // The bus outlives each test. A name left behind would make the row without a file manager
        // find one, and the name goes before the object so that nobody is led to a missing object.
        m_connection.unregisterService(u"org.freedesktop.FileManager1"_s);
        m_connection.unregisterObject(u"/org/freedesktop/FileManager1"_s);
    }
    bool start()
    {
        // The object comes before the name: once the name is on the bus, a call can already
        // arrive. If the object cannot be registered, the name is not claimed.
        return m_connection.registerObject(u"/org/freedesktop/FileManager1"_s, this,
                                           QDBusConnection::ExportAllSlots)
            && m_connection.registerService(u"org.freedesktop.FileManager1"_s);
    }

    // One entry for each call, holding the URIs of that call.
    QList<QStringList> shown;

public Q_SLOTS:
    // The slot's name and parameter types are what callers address over D-Bus, so changing either
    // would make their call fail.
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }

private:
    QDBusConnection m_connection;
};

// The card's actions on this desktop's real clipboard and file manager, with a download and a
// menu the test drives.
class FakeActions : public IAttachmentActions
{
public:
    QCoro::Task<void> download(QString attachmentId, QString roomId) override
    {
        // Without a download to drive, the task is already finished when it is returned, so an
        // awaited tap does not hang.
        if (!downloads)
            return []() -> QCoro::Task<void> { co_return; }();
        return downloads->download(attachmentId, roomId);
    }
    QCoro::Task<bool> copyImage(QString path) override { return writeImageFileToClipboard(path); }
    QCoro::Task<bool> revealInFolder(QString path) override { return revealFileInFolder(path); }
    QCoro::Task<bool> openWithDefaultApp(QString path) override { return openFileWithDefaultApp(path); }
    QCoro::Task<void> preview(QString, QString) override { co_return; }
    bool fileExists(const QString &path) const override
    {
        // Counts the questions, also those answered by existsAnswer, so that a test can show how
        // often the card asks. It is mutable because this method is const.
        ++existsTests;
        return existsAnswer.value_or(QFileInfo(path).isFile());
    }
    const Translations &texts() const override { return *translations; }
    IDialogPresenter *presenter() const override { return dialogs; }
    ToastCenter *toasts() const override { return toastArea; }

    // These pointers are borrowed. translations has to be set before the card reads a text, as
    // texts() dereferences it; actions() does that.
    FakeDownloads *downloads = nullptr;
    IDialogPresenter *dialogs = nullptr;
    ToastCenter *toastArea = nullptr;
    const Translations *translations = nullptr;
    // While empty, the file system decides; a value lets a test use paths that do not exist.
    std::optional<bool> existsAnswer;
    mutable int existsTests = 0;
};

// Stops the whole program on failure, since a check macro could only leave this helper and the
// test would go on without its file. The file is closed on return, so its bytes are written out
// before the caller uses the path.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A picture that really decodes, as its bytes are later compared with those on the clipboard.
QByteArray jpeg()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

class AttachmentCardTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Translations> m_texts = buildTranslations(AppLocale::en);
    // Made anew by init(), so a toast from one test cannot satisfy the next.
    std::unique_ptr<ToastCenter> m_toasts;
    std::shared_ptr<RecordingOpener> m_opener;
    std::unique_ptr<test::PrivateBus> m_bus;

    // The card shares ownership of the result but not of the two arguments, so tests declare the
    // downloads and the presenter before the card and they are destroyed after it.
    std::shared_ptr<FakeActions> actions(FakeDownloads *downloads = nullptr,
                                         test::ScriptedDialogPresenter *presenter = nullptr)
    {
        auto fake = std::make_shared<FakeActions>();
        fake->downloads = downloads;
        fake->dialogs = presenter;
        fake->toastArea = m_toasts.get();
        fake->translations = m_texts.get();
        return fake;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The session bus is a private one, on which a test may offer a file manager. Without
        // one the folder is shown through the document opener, which records it.
        m_bus = std::make_unique<test::PrivateBus>();
        // Has to happen before the session bus is first used, as Qt keeps that connection for the
        // process. If the private bus did not start, the address leads nowhere, which keeps the
        // tests off the desktop's own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                m_bus->ready() ? m_bus->address().toUtf8() : QByteArray("unix:path=/nonexistent"));
    }

    void init()
    {
        m_opener = std::make_shared<RecordingOpener>();
        test::registerDocumentOpener(m_opener);
        m_toasts = std::make_unique<ToastCenter>();
    }
    void cleanup() { test::registerDocumentOpener(nullptr); }

    void twoTapsMakeOneDownload()
    {
        FakeDownloads downloads;
        AttachmentCardViewModel card;
        card.setActions(actions(&downloads));
        card.setAttachmentId(u"att1"_s);
        card.setRoomId(u"room1"_s);
        card.setFileName(u"notes.zip"_s);
        card.setSize(2048);
        card.setTransferState(u"ready"_s);
        // 2048 bytes are 2.0 KB. The state is ready, but with no local path the file is still only
        // at the host, which is also why the download is watched.
        QCOMPARE(card.secondLine(), u"2.0 KB · Arrived at host"_s);
        QVERIFY(card.downloadWatched());

        card.tap();
        QCOMPARE(card.secondLine(), u"Downloading…"_s);
        QVERIFY(card.showDownloadProgress());
        // Minus one means that the download runs but no fraction is known yet.
        QCOMPARE(card.progressFraction(), -1.0);
        // The first download is still waiting for finish, so this tap must not start another; the
        // single entry in calls shows it.
        card.tap();
        QCOMPARE(downloads.calls, QStringList{u"att1@room1"_s});

        card.setDownloadProgress(std::optional<double>(0.25));
        QCOMPARE(card.secondLine(), u"Downloading 25%"_s);
        QCOMPARE(card.progressFraction(), 0.25);

        // The finished download reaches the card as a new attachment value.
        Q_EMIT downloads.finish();
        // Waited for, because the card learns of the end when its coroutine goes on, which need
        // not be within the emit.
        QTRY_VERIFY(!card.downloading());
        QTemporaryDir dir;
        // The file has to exist, since the fake looks on the disk before the card can call it
        // received.
        card.setLocalPath(writeFile(dir.filePath(u"notes.zip"_s), "zip"));
        QCOMPARE(card.secondLine(), u"2.0 KB · Received"_s);
        QVERIFY(!card.downloadWatched());
        QCOMPARE(m_toasts->message(), QString());
    }

    // The card's texts change with the language at once.
    void secondLineFollowsTheLocale()
    {
        struct BackToEnglish
        {
            // The shared settings outlast this test, so English is restored even when a failed
            // check returns early. The object is declared before the card and so runs after the
            // card is gone.
            ~BackToEnglish() { test::awaitResult(LocaleSettings::instance().setLocale(AppLocale::en)); }
        } backToEnglish;
        AttachmentCardViewModel card;
        // The card has no actions here, so its texts can only come from these settings.
        card.setLocale(&LocaleSettings::instance());
        card.setFileName(u"a.zip"_s);
        card.setTransferState(u"failed"_s);
        QCOMPARE(card.secondLine(), u"0 B · Download failed, tap to retry"_s);
        QSignalSpy changed(&card, &AttachmentCardViewModel::stateChanged);
        test::awaitResult(LocaleSettings::instance().setLocale(AppLocale::zhCn));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(card.secondLine(), u"0 B · "_s + LocaleSettings::instance().translations().text(TextKey::chatDownloadFailedRetry));
        // Guards the check above, which would also pass if both languages had the same text.
        QVERIFY(card.secondLine() != u"0 B · Download failed, tap to retry"_s);
    }

    // A card a view makes speaks the language of the view's scope, as do the actions over it.
    void viewsCardFollowsTheScopesLocale()
    {
        // Settings of the test's own: if the card read the shared ones, it would stay in English.
        LocaleSettings locale;
        ProviderContainer scope({localeSettingsProvider.overrideWithValue(&locale)});
        QQmlEngine engine;
        registerMediaModule(engine);
        setProviderScope(engine, &scope);
        QQmlComponent component(&engine);
        component.setData("import Varnesk.Media\nAttachmentCardViewModel { fileName: \"a.zip\"; "
                          "transferState: \"failed\" }\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *card = qobject_cast<AttachmentCardViewModel *>(object.get());
        QVERIFY(card);
        QSignalSpy changed(card, &AttachmentCardViewModel::stateChanged);
        test::awaitResult(locale.setLocale(AppLocale::zhCn));
        QVERIFY(!changed.isEmpty());
        const QString failed = u"0 B · "_s + locale.translations().text(TextKey::chatDownloadFailedRetry);
        QVERIFY(failed != u"0 B · Download failed, tap to retry"_s);
        QCOMPARE(card->secondLine(), failed);
        // Setting actions gives the card a second source of texts. They read from the same scope,
        // so the line has to stay as it was.
        card->setActions(std::make_shared<ProviderAttachmentActions>(scope, nullptr, nullptr));
        QCOMPARE(card->secondLine(), failed);
    }

    void failedDownloadIsToasted()
    {
        FakeDownloads downloads;
        downloads.failure = u"no owner device for this room"_s;
        AttachmentCardViewModel card;
        card.setActions(actions(&downloads));
        card.setFileName(u"a.zip"_s);
        card.setTransferState(u"failed"_s);
        QCOMPARE(card.secondLine(), u"0 B · Download failed, tap to retry"_s);
        card.tap();
        // A failed attachment shows no progress row while its new download runs.
        QCOMPARE(card.secondLine(), u"0 B · Download failed, tap to retry"_s);
        Q_EMIT downloads.finish();
        // StateError puts "Bad state: " before its message, and the card puts its own words before
        // that.
        QTRY_COMPARE(m_toasts->message(), u"Download failed: Bad state: no owner device for this room"_s);
        // A failure ends the download as well, so the card does not stay busy.
        QVERIFY(!card.downloading());
    }

    void copyImageKeepsTheBytes()
    {
        test::TempEnv env;
        const QByteArray bytes = jpeg();
        const QString path = writeFile(env.filePath(u"photo.jpg"_s), bytes);
        // The presenter answers the card's menu with this action's id, so no real menu is shown.
        test::ScriptedDialogPresenter presenter({std::optional<QString>(u"copyImage"_s)});
        AttachmentCardViewModel card;
        card.setActions(actions(nullptr, &presenter));
        card.setFileName(u"photo.jpg"_s);
        card.setLocalPath(path);
        card.setTransferState(u"ready"_s);
        QCOMPARE(card.presentation(), AttachmentCardViewModel::ImageUnderText);
        QCOMPARE(card.imageSource(), QUrl::fromLocalFile(path));
        card.setDevicePixelRatio(1.5);
        // The box is at most 220 wide here, so a screen ratio of 1.5 needs 220 * 1.5 = 330 pixels.
        QCOMPARE(card.decodeWidth(), 330);
        // The box follows the picture the view loaded.
        QSignalSpy boxChanged(&card, &AttachmentCardViewModel::stateChanged);
        card.setImageSize(QSize(440, 220));
        QCOMPARE(boxChanged.size(), 1);
        // 440 by 220 is halved to the width of 220, which keeps the shape and gives a height of
        // 110.
        QCOMPARE(QSize(card.boxWidth(), card.boxHeight()), QSize(220, 110));
        card.setImageBroken(true);
        // A broken picture has no usable size, so the box falls back to 120 by 90, whatever size
        // was set before.
        QCOMPARE(QSize(card.boxWidth(), card.boxHeight()), QSize(120, 90));
        card.setImageBroken(false);

        // Awaited to its end, so the clipboard and the toast can be checked right after it.
        test::awaitResult(card.runMenu(QPointF(40, 50)));
        QCOMPARE(presenter.menus.size(), 1);
        QCOMPARE(presenter.menus.first().size(), 2);
        QCOMPARE(presenter.menus.first()[0].label, u"Copy image"_s);
        QCOMPARE(presenter.menus.first()[1].label, u"Open folder"_s);
        QCOMPARE(presenter.positions.first(), QPointF(40, 50));
        // Equal bytes show that the file went to the clipboard as it is; encoding the picture
        // again could change them.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(u"image/jpeg"_s), bytes);
        QCOMPARE(m_toasts->message(), u"Copied to Clipboard"_s);
    }

    // With a file manager on the session bus, it is asked to show the file itself, by its URI;
    // without one the folder is opened.
    void openFolderFromTheMenu_data()
    {
        QTest::addColumn<bool>("fileManagerOnBus");
        QTest::newRow("file manager") << true;
        QTest::newRow("no file manager") << false;
    }

    void openFolderFromTheMenu()
    {
        QFETCH(bool, fileManagerOnBus);
        std::unique_ptr<FakeFileManager> fileManager;
        if (fileManagerOnBus) {
            // Only this row needs the bus, so the other one still runs where no daemon is
            // installed.
            if (!m_bus->ready())
                QSKIP("dbus-daemon is not available (scripts/setup installs it)");
            // The file manager gets a connection of its own, so the card's call really crosses the
            // bus.
            fileManager = std::make_unique<FakeFileManager>(m_bus->connect(u"fileManager"_s));
            QVERIFY(fileManager->start());
        }
        test::TempEnv env;
        const QString path = writeFile(env.filePath(u"week 1 report.pdf"_s), "pdf");
        test::ScriptedDialogPresenter presenter({std::optional<QString>(u"revealInFolder"_s)});
        AttachmentCardViewModel card;
        card.setActions(actions(nullptr, &presenter));
        card.setFileName(u"week 1 report.pdf"_s);
        card.setLocalPath(path);
        card.setTransferState(u"ready"_s);
        test::awaitResult(card.runMenu({}));
        QCOMPARE(presenter.menus.first().size(), 1);
        if (fileManager) {
            // The spaces in the file name have to arrive as %20, since the interface takes URIs
            // and not paths.
            const QString uri = u"file://"_s + env.path() + u"/week%201%20report.pdf"_s;
            QCOMPARE(fileManager->shown, QList<QStringList>{QStringList{uri}});
            QVERIFY(m_opener->opened.isEmpty());
        } else {
            // The opener is given the folder and not the file, which would otherwise open in its
            // application.
            QCOMPARE(m_opener->opened, QList<QUrl>{QUrl::fromLocalFile(env.path())});
        }
        QCOMPARE(m_toasts->message(), u"Folder opened"_s);

        // A tap on a file row shows it in its folder too; a missing file cannot be shown.
        QFile::remove(path);
        // The card tests a file once for each path, so removing it would go unnoticed; a new path
        // makes the card look again.
        card.setLocalPath(path + u".gone"_s);
        test::awaitResult(card.runTap());
        QCOMPARE(m_toasts->message(), u"Could not open folder"_s);
        // The count is still that of the menu: a missing file is not even asked for.
        if (fileManager)
            QCOMPARE(fileManager->shown.size(), 1);
    }

    void videoOpensWithItsApplication()
    {
        test::TempEnv env;
        const QString path = writeFile(env.filePath(u"clip.mp4"_s), "mp4");
        AttachmentCardViewModel card;
        card.setActions(actions());
        card.setFileName(u"clip.mp4"_s);
        card.setLocalPath(path);
        card.setTransferState(u"ready"_s);
        card.setDurationMs(65000);
        QCOMPARE(card.presentation(), AttachmentCardViewModel::Video);
        // 65000 ms are 65 seconds, or 1 minute and 5. No size was set, hence 0 B.
        QCOMPARE(card.secondLine(), u"0 B · 00:01:05"_s);
        test::awaitResult(card.runTap());
        QCOMPARE(m_opener->opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(m_toasts->message(), QString());

        // The file is still there and only the opener says no, so the toast must come from its
        // answer.
        m_opener->refuse = true;
        test::awaitResult(card.runTap());
        QCOMPARE(m_toasts->message(), u"Could not open video: clip.mp4"_s);
    }

    void missingVideoHasNoMenu()
    {
        test::ScriptedDialogPresenter presenter;
        AttachmentCardViewModel card;
        card.setActions(actions(nullptr, &presenter));
        card.setFileName(u"clip.mp4"_s);
        card.setLocalPath(u"/nonexistent/clip.mp4"_s);
        card.setTransferState(u"ready"_s);
        QVERIFY(!card.hasMenu());
        // Run although hasMenu() is false, as a view might: no menu may reach the presenter, and
        // the tap after it may not open the path.
        test::awaitResult(card.runMenu({}));
        test::awaitResult(card.runTap());
        QVERIFY(presenter.menus.isEmpty());
        QVERIFY(m_opener->opened.isEmpty());
    }

    // Over a provider scope the card copies through the scope's clipboard writer.
    void providerActionsUseTheScope()
    {
        test::TempEnv env;
        const QString path = writeFile(env.filePath(u"photo.jpg"_s), jpeg());
        QStringList copied;
        // The recording is done by a plain lambda, and the inner one that makes the coroutine
        // captures nothing, so no task depends on a capture that may be gone. copied is declared
        // before the scope and outlives the writer that refers to it.
        ProviderContainer scope({imageClipboardWriterProvider.overrideWithValue(
            ImageClipboardWriter([&copied](QString p) {
                copied << p;
                return []() -> QCoro::Task<bool> { co_return true; }();
            }))});
        test::ScriptedDialogPresenter presenter({std::optional<QString>(u"copyImage"_s)});
        AttachmentCardViewModel card;
        card.setActions(std::make_shared<ProviderAttachmentActions>(scope, &presenter, m_toasts.get()));
        card.setFileName(u"photo.jpg"_s);
        card.setLocalPath(path);
        card.setTransferState(u"ready"_s);
        test::awaitResult(card.runMenu(QPointF(1, 1)));
        // The path arrives once and as it was set, so the scope's writer was used in place of the
        // default one.
        QCOMPARE(copied, QStringList{path});
        QCOMPARE(m_toasts->message(), u"Copied to Clipboard"_s);
    }

    void fileIsTestedOncePerPath()
    {
        AttachmentCardViewModel card;
        const std::shared_ptr<FakeActions> fake = actions();
        // The paths below do not exist, so the answer is fixed; only the number of questions
        // matters.
        fake->existsAnswer = true;
        // A reference, so later comparisons read the current count and not a copy.
        const int &tests = fake->existsTests;
        card.setActions(fake);
        card.setFileName(u"a.png"_s);
        card.setLocalPath(u"/x/a.png"_s);
        // How many tests the set-up takes is left open; what counts is that the three setters
        // after it add none.
        const int afterPath = tests;
        card.setSize(5);
        card.setTransferState(u"uploading"_s);
        card.setIsMine(true);
        QCOMPARE(tests, afterPath);
        // For an attachment of one's own the uploading state reads as sending, first without a
        // number and then, at 0.5, as 50%.
        QCOMPARE(card.secondLine(), u"Sending…"_s);
        card.setTransferProgress(std::optional<double>(0.5));
        QCOMPARE(card.secondLine(), u"Sending 50%"_s);
        card.setLocalPath(u"/x/b.png"_s);
        // A new path costs exactly one more test.
        QCOMPARE(tests, afterPath + 1);
    }
};

// The clipboard belongs to QGuiApplication, so the main without a GUI would not do here.
QTEST_MAIN(AttachmentCardTest)
#include "tst_attachmentcard.moc"
