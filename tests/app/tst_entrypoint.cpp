/*
 * Drives the application's start-up in-process and checks which branch it takes: a "multi_window"
 * argument list starts a preview window alone, any other list tested starts the services and then
 * the main window. Most tests build an EntryPoint from options that carry the guard's port and two
 * start-up steps, run it, and then look at its windows, root item and provider scope. The failure
 * test swaps those two steps for its own, which record their order and throw. Tests without an
 * EntryPoint check the argument parser, the main window's options, the QML root builder and the
 * platform facilities directly. The full start-up runs only in a network namespace of its own,
 * which main() tries to enter before any test.
 */
#include "app/entrypoint.h"
#include "app/platformfacilities.h"
#include "app/qmlroot.h"
#include "app/secondarywindow.h"
#include "core/persistence/persistenceservice.h"
#include "db/sqlitedatabase.h"
#include "desktop/multiwindow.h"
#include "desktop/singleinstance.h"
#include "desktop/windowcontrol.h"
#include "features/i18n/translationprovider.h"
#include "features/media/imagepreviewwindow.h"
#include "features/common/providerscope.h"
#include "framework/errors.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "platform/documentopener.h"
#include "providers/discoveryproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/registeredopener.h"
#include "support/loopbackports.h"
#include "support/ownnetns.h"
#include "support/tempenv.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

// Lets QFETCH and addColumn carry the parsed arguments through a QVariant. The macro specialises a
// Qt template, so it has to stand at global scope, before the anonymous namespace.
Q_DECLARE_METATYPE(SecondaryWindowArguments)

namespace {

// The guard and the tests that probe its port must use the same address: listening on another one
// could succeed even while the guard is held.
const QHostAddress loopback(QHostAddress::LocalHost);

// The application's own start-up steps, with the guard on the given port.
EntryPoint::Options optionsOnPort(quint16 port)
{
    EntryPoint::Options options;
    options.instanceHost = loopback;
    options.instancePort = port;
    options.selectDatabaseBinding = [] { selectSqliteBinding(); };
    // Returns the task unawaited, so start-up decides when the preferences are read.
    // failingStartupStep replaces this step and the one above to make either fail.
    options.initializePreferences = [] { return PersistenceService::initialize(LocaleSettings::instance()); };
    return options;
}

// Hidden files count and subfolders are searched, but folders themselves are not listed: an empty
// result means no file was written, not that nothing was created.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

// Each test makes its own EntryPoint, but LocaleSettings and the document opener belong to the
// whole process. A test that changes either puts it back, or a later test would start from its
// leftovers.
class TestEntryPoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Missing parts fall back to defaults instead of failing. An id that is not a number becomes
    // 0, and the object after it is still read: "seven" gives id 0 with both file fields filled.
    void secondaryArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<SecondaryWindowArguments>("expected");
        const QString object = u"{\"filePath\":\"/tmp/a.png\",\"fileName\":\"a.png\"}"_s;
        QTest::newRow("complete") << QStringList{u"multi_window"_s, u"7"_s, object}
                                  << SecondaryWindowArguments{7, u"/tmp/a.png"_s, u"a.png"_s};
        QTest::newRow("no object") << QStringList{u"multi_window"_s, u"7"_s}
                                   << SecondaryWindowArguments{7, {}, {}};
        QTest::newRow("no id") << QStringList{u"multi_window"_s} << SecondaryWindowArguments{};
        QTest::newRow("id not a number") << QStringList{u"multi_window"_s, u"seven"_s, object}
                                         << SecondaryWindowArguments{0, u"/tmp/a.png"_s, u"a.png"_s};
        // Empty text counts as no object at all, not as malformed JSON, which the rejected rows
        // expect to throw.
        QTest::newRow("empty text") << QStringList{u"multi_window"_s, u"3"_s, QString()}
                                    << SecondaryWindowArguments{3, {}, {}};
        QTest::newRow("null members")
            << QStringList{u"multi_window"_s, u"2"_s, u"{\"filePath\":null}"_s}
            << SecondaryWindowArguments{2, {}, {}};
    }

    void secondaryArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(SecondaryWindowArguments, expected);
        QVERIFY(SecondaryWindowArguments::matches(arguments));
        QCOMPARE(SecondaryWindowArguments::parse(arguments), expected);
    }

    // Text that is present must be a JSON object with string members. A null filePath is accepted
    // as empty in the table above, while the number 3 is refused here.
    void secondaryArgumentsRejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << u"{filePath"_s;
        QTest::newRow("array") << u"[\"/tmp/a.png\"]"_s;
        QTest::newRow("path not text") << u"{\"filePath\":3}"_s;
    }

    void secondaryArgumentsRejected()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 SecondaryWindowArguments::parse({u"multi_window"_s, u"1"_s, text}));
    }

    // A secondary window starts its own root and nothing of the main window's start-up: no
    // guard, no preferences, no main window.
    void secondaryBranch()
    {
        test::TempEnv env;
        // Kept in a variable because the test listens on the same port at the end, to see whether
        // start-up took it.
        const quint16 port = test::freeLoopbackPort();
        EntryPoint entry(optionsOnPort(port));
        const QStringList arguments{u"multi_window"_s, u"7"_s,
                                    u"{\"filePath\":\"/tmp/a.png\",\"fileName\":\"a.png\"}"_s};
        QCOMPARE(QCoro::waitFor(entry.main(arguments)), EntryPoint::Result::SecondaryWindowStarted);

        // The window is filed under the id from the arguments, 7, not under the process's own
        // count, which begins at 1.
        QWindow *window = entry.multiWindow().window(7);
        QVERIFY(window);
        auto *quick = qobject_cast<QQuickWindow *>(window);
        QVERIFY(quick);
        const QList<QQuickItem *> roots = quick->contentItem()->childItems();
        QCOMPARE(roots.size(), 1);
        QCOMPARE(roots.first()->property("fileName").toString(), u"a.png"_s);
        QCOMPARE(roots.first()->property("filePath").toString(), u"/tmp/a.png"_s);
        QCOMPARE(entry.mainWindow(), nullptr);

        QTcpServer guardPort;
        // Listening succeeds only while no one else listens on this address and port, so this
        // shows that the guard was not taken.
        QVERIFY(guardPort.listen(loopback, port));
        QCOMPARE(filesBelow(env.path()), QStringList());

        // Closing the preview ends it.
        window->show();
        window->close();
        // Closing takes effect through the event loop, so the lookup is polled. The window pointer
        // must not be used from here on.
        QTRY_COMPARE(entry.multiWindow().window(7), nullptr);
    }

    // Windows can also be created without running main() first. The first one gets id 1, which
    // previewWindow relies on to find its window.
    void secondaryWindowsOfTheProcess()
    {
        EntryPoint entry(optionsOnPort(test::freeLoopbackPort()));
        const qint64 id =
            entry.multiWindow().createWindow(u"{\"filePath\":\"/x/b.jpg\",\"fileName\":\"b.jpg\"}"_s);
        QCOMPARE(id, 1);
        QWindow *window = entry.multiWindow().window(id);
        QVERIFY(window);
        entry.multiWindow().show(id);
        QVERIFY(window->isVisible());
    }

    // A preview opened from the chat: sized to the picture from its header, titled with the name,
    // the picture drawn (or the broken-image sign), and a tap on it closes the window.
    void previewWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("broken");
        // The window is sized to fit, not to the pixel count: 4000 by 3000 pixels open at 1133 by
        // 906. The second row's default QSize is invalid, which makes the test write a text file
        // and expect the 900 by 700 window.
        QTest::newRow("photo") << u"big photo.png"_s << QSize(4000, 3000) << QSize(1133, 906) << false;
        QTest::newRow("not a picture") << u"notes.txt"_s << QSize() << QSize(900, 700) << true;
    }
    void previewWindow()
    {
        QFETCH(QString, name);
        QFETCH(QSize, pixels);
        QFETCH(QSize, windowSize);
        QFETCH(bool, broken);
        test::TempEnv env;
        const QString path = env.filePath(name);
        if (pixels.isValid()) {
            QImage image(pixels, QImage::Format_RGB32);
            image.fill(QColor(0x20, 0x80, 0xc0));
            QVERIFY(image.save(path, "PNG"));
        } else {
            // The file object ends with this block, which flushes and closes it. Declared further
            // out, it could still hold the words in its buffer when the preview reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("plain words, no picture\n");
        }
        EntryPoint entry(optionsOnPort(test::freeLoopbackPort()));
        QCoro::waitFor(ImagePreviewWindow::open(&entry.multiWindow(), name, path));
        auto *window = qobject_cast<QQuickWindow *>(entry.multiWindow().window(1));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), windowSize);
        QCOMPARE(window->title(), name);

        QCOMPARE(window->contentItem()->childItems().size(), 1);
        QQuickItem *page = window->contentItem()->childItems().first();
        auto *picture = page->findChild<QQuickItem *>(u"previewImage"_s);
        auto *brokenSign = page->findChild<QQuickItem *>(u"previewBroken"_s);
        QVERIFY(picture && brokenSign);
        // Image.Ready is 1, Image.Error 3.
        QTRY_COMPARE(picture->property("status").toInt(), broken ? 3 : 1);
        // Checked only after the status has settled, since while the image is still loading the
        // sign says nothing about the outcome.
        QCOMPARE(brokenSign->isVisible(), broken);
        if (!broken)
            QVERIFY(picture->width() > 0 && picture->height() > 0);

        // The window is visible by now but may not be exposed yet, and a click sent before that
        // can be lost.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, window->height() / 2));
        QTRY_COMPARE(entry.multiWindow().window(1), nullptr);
    }

    void mainBranch()
    {
        // This start-up brings up the discovery and server providers, so it must not run on the
        // machine's real network.
        if (!test::inOwnNetworkNamespace())
            QSKIP("ip netns is unavailable (needs root and iproute2): the main window is not started");
        test::TempEnv env;
        const quint16 port = test::freeLoopbackPort();
        EntryPoint entry(optionsOnPort(port));
        QCOMPARE(QCoro::waitFor(entry.main({u"--verbose"_s})),
                 EntryPoint::Result::MainWindowStarted);

        QQuickWindow *window = entry.mainWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(560, 720));
        QCOMPARE(window->minimumSize(), QSize(560, 720));
        QCOMPARE(window->title(), u"Varnesk"_s);
        QVERIFY(entry.rootItem());
        QCOMPARE(entry.rootItem()->parentItem(), window->contentItem());
        // The root gets its size from the window, possibly only after events have run, so it is
        // polled rather than compared once.
        QTRY_COMPARE(entry.rootItem()->size(), QSizeF(560, 720));
        QVERIFY(entry.windowControl().isPreventClose());
        QVERIFY(entry.providerScope());
        QCOMPARE(providerScope(entry.rootItem()), entry.providerScope());
        // The scope holds the initialised preferences, whose settings the views read.
        const auto persistence = entry.providerScope()->read(persistenceProvider);
        QVERIFY(persistence);
        QVERIFY(!entry.providerScope()->read(settingsProvider).alias.isEmpty());
        QVERIFY(sqliteDatabaseFactory());
        QVERIFY(entry.providerScope()->exists(discoveryServiceProvider));
        QVERIFY(entry.providerScope()->exists(serverLifecycleProvider));

        // The root and its home view read the texts of the current locale, whatever it becomes.
        auto *texts = qobject_cast<TranslationProvider *>(
            entry.rootItem()->property("translationProvider").value<QObject *>());
        QVERIFY(texts);
        const QList<QQuickItem *> home = entry.rootItem()->childItems();
        QCOMPARE(home.size(), 1);
        QCOMPARE(home.first()->property("translationProvider").value<QObject *>(), texts);
        LocaleSettings &locale = LocaleSettings::instance();
        const AppLocale before = locale.currentLocale();
        // The other locale must differ from the current one or the change would prove nothing:
        // from de it goes to fi, from anything else to de.
        const AppLocale other = before == AppLocale::de ? AppLocale::fi : AppLocale::de;
        QCoro::waitFor(locale.setLocale(other));
        // The provider is the one fetched before the change, so this shows that it follows the
        // locale without being replaced.
        QCOMPARE(texts->translations()->localeTag(), languageTag(other));
        QCoro::waitFor(locale.setLocale(before));

        // The guard is held: a later start is told to leave, and this window comes forward.
        window->hide();
        // Same address and port as the running entry, so acquiring fails over to notifying it. The
        // callback is empty because this instance never becomes the one that is notified. The
        // window was hidden first, so that its return can only come from the notice.
        SingleInstance second([] {}, loopback, port);
        QCOMPARE(QCoro::waitFor(second.acquire()), SingleInstance::Outcome::OtherInstanceNotified);
        QTRY_VERIFY(window->isVisible());
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
    }

    // The services' steps run in order before the window exists; a failing one ends start-up
    // with nothing of the view tree started.
    void failingStartupStep_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("database binding") << u"database"_s;
        QTest::newRow("preferences") << u"preferences"_s;
    }

    void failingStartupStep()
    {
        if (!test::inOwnNetworkNamespace())
            QSKIP("ip netns is unavailable (needs root and iproute2): the main window is not started");
        QFETCH(QString, failing);
        test::TempEnv env;
        QStringList steps;
        // The steps are handed to the constructor before the entry exists, so they reach it
        // through this pointer. It must be set before main() runs them.
        EntryPoint *entryPointer = nullptr;
        auto options = optionsOnPort(test::freeLoopbackPort());
        options.selectDatabaseBinding = [&] {
            steps.append(u"database"_s);
            if (failing == u"database")
                throw StateError(u"no SQLite"_s);
        };
        options.initializePreferences = [&]() -> QCoro::Task<std::shared_ptr<PersistenceService>> {
            steps.append(u"preferences"_s);
            // An extra entry in the list makes the comparison of steps below fail, so a window
            // made too early is caught without an assertion inside the coroutine.
            if (entryPointer->mainWindow())
                steps.append(u"window too early"_s);
            if (failing == u"preferences")
                throw StateError(u"store unreadable"_s);
            // Neither row gets this far, but the co_return makes the lambda a coroutine: its
            // exception travels in the task and comes out where start-up awaits it, unlike the
            // database step, which throws straight from the call.
            co_return std::shared_ptr<PersistenceService>();
        };
        EntryPoint entry(options);
        entryPointer = &entry;
        try {
            test::awaitResult(entry.main({}));
            QFAIL("start-up went on");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), failing == u"database" ? u"no SQLite"_s : u"store unreadable"_s);
        }
        // The list ends with the step that failed: a database failure leaves only "database", so
        // the preferences were never touched.
        const QStringList expected = failing == u"database"
            ? QStringList{u"database"_s}
            : QStringList{u"database"_s, u"preferences"_s};
        QCOMPARE(steps, expected);
        QCOMPARE(entry.mainWindow(), nullptr);
        QCOMPARE(entry.rootItem(), nullptr);
        QCOMPARE(entry.providerScope(), nullptr);
    }

    void mainWindowOptions_data()
    {
        QTest::addColumn<Qt::WindowStates>("before");
        QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("full screen") << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
        // Both flags have to go. Undoing only the minimising would leave this window maximised.
        QTest::newRow("minimised from maximised")
            << Qt::WindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    }

    void mainWindowOptions()
    {
        QFETCH(Qt::WindowStates, before);
        QWindow window;
        // Starts wider than the expected 560 by 720, so the size check below cannot pass by
        // accident.
        window.resize(1280, 720);
        window.setWindowStates(before);
        WindowControl control;
        control.attach(&window);
        applyMainWindowOptions(control);
        QCOMPARE(window.windowStates(), Qt::WindowStates(Qt::WindowNoState));
        QCOMPARE(window.size(), QSize(560, 720));
        QCOMPARE(window.minimumSize(), QSize(560, 720));
        QCOMPARE(window.title(), u"Varnesk"_s);
        QVERIFY(window.flags() & Qt::WindowCloseButtonHint);
    }

    void qmlRootThatCannotBeBuilt()
    {
        // Declared before the window so that it is destroyed after it; items in a window must not
        // outlive their engine.
        QQmlEngine engine;
        QQuickWindow window;
        QVERIFY_THROWS_EXCEPTION(StateError, createQmlRoot(engine, window, u"Missing.qml"_s));
        QVERIFY(window.contentItem()->childItems().isEmpty());
    }

    void platformFacilities()
    {
        QStringList ran;
        // The failing facility stands in the middle, to show that its exception is reported and
        // the ones after it still run.
        const std::vector<PlatformFacility> facilities{
            {u"first"_s, [&](PlatformRegistry &) { ran.append(u"first"_s); }},
            {u"broken"_s, [](PlatformRegistry &) { throw StateError(u"no backend"_s); }},
            {u"last"_s, [&](PlatformRegistry &) { ran.append(u"last"_s); }},
        };
        QTemporaryFile out;
        QVERIFY(out.open());
        // Output buffered so far would otherwise be written into the temporary file. The swap is
        // made on the descriptor, so it catches the message whichever way it is written to
        // standard output.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(out.handle(), STDOUT_FILENO);
        registerPlatformFacilities(facilities);
        // The message may still sit in the stdio buffer; it has to be flushed before the
        // descriptor is put back, or it would reach the real output instead. The comparisons come
        // after that, so their own reports are not captured.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QCOMPARE(ran, (QStringList{u"first"_s, u"last"_s}));
        // The duplicated descriptor shares its file offset with this file, so the writes left it
        // at the end.
        out.seek(0);
        // The printed text has a "Bad state: " prefix that the error's message() lacks, as the
        // comparison in failingStartupStep shows.
        QCOMPARE(out.readAll(), "Failed to register broken: Bad state: no backend\n");
    }

    void applicationFacilitiesInstallTheDocumentOpener()
    {
        // Cleared first, so that an opener left by something earlier cannot satisfy the check.
        test::registerDocumentOpener(nullptr);
        // The namespace is needed: inside this class the plain name finds the test slot
        // platformFacilities instead.
        registerPlatformFacilities(varnesk::platformFacilities());
        QVERIFY(documentOpener());
        test::registerDocumentOpener(nullptr);
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object and the tests. When it returns a code, this process ends
    // with it and runs no tests itself.
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    // A full QApplication, not a core one, because the tests open real windows and send them
    // clicks.
    QApplication app(argc, argv);
    TestEntryPoint test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entrypoint.moc"
