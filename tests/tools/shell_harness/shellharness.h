#pragma once

#include "framework/provider/providercontainer.h"
#include "tools/window_probe/windowprobe.h"

#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace varnesk {
class AppDatabase;
}

namespace varnesk::test {

// One room the harness writes into its store before the shell opens.
struct HarnessRoom
{
    QString id;
    QString name;
    bool owned = false;
    bool ownerOnline = true;
    int members = 1; // the owner and this device included
    int unread = 0;
    QString ownerAlias;
};

// What the rooms list does: follow the store, stay loading, or fail.
enum class HarnessRoomsMode { store, loading, failed };

struct HarnessOptions
{
    QSize size{800, 600};
    bool dark = false;
    HarnessRoomsMode mode = HarnessRoomsMode::store;
    QList<HarnessRoom> rooms;
};

// Four rooms: two owned here (one selected first, one with unread messages), one of an online
// owner with unread messages and one of an offline owner.
QList<HarnessRoom> demoRooms();

// The narrow-screen shell in a window of its own, over a real room store in a temporary folder
// and fakes for everything that would reach the network: discovery stays idle, this device is
// "Phone" at 127.0.0.1, and the settings are fixed. Selecting a room marks it read in the store,
// so the rooms list follows as it does in the application.
class ShellHarness
{
public:
    explicit ShellHarness(HarnessOptions options);
    ~ShellHarness();

    // The shell was created and its window is exposed.
    bool ready();
    QString error() const { return m_error; }
    ProviderContainer &scope() { return *m_scope; }
    QQuickWindow &window() { return m_window; }
    QQuickItem *shell() const;
    QObject *viewModel() const;
    AppDatabase &store() { return *m_db; }

    // An item by objectName anywhere in the window, popups included.
    QQuickItem *item(const QString &name) const;
    QPoint centre(QQuickItem *item) const;
    void resize(QSize size);
    // Writes <dir>/<name>.png when VARNESK_SCREENS_DIR names a folder; true otherwise.
    bool save(const QString &name);

    static const QString localPeerId;

private:
    void seed(const QList<HarnessRoom> &rooms);

    QTemporaryDir m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::unique_ptr<ProviderContainer> m_scope;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

} // namespace varnesk::test
