#pragma once

#include "desktop/singleinstance.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace varnesk {

class MultiWindow;
class PersistenceService;
class ProviderContainer;
class TranslationProvider;
class TrayController;
class WindowControl;

// The application's entry point and what it starts in this process: the main window with its
// single-instance guard, start-up and view tree, and the secondary windows, each on an engine of
// its own. One object per process; it owns everything it starts.
class EntryPoint : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QHostAddress instanceHost = QHostAddress(QHostAddress::LocalHost);
        quint16 instancePort = SingleInstance::defaultPort;
        // The start-up steps of the services below: loading the SQLite engine and selecting the
        // room store's database factory, then initialising the preferences and the identity.
        // A step left empty is skipped.
        std::function<void()> selectDatabaseBinding;
        std::function<QCoro::Task<std::shared_ptr<PersistenceService>>()> initializePreferences;
    };

    enum class Result {
        MainWindowStarted,
        SecondaryWindowStarted,
        OtherInstanceNotified, // the process must end now with code 0
    };

    explicit EntryPoint(Options options, QObject *parent = nullptr);
    ~EntryPoint() override;

    // Returns once the view tree has started. A failed start-up step fails the task and leaves
    // no view started.
    QCoro::Task<Result> main(QStringList arguments);

    // The start-up steps in the order later ones rely on (logging first, the SQLite binding
    // before anything opens the room store); gives the initialised preferences.
    QCoro::Task<std::shared_ptr<PersistenceService>> bootstrap(QStringList arguments);

    WindowControl &windowControl() const { return *m_windowControl; }
    MultiWindow &multiWindow() const { return *m_multiWindow; }
    TrayController &tray() const { return *m_tray; }
    QQuickWindow *mainWindow() const { return m_mainWindow.get(); }
    QQuickItem *rootItem() const { return m_rootItem.get(); }
    ProviderContainer *providerScope() const { return m_scope.get(); }

private:
    void startSecondaryWindow(const QStringList &arguments);
    void startViewTree();
    void logFirstFrame();
    void startTray();

    Options m_options;
    QElapsedTimer m_mainClock;
    std::unique_ptr<WindowControl> m_windowControl;
    std::unique_ptr<MultiWindow> m_multiWindow;
    std::shared_ptr<TrayController> m_tray;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::shared_ptr<PersistenceService> m_persistence;
    QMetaObject::Connection m_interimClose;
    // Declared in the order of building; destroyed view first, engine, then the texts and
    // the scope.
    std::unique_ptr<ProviderContainer> m_scope;
    std::unique_ptr<TranslationProvider> m_translationProvider;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_mainWindow;
    std::unique_ptr<QQuickItem> m_rootItem;
};

// The options start-up gives the main window, in this order: the normal frame, out of full
// screen, maximised and minimised states, 560 x 720 and no smaller, titled "Varnesk".
void applyMainWindowOptions(WindowControl &window);

} // namespace varnesk
