/*
 * Drives the real settings page in a window and checks what it shows, what it stores and how its
 * dialogs behave. SettingsView builds a provider scope, a QML engine and a frame with dialog and
 * toast hosts, then open() makes a page inside that frame; tests click items found by object name
 * and read back the persistence service, the scope or the toasts. Update checks go to a loopback
 * server that never answers or to a dead port, or are bypassed by setting the update state
 * directly. Results arrive through the event loop, so most checks poll with the QTRY macros.
 */
#include "db/sqlitedatabase.h"
#include "desktop/update/updatenotifier.h"
#include "features/common/providerscope.h"
#include "features/settings/settingsviewmodel.h"
#include "features/settings/updatedialogviewmodel.h"
#include "features/shell/shellmodule.h"
#include "framework/async/completer.h"
#include "framework/provider/providercontainer.h"
#include "gen/textkeys.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/preferencesenv.h"
#include "support/viewtexts.h"
#include "widgets/toastcenter.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// QFETCH reads a column back through its metatype, so the enum needs one to be used in the table
// of fixed texts.
Q_DECLARE_METATYPE(varnesk::TextKey)

namespace {

// The file dialog shown, if any.
QFileDialog *openFileDialog()
{
    // Hidden dialogs are passed over, so a null result means that no picker is on screen. The
    // picker test polls this both for the opening and for the closing.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The settings page over a real preferences file, in a window with the shared dialogs and the
// message area, as the application shows it.
class SettingsView
{
public:
    // Builds the scope, engine, frame and window, but no page; open() makes that. If the frame's
    // QML does not load, the constructor stops early and error() holds the reason.
    explicit SettingsView(std::shared_ptr<PersistenceService> persistence, QString updateHost)
        : m_scope({persistenceProvider.overrideWithValue(persistence),
                   updateEnvironmentProvider.overrideWithValue(environment(std::move(updateHost)))})
    {
        registerShellModule(m_engine);
        // The engine gets a plain pointer to the scope, and it has to be set before any QML is
        // created that looks its providers up.
        setProviderScope(m_engine, &m_scope);
        QQmlComponent frame(&m_engine);
        frame.setData("import QtQuick\nimport Varnesk.Widgets\nItem {\n  Item { objectName: \"slot\"; anchors.fill: parent }\n"
                      "  DialogHost {}\n  ToastHost {}\n}\n",
                      QUrl(u"qrc:/test/Frame.qml"_s));
        m_frame.reset(qobject_cast<QQuickItem *>(frame.create()));
        if (!m_frame) {
            m_error = frame.errorString();
            return;
        }
        m_window.resize(800, 1000);
        // This sets the visual parent only. The frame is still owned by m_frame, as the page is by
        // m_page.
        m_frame->setParentItem(m_window.contentItem());
        m_frame->setSize(QSizeF(800, 1000));
        m_window.show();
    }
    ~SettingsView()
    {
        // The page sits inside the frame's slot, so it goes first. Both are gone before the
        // window, the engine and the scope, which the members' reverse order destroys after this
        // body.
        m_page.reset();
        m_frame.reset();
    }

    // Also used by the fixed text test, which builds its own scope without a view. The host is
    // copied into the callback, so it does not depend on the caller's string.
    static UpdateEnvironment environment(QString host)
    {
        UpdateEnvironment env;
        env.host = [host] { return host; };
        env.platform = u"linux"_s;
        env.currentVersion = [] { return AppVersion{u"0.1.21"_s, u"22"_s}; };
        // 400 ms is well inside the five seconds a QTRY macro waits by default, so a test can wait
        // for a check to time out.
        env.openTimeout = std::chrono::milliseconds(400);
        return env;
    }

    // A new page; the version arrives when answerVersion() is called.
    bool open(bool closable, bool canPop = false)
    {
        // The old page and its view model are destroyed before the new one is made, so a reopened
        // page starts with fresh state and lookups by name cannot find the old items.
        m_page.reset();
        QQmlComponent component(&m_engine, QUrl(u"qrc:/Varnesk/Settings/SettingsPage.qml"_s));
        // Creation is split in two so that the properties and the version source are in place
        // before completeCreate() finishes the page. Set after a plain create(), they would come
        // too late for code that runs on completion.
        QObject *object = component.beginCreate(m_engine.rootContext());
        if (!object) {
            m_error = component.errorString();
            return false;
        }
        object->setProperty("closable", closable);
        object->setProperty("canPop", canPop);
        auto *vm = object->findChild<SettingsViewModel *>();
        // A new completer for each page keeps the version pending until the test answers, and an
        // answer can never come from an earlier page's completer.
        m_version = std::make_shared<Completer<AppVersion>>();
        vm->setVersionSource([version = m_version]() -> QCoro::Task<AppVersion> {
            // The future is held in a local before the coroutine suspends, so what runs after the
            // wait does not touch the lambda's captures, which live in the closure and not in the
            // coroutine.
            const auto future = version->future();
            co_return co_await future;
        });
        component.completeCreate();
        m_page.reset(qobject_cast<QQuickItem *>(object));
        m_page->setParentItem(slot());
        m_page->setSize(QSizeF(800, 1000));
        // Mouse clicks and window grabs need a window that is really on screen, so the result also
        // says whether it was exposed in time.
        return QTest::qWaitForWindowExposed(&m_window);
    }
    void closePage() { m_page.reset(); }
    QQuickItem *page() const { return m_page.get(); }
    // Only valid after open(), which makes the completer.
    void answerVersion() { m_version->complete(AppVersion{u"0.1.21"_s, u"22"_s}); }

    QString error() const { return m_error; }
    ProviderContainer &scope() { return m_scope; }
    QQuickWindow &window() { return m_window; }
    QQuickItem *slot() const { return m_frame->findChild<QQuickItem *>(u"slot"_s); }
    // Null once the page is closed. The pointer belongs to the page, so it must not be kept across
    // closePage() or another open().
    SettingsViewModel *vm() const { return m_page ? m_page->findChild<SettingsViewModel *>() : nullptr; }
    ToastCenter *toasts() { return ToastCenter::of(m_frame.get()); }
    // Returned as a plain QObject: tests set its mode and read its colours by property name. The
    // lookup goes by the registered module, version and type name.
    QObject *theme()
    {
        return m_engine.singletonInstance<QObject *>(qmlTypeId("Varnesk.Theme", 1, 0, "AppTheme"));
    }

    QQuickItem *item(const QString &name) const
    {
        // findChild() follows QObject parents, and setParentItem() does not change those, so the
        // page must be searched by itself although it is drawn inside the frame. The window's root
        // item comes last, for items that hang from neither. The first match wins, so a name used
        // in both page and frame gives the page's item.
        for (QQuickItem *top : {static_cast<QQuickItem *>(m_page.get()), m_frame.get(), m_window.contentItem()->parentItem()
                                                                             ? m_window.contentItem()->parentItem()
                                                                             : m_window.contentItem()}) {
            if (top)
                if (auto *found = top->findChild<QQuickItem *>(name))
                    return found;
        }
        return nullptr;
    }
    // For objects that need not be items, such as the update dialog, whose visible part is reached
    // through its contentItem property.
    QObject *object(const QString &name) const
    {
        for (QObject *top : {static_cast<QObject *>(m_page.get()), static_cast<QObject *>(m_frame.get())})
            if (top)
                if (auto *found = top->findChild<QObject *>(name))
                    return found;
        return nullptr;
    }
    void click(QQuickItem *item)
    {
        // Scene coordinates are the window's own, so an item of 100 by 40 placed at (20, 10) is
        // clicked at (70, 30). The item must lie inside the window with nothing over its centre.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre.toPoint());
    }

private:
    // Declared first so that it is destroyed last: the engine holds a pointer to it, and the
    // page's view models use it.
    ProviderContainer m_scope;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_frame;
    std::unique_ptr<QQuickItem> m_page;
    std::shared_ptr<Completer<AppVersion>> m_version;
    QString m_error;
};

// An item that does not exist counts as not shown, so tests need not care whether a part is hidden
// or was never created. isVisible() also takes hidden ancestors into account.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// The marker makes a wrong object name fail the comparison with a readable message, and keeps it
// apart from an item whose text is empty.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : u"<missing>"_s;
}

} // namespace

class TestSettingsQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<PreferencesEnv> m_prefs;
    std::shared_ptr<PersistenceService> m_persistence;
    // Listens and never answers: an update check there runs into its time limit.
    QTcpServer m_silent;

    QString silentHost() const { return u"127.0.0.1:"_s + QString::number(m_silent.serverPort()); }

private Q_SLOTS:
    void initTestCase()
    {
        selectSqliteBinding();
        // No port is given, so the system picks a free one, which silentHost() reads back.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    }

    void init()
    {
        m_prefs = std::make_unique<PreferencesEnv>();
        m_persistence = m_prefs->start();
        // Every test starts from this alias; a SettingsView made afterwards shows it in its alias
        // tile.
        awaitResult(m_persistence->setAlias(u"Desk"_s));
    }
    void cleanup()
    {
        // The tests keep their SettingsView in a local variable, so page and scope are already
        // gone when the service and then its environment are released.
        m_persistence.reset();
        m_prefs.reset();
    }

    // Each fixed text of the page and of the update dialog, under the name its view reads, is the
    // scope's locale's from the start and follows a change of it.
    void fixedTextsFollowTheScopesLocale_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<TextKey>("key");
        // The two helpers differ in the flag that picks the view model and in the row's prefix,
        // which keeps the row names of page and dialog texts apart.
        const auto page = [](const char *name, TextKey key) {
            QTest::addRow("page %s", name) << false << QByteArray(name) << key;
        };
        const auto dialog = [](const char *name, TextKey key) {
            QTest::addRow("dialog %s", name) << true << QByteArray(name) << key;
        };
        page("back", TextKey::generalBack);
        page("title", TextKey::settingsTabTitle);
        page("close", TextKey::generalClose);
        page("generalTitle", TextKey::settingsTabGeneralTitle);
        page("networkAlias", TextKey::settingsTabNetworkAlias);
        page("brightness", TextKey::settingsTabGeneralBrightness);
        page("language", TextKey::settingsTabGeneralLanguage);
        page("notifications", TextKey::settingsTabGeneralNotifications);
        page("minimizeToTray", TextKey::settingsTabGeneralMinimizeToTray);
        page("receiveTitle", TextKey::settingsTabReceiveTitle);
        page("confirmPolicy", TextKey::settingsTabReceiveConfirmPolicyTitle);
        page("destination", TextKey::settingsTabReceiveDestination);
        page("autoFinish", TextKey::settingsTabReceiveAutoFinish);
        page("saveToHistory", TextKey::settingsTabReceiveSaveToHistory);
        page("networkTitle", TextKey::settingsTabNetworkTitle);
        page("networkPort", TextKey::settingsTabNetworkPort);
        page("httpsEncryption", TextKey::settingsTabNetworkHttpsEncryption);
        page("checkForUpdates", TextKey::settingsTabUpdateCheckForUpdates);
        dialog("newVersionAvailable", TextKey::settingsTabUpdateNewVersionAvailable);
        dialog("whatsNew", TextKey::settingsTabUpdateWhatsNew);
        dialog("downloading", TextKey::settingsTabUpdateDownloading);
        dialog("updateNow", TextKey::settingsTabUpdateUpdateNow);
        dialog("later", TextKey::settingsTabUpdateLater);
    }

    void fixedTextsFollowTheScopesLocale()
    {
        QFETCH(bool, dialog);
        QFETCH(QByteArray, name);
        QFETCH(TextKey, key);
        // A locale object of the test's own, given to the scope, shows that the texts come from
        // the scope and not from the application's shared instance.
        LocaleSettings own;
        awaitResult(own.setLocale(AppLocale::zhCn));
        ProviderContainer scope({persistenceProvider.overrideWithValue(m_persistence),
                                 updateEnvironmentProvider.overrideWithValue(SettingsView::environment(silentHost())),
                                 localeSettingsProvider.overrideWithValue(&own)});
        // Both view models are built for every row, but only the one the row names is read and
        // spied on.
        SettingsViewModel page;
        UpdateDialogViewModel updateDialog;
        QObject *vm = dialog ? static_cast<QObject *>(&updateDialog) : &page;
        page.setScope(&scope);
        updateDialog.setScope(&scope);
        // Read before the locale is known, as the view does while it is made.
        QCOMPARE(viewText(vm, name.constData()), Translations().text(key));
        // The string form of the signal is needed because vm is a plain QObject here, whose static
        // type does not have textsChanged().
        QSignalSpy changed(vm, SIGNAL(textsChanged()));
        // No QML engine creates these objects, so the test itself makes the call that ends their
        // creation. The scope has to be set by then, because this is where the texts switch to its
        // locale.
        page.componentComplete();
        updateDialog.componentComplete();
        QVERIFY(!changed.isEmpty());
        const QString chinese = own.translations().text(key);
        QCOMPARE(viewText(vm, name.constData()), chinese);

        // The signals of the first switch are dropped, so the next check can only be met by the
        // change to English.
        changed.clear();
        awaitResult(own.setLocale(AppLocale::en));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(viewText(vm, name.constData()), own.translations().text(key));
        // Guards the test itself: for a key with the same text in both languages, the comparisons
        // above would pass without the text ever changing.
        QVERIFY(own.translations().text(key) != chinese);
    }

    void header_data()
    {
        QTest::addColumn<bool>("closable");
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("gap");
        QTest::addColumn<qreal>("height"); // with a top inset of 30
        // The inset counts only for the pushed page: 52 + 30 = 82, while the other two stay at 52.
        // The leading gap is there exactly when the back button is not.
        QTest::newRow("desktop shell") << true << false << true << false << true << 52.0;
        QTest::newRow("pushed") << false << true << false << true << false << 82.0;
        QTest::newRow("alone") << false << false << false << false << true << 52.0;
    }
    void header()
    {
        QFETCH(bool, closable);
        QFETCH(bool, canPop);
        QFETCH(bool, close);
        QFETCH(bool, back);
        QFETCH(bool, gap);
        QFETCH(qreal, height);
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(closable, canPop), qPrintable(view.error()));
        // Set on the open page, so the height has to follow the change; it is polled in case it
        // does not settle at once.
        view.page()->setProperty("safeTop", 30);
        QTRY_COMPARE(view.item(u"settingsHeader"_s)->height(), height);
        QCOMPARE(shown(view.item(u"settingsClose"_s)), close);
        QCOMPARE(shown(view.item(u"settingsBack"_s)), back);
        QCOMPARE(shown(view.item(u"settingsLeadingGap"_s)), gap);
        QCOMPARE(textOf(view.item(u"settingsTitle"_s)), u"Settings"_s);
    }

    // Each tile's lines of text sit on the centre of its trailing view: the glyphs' box, not
    // the labels' boxes with the line height's extra space below.
    void tileTextsCentredOnTheirControls()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        const auto titles = view.page()->findChildren<QQuickItem *>(u"tileTitle"_s);
        QVERIFY(!titles.isEmpty());
        // Counts the tiles with more than one line. Without the check at the end, the test could
        // pass on single-line tiles alone and never try the harder case.
        int withSubtitle = 0;
        for (QQuickItem *title : titles) {
            QQuickItem *texts = title->parentItem();
            QQuickItem *trailing = texts->parentItem()->findChild<QQuickItem *>(u"tileTrailing"_s);
            QVERIFY(trailing);
            QQuickItem *last = title;
            // Finds the lowest visible line. Hidden subtitles keep their place among the children,
            // so they are skipped; with no visible line below the title, last stays the title
            // itself.
            for (QQuickItem *line : texts->childItems())
                if (line->isVisible() && line->y() > last->y())
                    last = line;
            withSubtitle += last != title;
            // The extra space of a proportional line height lies below each line's glyphs.
            const qreal extra = QFontMetricsF(last->property("font").value<QFont>()).height()
                * (last->property("lineHeight").toReal() - 1);
            const qreal top = title->mapToScene(QPointF()).y();
            // With a font height of 20 and a line height of 1.5, extra is 20 * 0.5 = 10. A title
            // top at 100 and a label bottom at 150 then give glyphs from 100 to 140, centred on
            // 120 and not on 125.
            const qreal bottom = last->mapToScene(QPointF(0, last->height())).y() - extra;
            const qreal glyphs = (top + bottom) / 2;
            const qreal control = trailing->mapToScene(QPointF(0, trailing->height() / 2)).y();
            QVERIFY2(qAbs(glyphs - control) <= 1.0,
                     qPrintable(title->property("text").toString() + u": text centre "_s + QString::number(glyphs)
                                + u", control centre "_s + QString::number(control)));
        }
        QVERIFY(withSubtitle >= 2);
    }

    void storedValuesAndFixedPort()
    {
        // A server holds the stored port: the tile still names the fixed one.
        QTcpServer bound;
        QVERIFY(bound.listen(QHostAddress::LocalHost));
        const int port = bound.serverPort();
        // Written to the store under its key, past the service's own setters.
        awaitResult(m_persistence->store()->setInt("tv_port", port));
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        QCOMPARE(textOf(view.item(u"aliasValue"_s)), u"Desk"_s);
        QCOMPARE(textOf(view.item(u"portValue"_s)), u"53317"_s);
        // No folder has been stored in this test, so the label falls back to the default one.
        QCOMPARE(view.vm()->destinationLabel(), u"(Downloads)"_s);
        // A click on the port tile must leave the stored port as it was.
        view.click(view.item(u"portTile"_s));
        QCOMPARE(m_persistence->getPort(), port);
    }

    // "Save to folder" opens the folder picker, a widgets file dialog for folders that starts in
    // the stored folder, and the folder accepted there is stored.
    void saveToFolderOpensThePicker()
    {
        QTemporaryDir start;
        QTemporaryDir folder;
        awaitResult(m_persistence->setDestination(start.path()));
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        view.click(view.item(u"destinationTile"_s));
        QFileDialog *dialog = nullptr;
        // The assignment inside the condition is repeated at each poll, so dialog holds the picker
        // as soon as one is visible.
        QTRY_VERIFY((dialog = openFileDialog()));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QCOMPARE(dialog->windowTitle(), u"Choose folder"_s);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), u"Choose folder"_s);
        // Both sides go through QDir, so a difference in how the same path is written does not
        // fail the test.
        QCOMPARE(dialog->directory().absolutePath(), QDir(start.path()).absolutePath());
        dialog->setDirectory(folder.path());
        // accept() is protected in QFileDialog, but as a slot it can be called by name through the
        // meta-object.
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_COMPARE(m_persistence->getDestination(), std::optional(QDir(folder.path()).absolutePath()));
        QTRY_VERIFY(!openFileDialog());
    }

    void localSwitchesAreOnAtEveryOpen()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        // Each switch is seen on before its click, so the click is known to turn it off and the
        // reopened page is known to have turned it on again.
        for (const QString &name : {u"autoFinishSwitch"_s, u"saveToHistorySwitch"_s, u"httpsSwitch"_s}) {
            QQuickItem *toggle = view.item(name);
            QVERIFY(toggle->property("checked").toBool());
            view.click(toggle);
            QTRY_VERIFY(!toggle->property("checked").toBool());
        }
        QVERIFY(!view.vm()->autoFinish());
        // The view model goes with the page, and with it the switches' values; the new page starts
        // from the defaults, although scope and preferences are the same.
        view.closePage();
        QVERIFY(view.open(true));
        for (const QString &name : {u"autoFinishSwitch"_s, u"saveToHistorySwitch"_s, u"httpsSwitch"_s})
            QVERIFY(view.item(name)->property("checked").toBool());
    }

    void storedSwitchesAndChoices()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        view.click(view.item(u"traySwitch"_s));
        // The switch is on by default, so one click stores false.
        QTRY_VERIFY(!m_persistence->isMinimizeToTray());
        view.vm()->chooseTheme(2);
        QTRY_COMPARE(m_persistence->getTheme(), ThemeMode::dark);
        QTRY_COMPARE(view.item(u"themeChoice"_s)->property("currentIndex").toInt(), 2);
        view.vm()->choosePolicy(-1); // an empty choice is ignored
        // The ignored call comes first, so it would show if it blocked this one; the hint is then
        // read from the policy that was stored.
        view.vm()->choosePolicy(2);
        QTRY_COMPARE(m_persistence->getReceiveConfirmPolicy(), ReceiveConfirmPolicy::alwaysConfirm);
        QTRY_COMPARE(view.vm()->policyHint(), u"Show a confirmation dialog for every transfer"_s);
    }

    void systemLanguageRemovesTheStoredOne()
    {
        awaitResult(m_persistence->setLocale(AppLocale::en));
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        QQuickItem *choice = view.item(u"languageChoice"_s);
        // Entry 1 is English and entry 0 is the system's language. Choosing 0 must remove the key,
        // not store a value that means system.
        QCOMPARE(choice->property("currentIndex").toInt(), 1);
        view.vm()->chooseLanguage(0);
        QTRY_VERIFY(!m_prefs->stored().contains("tv_locale"));
        QTRY_COMPARE(choice->property("displayText").toString(), u"System"_s);
        QCOMPARE(choice->property("currentIndex").toInt(), 0);
    }

    void otherStoredLanguageShowsItsTag()
    {
        awaitResult(m_persistence->setLocale(AppLocale::de));
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        QQuickItem *choice = view.item(u"languageChoice"_s);
        // German can be stored but is not among the choices, so no entry is current and the
        // control shows the language tag instead.
        QCOMPARE(choice->property("currentIndex").toInt(), -1);
        QCOMPARE(choice->property("displayText").toString(), u"de"_s);
    }

    void footerWaitsForTheVersion()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        // The version is still pending here, so the footer ends after the v. Once answered,
        // version 0.1.21 and build 22 are joined with a plus sign.
        QCOMPARE(textOf(view.item(u"settingsFooter"_s)), u"Varnesk v"_s);
        view.answerVersion();
        QTRY_COMPARE(textOf(view.item(u"settingsFooter"_s)), u"Varnesk v0.1.21+22"_s);
    }

    void failedCheckSaysSo()
    {
        // Nothing is expected to listen on this port, so the check fails by a refused connection
        // and not by the time limit that silentHost() leads to.
        SettingsView view(m_persistence, u"127.0.0.1:1"_s);
        QVERIFY2(view.open(true), qPrintable(view.error()));
        view.click(view.item(u"updateTile"_s));
        QTRY_COMPARE(view.toasts()->message(), u"Update check failed, please try again later"_s);
        QTRY_VERIFY(!shown(view.item(u"updateSpinner"_s)));
    }

    void closingDuringACheckShowsNothing()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        view.click(view.item(u"updateTile"_s));
        QTRY_VERIFY(shown(view.item(u"updateSpinner"_s)));
        view.closePage();
        // The check belongs to the scope and not to the page, so it runs on after the page is
        // closed and ends in an error at its time limit.
        QTRY_COMPARE(view.scope().read(updateProvider).status, UpdateStatus::error);
        // Gives anything queued by the failed check a chance to run; otherwise a late toast or
        // dialog could slip past the two checks below.
        QCoreApplication::processEvents();
        QVERIFY(!view.toasts()->shown());
        QVERIFY(!view.object(u"updateDialog"_s));
    }

    void renameThroughTheDialog()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        view.click(view.item(u"aliasTile"_s));
        QTRY_VERIFY(view.item(u"presentedTextField"_s));
        QQuickItem *field = view.item(u"presentedTextField"_s);
        // Keys go to the item with the focus, so Escape is sent only after the field has it.
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), u"Desk"_s);
        // Escape gives no answer.
        QTest::keyClick(&view.window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown(field));
        QCOMPARE(m_persistence->getAlias(), u"Desk"_s);

        view.click(view.item(u"aliasTile"_s));
        // The field found at the first opening is used again: the dialog is hidden by Escape, not
        // destroyed.
        QTRY_VERIFY(field->hasActiveFocus());
        // The blanks around the name are trimmed before it is stored, so both storage and tile end
        // up with Bob.
        field->setProperty("text", u"  Bob "_s);
        QTest::keyClick(&view.window(), Qt::Key_Return);
        QTRY_COMPARE(view.toasts()->message(), u"Device name updated"_s);
        QCOMPARE(m_persistence->getAlias(), u"Bob"_s);
        QTRY_COMPARE(textOf(view.item(u"aliasValue"_s)), u"Bob"_s);
    }

    // A download that fails closes the dialog and says why.
    void failedDownloadSaysSo()
    {
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        UpdateState state;
        state.status = UpdateStatus::updateAvailable;
        state.updateInfo = UpdateInfo{u"9.9.9"_s, u"notes"_s, u"http://127.0.0.1:1/x.run"_s, 524288};
        // Puts the scope straight into the state a successful check would leave, so no update
        // server is needed. The dialog is opened afterwards and finds the state ready.
        view.scope().notifier(updateProvider)->setState(state);
        QMetaObject::invokeMethod(view.vm(), "updateDialogRequested");
        QTRY_VERIFY(shown(view.item(u"updateNow"_s)));
        // The download address points at a loopback port where nothing is expected to listen, so
        // the download fails soon after this click.
        view.click(view.item(u"updateNow"_s));
        QTRY_VERIFY(view.toasts()->shown());
        const UpdateState failed = view.scope().read(updateProvider);
        QCOMPARE(failed.status, UpdateStatus::error);
        QVERIFY(failed.errorMessage && !failed.errorMessage->isEmpty());
        // The reason is checked to be present and not empty first, so the pointer access is valid
        // and the toast must carry more than its prefix.
        QCOMPARE(view.toasts()->message(), u"Download failed: "_s + *failed.errorMessage);
        QTRY_VERIFY(!view.object(u"updateDialog"_s));
    }

    // At the width the settings pane has in the smallest window (560 less the rail), the longest
    // choice shows whole, and the switches take the theme's colours: a white thumb on the accent
    // when on, on the muted fill when off.
    void themedControlsAtTheSmallestWidth_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << u"light"_s;
        QTest::newRow("dark") << u"dark"_s;
    }

    void themedControlsAtTheSmallestWidth()
    {
        QFETCH(QString, mode);
        awaitResult(m_persistence->setReceiveConfirmPolicy(ReceiveConfirmPolicy::alwaysConfirm));
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        // Narrower than the 800 the page was opened with; 491 leaves 69 of the 560 for the rail.
        view.page()->setWidth(491);
        view.theme()->setProperty("mode", mode);
        const QRgb background = mode == u"dark"_s ? 0xFF111111u : 0xFFFFFFFFu;
        // The colours blend over to the new mode, so the test waits for the final background
        // before it compares any pixels.
        QTRY_COMPARE(view.theme()->property("pageBackground").value<QColor>().rgba(), background);

        QQuickItem *policy = view.item(u"policyChoice"_s);
        QCOMPARE(policy->property("displayText").toString(), u"Manually confirm every file"_s);
        // This local variable hides the helper function shown() for the rest of the test.
        auto *shown = policy->property("contentItem").value<QQuickItem *>();
        QTRY_VERIFY(!shown->property("truncated").toBool());
        const QRectF choice(policy->mapToScene(QPointF(0, 0)), policy->size());
        // The page starts at the window's left edge, so its width is also the scene position of
        // its right edge.
        QVERIFY(choice.right() <= view.page()->width());

        view.vm()->setProperty("httpsEncryption", false);
        // The thumb glides to the off end.
        auto *httpsTrack = view.item(u"httpsSwitch"_s)->property("indicator").value<QQuickItem *>();
        QTRY_VERIFY(!httpsTrack->childItems().isEmpty() && httpsTrack->childItems().constFirst()->x() <= 3);
        // Waits for one more complete frame, so that the grab shows the thumb at its end position
        // and the new colours.
        QSignalSpy frames(&view.window(), &QQuickWindow::frameSwapped);
        view.window().update();
        QVERIFY(frames.wait(5000));
        const QImage shot = view.window().grabWindow();
        // A point of the track beside the thumb: left of it when on, right of it when off.
        const auto trackColour = [&](const QString &name, bool on) {
            auto *control = view.item(name);
            auto *track = control->property("indicator").value<QQuickItem *>();
            // On a track 40 wide, the point is at x = 6 when on and x = 34 when off, halfway down.
            // Scene positions serve directly as image pixels, which holds at a device pixel ratio
            // of 1.
            const QPointF at = track->mapToScene(QPointF(on ? 6 : track->width() - 6, track->height() / 2));
            return shot.pixelColor(at.toPoint()).rgba();
        };
        QCOMPARE(trackColour(u"autoFinishSwitch"_s, true), view.theme()->property("accent").value<QColor>().rgba());
        QCOMPARE(trackColour(u"httpsSwitch"_s, false), view.theme()->property("mutedFill").value<QColor>().rgba());
    }

    // scripts/screens takes the pictures of the page and its dialogs from here.
    void screens()
    {
        const QString dir = qEnvironmentVariable("VARNESK_SCREENS_DIR");
        if (dir.isEmpty())
            QSKIP("VARNESK_SCREENS_DIR is not set");
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        // Answered first, so that the pictures show the full footer and not the one that still
        // waits for the version.
        view.answerVersion();
        QTRY_COMPARE(textOf(view.item(u"settingsFooter"_s)), u"Varnesk v0.1.21+22"_s);
        const auto shoot = [&](const QString &name, const QString &mode) {
            view.theme()->setProperty("mode", mode);
            // The theme blends its colours; the page is shot once they reach the new table.
            const QRgb target = mode == u"dark"_s ? 0xFF111111u : 0xFFFFFFFFu;
            QTRY_COMPARE(view.theme()->property("pageBackground").value<QColor>().rgba(), target);
            QVERIFY(view.window().grabWindow().save(dir + u'/' + name + u".png"_s));
        };
        shoot(u"settings-page-light"_s, u"light"_s);
        shoot(u"settings-page-dark"_s, u"dark"_s);
        awaitResult(LocaleSettings::instance().setLocale(AppLocale::zhCn));
        shoot(u"settings-page-zh-light"_s, u"light"_s);
        // The shared instance outlives this test, so English is put back for the pictures that
        // follow and for the next test.
        awaitResult(LocaleSettings::instance().setLocale(AppLocale::en));

        view.click(view.item(u"aliasTile"_s));
        QTRY_VERIFY(view.item(u"presentedTextField"_s)->hasActiveFocus());
        shoot(u"device-name-dialog"_s, u"light"_s);
        // Closes the name dialog, so that it does not appear in the picture of the update dialog.
        QTest::keyClick(&view.window(), Qt::Key_Escape);

        UpdateState state;
        state.status = UpdateStatus::downloading;
        // The size is in bytes: 52428800 / 1048576 = 50 MB. The line break in the notes gives the
        // picture more than one line of them.
        state.updateInfo = UpdateInfo{u"0.2.0"_s, u"Faster transfers.\nRooms keep their order."_s,
                                      u"https://h/x.run"_s, 52428800};
        state.downloadProgress = 0.4;
        view.scope().notifier(updateProvider)->setState(state);
        QMetaObject::invokeMethod(view.vm(), "updateDialogRequested");
        QTRY_VERIFY(shown(view.item(u"updateProgress"_s)));
        shoot(u"update-dialog-downloading"_s, u"light"_s);
    }

    void updateDialog()
    {
        // The dialog tells assistive technology its name once a reader listens.
        QAccessible::setActive(true);
        SettingsView view(m_persistence, silentHost());
        QVERIFY2(view.open(true), qPrintable(view.error()));
        const auto notifier = view.scope().notifier(updateProvider);
        UpdateState state;
        state.status = UpdateStatus::updateAvailable;
        // The notes contain markup on purpose: they come from outside the application, so the tags
        // must appear as typed and not be rendered as bold.
        state.updateInfo = UpdateInfo{u"9.9.9"_s, u"<b>x</b>"_s, u"https://h/x.run"_s, 524288};
        notifier->setState(state);
        QMetaObject::invokeMethod(view.vm(), "updateDialogRequested");
        QTRY_VERIFY(shown(view.item(u"updateVersion"_s)));
        QCOMPARE(textOf(view.item(u"updateVersion"_s)), u"Version: 9.9.9"_s);
        // 524288 bytes / 1048576 = 0.5, shown with one decimal.
        QCOMPARE(textOf(view.item(u"updateSize"_s)), u"Size: 0.5 MB"_s);
        QQuickItem *notes = view.item(u"updateNotes"_s);
        QCOMPARE(textOf(notes), u"<b>x</b>"_s);
        QCOMPARE(notes->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(!shown(view.item(u"updateProgress"_s)));
        QVERIFY(shown(view.item(u"updateLater"_s)));
        // A screen reader names the dialog by its title.
        {
            // The dialog role sits on the item around the content, which is reached as the content
            // item's parent.
            auto *content = view.object(u"updateDialog"_s)->property("contentItem").value<QQuickItem *>();
            QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(content->parentItem());
            QVERIFY(dialog);
            QCOMPARE(dialog->role(), QAccessible::Dialog);
            // Its title, which names a dialog to a screen reader as the other dialogs' are.
            QCOMPARE(view.object(u"updateDialog"_s)->property("title").toString(), u"New Version Available"_s);
            // Switched off again because the setting is global to the process and would otherwise
            // stay on for the rest of the run.
            QAccessible::setActive(false);
        }

        // No progress has been set yet, so the bar is indeterminate. While the download runs, the
        // later button is hidden and the update button stays visible but disabled.
        state.status = UpdateStatus::downloading;
        notifier->setState(state);
        QTRY_VERIFY(shown(view.item(u"updateProgress"_s)));
        QVERIFY(view.item(u"updateProgressBar"_s)->property("indeterminate").toBool());
        QVERIFY(!shown(view.item(u"updateLater"_s)));
        QVERIFY(!view.item(u"updateNow"_s)->isEnabled());
        // The first known value turns the same bar into one with a definite position.
        state.downloadProgress = 0.5;
        notifier->setState(state);
        QTRY_COMPARE(view.item(u"updateProgressBar"_s)->property("value").toDouble(), 0.5);
        QVERIFY(!view.item(u"updateProgressBar"_s)->property("indeterminate").toBool());
        // The bar is the accent over its first half.
        {
            QQuickItem *bar = view.item(u"updateProgressBar"_s);
            QSignalSpy frames(&view.window(), &QQuickWindow::frameSwapped);
            view.window().update();
            QVERIFY(frames.wait(5000));
            // A quarter of the width lies well inside the filled half: on a bar 200 wide the point
            // is at 50, and the fill reaches 100.
            const QPointF done = bar->mapToScene(QPointF(bar->width() / 4, bar->height() / 2));
            QCOMPARE(view.window().grabWindow().pixelColor(done.toPoint()).rgba(),
                     view.theme()->property("accent").value<QColor>().rgba());
        }

        // Back to an available update, because the later button is not shown during a download.
        state.status = UpdateStatus::updateAvailable;
        notifier->setState(state);
        QTRY_VERIFY(shown(view.item(u"updateLater"_s)));
        view.click(view.item(u"updateLater"_s));
        // The whole state returns to its defaults, including the update's details and the progress
        // of 0.5 still set here, and the dialog object itself goes away.
        QTRY_COMPARE(view.scope().read(updateProvider), UpdateState{});
        QTRY_VERIFY(!view.object(u"updateDialog"_s));
    }
};

QTEST_MAIN(TestSettingsQml)
#include "tst_settingsqml.moc"
