/*
 * Tests the rename flow behind showEditDeviceNameDialog(), with a scripted presenter giving the
 * user's answer. Before each test init() starts a fresh preferences environment with the alias
 * Desk, puts its persistence service into a provider scope and makes a toast centre; rename() then
 * hands these to the dialog code as one context. The tests look at the stored alias, the alias in
 * the settings state and the toast, so a rename that reaches storage but not the rest of the
 * application is noticed.
 */
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "features/settings/devicenamedialog.h"
#include "framework/provider/providercontainer.h"
#include "providers/databaseproviders.h"
#include "providers/settingsproviders.h"
#include "support/awaitresult.h"
#include "support/logcapture.h"
#include "support/loopbackports.h"
#include "support/preferencesenv.h"
#include "support/scripteddialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

using Answer = ScriptedDialogPresenter::Answer;
// Lets an Answer be a column of the answers table, since QFETCH reads each value back through its
// metatype.
Q_DECLARE_METATYPE(Answer)

class TestDeviceNameDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<PreferencesEnv> m_prefs;
    std::unique_ptr<ProviderContainer> m_scope;
    std::unique_ptr<ToastCenter> m_toasts;

    // The context borrows the scope, presenter, toasts and locales by pointer, so they have to
    // outlive the returned task; the tests await it at once.
    QCoro::Task<void> rename(ScriptedDialogPresenter &presenter, bool callerShown = true)
    {
        DeviceNameDialogContext context;
        context.scope = m_scope.get();
        context.presenter = &presenter;
        context.toasts = m_toasts.get();
        context.locale = &m_prefs->locales;
        context.callerShown = [callerShown] { return callerShown; };
        return showEditDeviceNameDialog(std::move(context));
    }

    QString storedAlias() const { return QString::fromStdString(m_prefs->stored().value("tv_alias", std::string())); }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void init()
    {
        m_prefs = std::make_unique<PreferencesEnv>();
        const auto persistence = m_prefs->start();
        // Awaited before the scope exists, so the first read of the settings already finds Desk.
        awaitResult(persistence->setAlias(u"Desk"_s));
        m_scope = std::make_unique<ProviderContainer>(
            std::vector<ProviderOverride>{persistenceProvider.overrideWithValue(persistence)});
        m_toasts = std::make_unique<ToastCenter>();
    }

    void cleanup()
    {
        // The scope goes before m_prefs, as its override holds the service which that environment
        // started.
        m_scope.reset();
        m_toasts.reset();
        m_prefs.reset();
    }

    void answers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("toast");
        // No text at all means a closed prompt; the blank and empty rows do carry a text, yet none
        // of the three stores anything or shows a toast.
        QTest::newRow("cancel or outside") << Answer(std::optional<QString>()) << u"Desk"_s << QString();
        QTest::newRow("blank") << Answer(std::optional<QString>(u"   "_s)) << u"Desk"_s << QString();
        QTest::newRow("empty") << Answer(std::optional<QString>(QString())) << u"Desk"_s << QString();
        QTest::newRow("same") << Answer(std::optional<QString>(u"Desk"_s)) << u"Desk"_s << QString();
        QTest::newRow("same with blanks") << Answer(std::optional<QString>(u"  Desk  "_s)) << u"Desk"_s << QString();
        QTest::newRow("new, trimmed") << Answer(std::optional<QString>(u"  Bob  "_s)) << u"Bob"_s
                                      << u"Device name updated"_s;
    }
    void answers()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, stored);
        QFETCH(QString, toast);
        ScriptedDialogPresenter presenter({answer});
        awaitResult(rename(presenter));
        QCOMPARE(presenter.inputs.size(), 1);
        const TextInputRequest asked = presenter.inputs.first();
        QCOMPARE(asked, (TextInputRequest{u"Device name"_s, u"Enter a new device name"_s, u"Desk"_s, u"Cancel"_s,
                                          u"Apply"_s}));
        QCOMPARE(storedAlias(), stored);
        QCOMPARE(m_scope->read(settingsProvider).alias, stored);
        QCOMPARE(m_toasts->message(), toast);
        QCOMPARE(m_toasts->shown(), !toast.isEmpty());
    }

    void callerGoneStoresNothing()
    {
        ScriptedDialogPresenter presenter({Answer(std::optional<QString>(u"Bob"_s))});
        // The answer is a valid new name, so it is callerShown returning false that has to keep
        // Desk in storage.
        awaitResult(rename(presenter, false));
        QCOMPARE(storedAlias(), u"Desk"_s);
        QVERIFY(!m_toasts->shown());
    }

    // The owner of a joined room cannot be reached: the name is stored all the same, the failed
    // push is only logged.
    void unreachableOwner()
    {
        LogCapture log;
        const auto db = m_scope->read(appDatabaseProvider);
        RoomsCompanion room = RoomsCompanion::insert(u"r1"_s, u"OWNER"_s, 1, LocalRole::Member);
        room.name = u"Kitchen"_s;
        room.status = RoomStatus::Active;
        room.ownerIp = std::optional<QString>(u"127.0.0.1"_s);
        // The owner's port is a free one on loopback, so the push finds nobody listening.
        room.ownerPort = std::optional<qint64>(freeLoopbackPort());
        room.ownerHttps = std::optional<bool>(false);
        awaitResult(db->upsertRoom(room));

        ScriptedDialogPresenter presenter({Answer(std::optional<QString>(u"Bob"_s))});
        awaitResult(rename(presenter));
        QCOMPARE(storedAlias(), u"Bob"_s);
        QCOMPARE(m_toasts->message(), u"Device name updated"_s);
        QCOMPARE(log.count(u"GroupMemberService"_s, u"Alias update push to r1 failed"_s, QtWarningMsg), 1);
    }

    // A name that cannot be stored is said so, and the old name stays.
    void failedStore()
    {
        // A directory now takes the place of the preferences file, so the next attempt to write
        // that file fails.
        QVERIFY(QFile::remove(m_prefs->path));
        QVERIFY(QDir().mkpath(m_prefs->path));
        ScriptedDialogPresenter presenter({Answer(std::optional<QString>(u"Bob"_s))});
        awaitResult(rename(presenter));
        QCOMPARE(m_scope->read(settingsProvider).alias, u"Desk"_s);
        QVERIFY2(m_toasts->message().startsWith(u"Failed to update device name: "_s), qPrintable(m_toasts->message()));
        // The prefix checked above has exactly 30 characters, so a longer message proves that a
        // reason follows it.
        QVERIFY(m_toasts->message().size() > 30);
    }
};

QTEST_MAIN(TestDeviceNameDialog)
#include "tst_devicenamedialog.moc"
