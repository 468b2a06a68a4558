#pragma once

#include "providers/shellproviders.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QAction;

namespace varnesk {

class LocaleSettings;
class WindowControl;

// The application's icon in the system tray, with the tooltip "Varnesk" and a menu of "Open"
// and "Quit Varnesk" in the current locale (relabelled on every locale change). A left click
// and "Open" bring the main window back from the tray; "Quit Varnesk" removes the icon, then
// runs quit (which destroys the window and ends the run).
//
// init() is single-flight: concurrent callers share one initialisation. dispose() is final: it
// waits for a running init, and init checks the disposed flag after each step, so the two
// never leave a ready tray behind. Without a tray host init fails ("No system tray
// available") instead of becoming ready: hiding the window into no tray would lose it.
class TrayController : public QObject, public TrayHandle
{
    Q_OBJECT

public:
    static const QString iconFile; // ":/Varnesk/assets/img/logo.ico"

    TrayController(WindowControl *window, LocaleSettings &locale, std::function<void()> quit,
                   QObject *parent = nullptr);
    ~TrayController() override;

    QCoro::Task<void> init();
    QCoro::Task<void> dispose() override;
    bool ready() const override { return m_ready; }

    // What the tray shows, for tests: null before init and after dispose.
    QSystemTrayIcon *trayIcon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.data(); }

private:
    struct Pending;

    void runInit();
    void applyLocale();
    void showMainWindow();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMenuTriggered(QAction *action);
    QCoro::Task<void> exitFromMenu();
    void removeIcon();

    QPointer<WindowControl> m_window;
    LocaleSettings &m_locale;
    std::function<void()> m_quit;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QPointer<QMenu> m_menu;
    std::unique_ptr<Pending> m_pending;
    QMetaObject::Connection m_localeSubscription;
    bool m_ready = false;
    bool m_disposed = false;
};

// Menu labels with '&' doubled, so a name is never read as a keyboard accelerator.
QString trayMenuLabel(const QString &text);

} // namespace varnesk
