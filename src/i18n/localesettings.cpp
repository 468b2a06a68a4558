/*
 * Switches the interface locale and keeps the translation tables built so far. The public setters
 * all lead to apply, which awaits load and then commits the choice if no newer request came in.
 * Concurrent loads of one locale share a future in m_loading, and a finished table moves to
 * m_loaded. Since both coroutines suspend, each checks that the object still exists before
 * touching its members again.
 */
#include "i18n/localesettings.h"

#include "i18n/devicelocale.h"

#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace varnesk {

LocaleSettings::LocaleSettings(QObject *parent)
    : QObject(parent)
{
    // Built synchronously, because translations() falls back to this entry and at() would throw
    // without it.
    m_loaded.emplace(AppLocale::en, buildTranslations(AppLocale::en));
}

LocaleSettings::~LocaleSettings() = default;

LocaleSettings &LocaleSettings::instance()
{
    static LocaleSettings settings;
    return settings;
}

const Translations &LocaleSettings::translations() const
{
    if (const Translations *current = loadedTranslations(m_current))
        return *current;
    return *m_loaded.at(AppLocale::en);
}

const Translations *LocaleSettings::loadedTranslations(AppLocale locale) const
{
    const auto it = m_loaded.find(locale);
    return it == m_loaded.end() ? nullptr : it->second.get();
}

QCoro::Task<void> LocaleSettings::setLocale(AppLocale locale)
{
    return apply(locale, false);
}

QCoro::Task<void> LocaleSettings::setLocaleRaw(QString tag)
{
    return apply(AppLocaleUtils::parse(tag), false);
}

QCoro::Task<void> LocaleSettings::useDeviceLocale()
{
    return apply(resolveDeviceLocale(deviceLocaleTags()), true);
}

QCoro::Task<void> LocaleSettings::onDeviceLocalesChanged(QStringList tags)
{
    if (m_followsDevice)
        co_await apply(resolveDeviceLocale(tags), true);
}

QCoro::Task<void> LocaleSettings::apply(AppLocale locale, bool followDevice)
{
    // A choice made while an earlier one still loads wins over it, whichever load ends first.
    const quint64 request = ++m_lastRequest;
    // The object may be destroyed during the wait; the pointer is then null and no member may be
    // read.
    QPointer<LocaleSettings> self(this);
    co_await load(locale);
    // If fr is requested while de loads, de holds request 1 against a last request of 2 and stops
    // here: its table stays loaded, but neither the locale nor the follow flag changes.
    if (!self || request != m_lastRequest)
        co_return;
    // Updated even when the locale stays the same, as choosing the current locale by hand must
    // still end following the device.
    m_followsDevice = followDevice;
    if (locale != m_current) {
        m_current = locale;
        Q_EMIT localeChanged(locale);
    }
}

QCoro::Task<void> LocaleSettings::load(AppLocale locale)
{
    if (m_loaded.contains(locale))
        co_return;
    if (const auto it = m_loading.constFind(locale); it != m_loading.cend()) {
        // A second caller waits for the load in flight instead of starting another.
        const QFuture<void> inFlight = *it;
        co_await inFlight;
        co_return;
    }
    QPromise<void> promise;
    promise.start();
    // Registered before the first suspension, so that a second caller finds it.
    m_loading.insert(locale, promise.future());
    QPointer<LocaleSettings> self(this);
    // Only English is resident from the start: other tables are built after the current work.
    co_await QCoro::sleepFor(0ms);
    // Finishing the promise releases waiters even though nothing was loaded; they return without
    // touching the object.
    if (!self) {
        promise.finish();
        co_return;
    }
    // The table must be in place before finish(), because waiters go on to switch to it.
    m_loaded.emplace(locale, buildTranslations(locale));
    m_loading.remove(locale);
    promise.finish();
}

const Translations &t()
{
    return LocaleSettings::instance().translations();
}

const Translations &baseTranslations()
{
    // Separate from the table in LocaleSettings, so it works without creating the instance.
    static const Translations base;
    return base;
}

const Translations &translationsOf(const LocaleSettings *locale)
{
    return locale ? locale->translations() : baseTranslations();
}

} // namespace varnesk
