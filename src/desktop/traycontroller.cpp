/*
 * Holds the tray icon and its menu from init() to dispose() and routes clicks to the main window
 * or to quitting. init() wraps the synchronous runInit() and publishes a future on which
 * concurrent callers and dispose() wait. applyLocale() builds a fresh menu at start and on each
 * locale change, and onMenuTriggered() tells entries apart by the key stored in them, not by their
 * translated label.
 */
#include "desktop/traycontroller.h"

#include "desktop/windowcontrol.h"
#include "framework/async/completer.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "i18n/localesettings.h"

#include <QAction>
#include <QMenu>

#include <utility>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("TrayController");
const QString showKey = u"show"_s;
const QString exitKey = u"exit"_s;

} // namespace

const QString TrayController::iconFile = u":/Varnesk/assets/img/logo.ico"_s;

struct TrayController::Pending
{
    SharedFuture<void> done;
};

QString trayMenuLabel(const QString &text)
{
    QString label = text;
    // "R&D" becomes "R&&D", which a menu displays as "R&D".
    return label.replace(u'&', u"&&"_s);
}

TrayController::TrayController(WindowControl *window, LocaleSettings &locale, std::function<void()> quit,
                               QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_locale(locale)
    , m_quit(std::move(quit))
{
}

TrayController::~TrayController()
{
    // The icon goes first because it refers to the menu without owning it. The menu has no parent,
    // so it must be deleted here.
    m_icon.reset();
    delete m_menu.data();
}

QCoro::Task<void> TrayController::init()
{
    if (m_ready || m_disposed)
        co_return;
    if (m_pending) {
        // Copied because the first caller resets m_pending before it completes the future, which
        // would destroy the one being awaited.
        const SharedFuture<void> pending = m_pending->done;
        co_await pending;
        co_return;
    }
    Completer<void> done;
    m_pending = std::make_unique<Pending>(Pending{done.future()});
    std::exception_ptr error;
    try {
        runInit();
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared once it ended, so a failed init may be tried again by a later call.
    m_pending.reset();
    if (error) {
        // Waiting callers get the error through the future, this run's own caller through the
        // rethrow.
        done.completeError(error);
        std::rethrow_exception(error);
    }
    // Also reached when runInit() stopped because of dispose(), so a completed init() does not
    // imply ready().
    done.complete();
}

void TrayController::runInit()
{
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TrayController::onActivated);
    try {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw StateError(u"No system tray available"_s);
        const QIcon icon(iconFile);
        if (icon.isNull())
            throw StateError(u"The tray icon "_s + iconFile + u" cannot be read"_s);
        m_icon->setIcon(icon);
        if (m_disposed)
            return removeIcon();
        applyLocale();
        if (m_disposed)
            return removeIcon();
        m_icon->show();
        m_ready = true;
        // Subscribed last, so a failed or abandoned start leaves no connection behind.
        m_localeSubscription = connect(&m_locale, &LocaleSettings::localeChanged, this,
                                       [this] { applyLocale(); });
    } catch (...) {
        m_ready = false;
        // Leaves m_icon null, so a retry starts afresh.
        removeIcon();
        throw;
    }
}

void TrayController::applyLocale()
{
    if (!m_icon)
        return;
    const Translations &texts = m_locale.translations();
    m_icon->setToolTip(texts.text(TextKey::appName));
    auto *menu = new QMenu();
    menu->addAction(trayMenuLabel(texts.text(TextKey::trayOpen)))->setData(showKey);
    menu->addSeparator();
    menu->addAction(trayMenuLabel(texts.text(TextKey::trayClose)))->setData(exitKey);
    connect(menu, &QMenu::triggered, this, &TrayController::onMenuTriggered);
    // The icon takes the new menu before the old one is let go, so it never refers to a deleted
    // menu.
    m_icon->setContextMenu(menu);
    // The menu before may be the one whose entry is being handled right now.
    if (QMenu *previous = std::exchange(m_menu, menu))
        previous->deleteLater();
}

void TrayController::showMainWindow()
{
    // Null when no window was given or the window has since been destroyed.
    if (!m_window)
        return;
    m_window->show();
    m_window->setSkipTaskbar(false);
    m_window->focus();
}

void TrayController::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu pops up on its own (it is the icon's context menu).
    if (reason == QSystemTrayIcon::Trigger)
        showMainWindow();
}

void TrayController::onMenuTriggered(QAction *action)
{
    // An action's parent is the menu that created it. A replaced menu lives on until the event
    // loop deletes it, and a late click on its entries is ignored here.
    if (!action || action->parent() != m_menu.data())
        return;
    const QString key = action->data().toString();
    if (key == showKey)
        showMainWindow();
    else if (key == exitKey)
        detached(exitFromMenu(), log, u"Quit from the tray"_s);
}

QCoro::Task<void> TrayController::exitFromMenu()
{
    QPointer self(this);
    try {
        auto disposing = dispose();
        co_await std::move(disposing);
    } catch (...) {
        // Quitting is what the user asked for; a tray that cannot be cleared must not stop it.
        log.warning(u"Removing the tray icon failed"_s, std::current_exception());
    }
    // The controller may have been destroyed during the wait, so self is tested before any member
    // is read.
    if (self && m_quit)
        m_quit();
}

QCoro::Task<void> TrayController::dispose()
{
    // Set before the wait, so that a running init sees it and later init() calls return at once.
    m_disposed = true;
    if (m_pending) {
        const SharedFuture<void> pending = m_pending->done;
        QPointer self(this);
        try {
            // Only the end of the init matters here; its error goes to those who called init().
            co_await pending;
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    m_ready = false;
    disconnect(m_localeSubscription);
    removeIcon();
}

void TrayController::removeIcon()
{
    // Makes a repeated dispose() harmless.
    if (!m_icon)
        return;
    // Hiding takes the icon off the tray at once, while its deletion waits for the event loop.
    m_icon->hide();
    // The icon may be in the middle of delivering the click that led here.
    m_icon.release()->deleteLater();
    // m_menu is not cleared by hand: it turns null when the menu is really deleted.
    if (m_menu)
        m_menu->deleteLater();
}

} // namespace varnesk
