#pragma once

#include "i18n/applocale.h"
#include "i18n/translations.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

namespace varnesk {

// The current user-interface locale of the process and the translations loaded so far. English is
// there from the start; any other locale is loaded on first use, asynchronously, and kept.
// Everything runs on the UI thread. Tests may build their own instance; the application uses
// instance().
class LocaleSettings : public QObject
{
    Q_OBJECT

public:
    explicit LocaleSettings(QObject *parent = nullptr);
    ~LocaleSettings() override;

    static LocaleSettings &instance();

    AppLocale currentLocale() const { return m_current; }
    bool followsDeviceLocale() const { return m_followsDevice; }

    // The current locale's translations; English until that locale's texts are loaded.
    const Translations &translations() const;
    // A loaded locale's translations, or nullptr when that locale is not loaded.
    const Translations *loadedTranslations(AppLocale locale) const;

    // Loads the texts if needed, switches, stops following the device locale. When a later call
    // has chosen another locale before this one's texts arrive, the later choice stands.
    QCoro::Task<void> setLocale(AppLocale locale);
    QCoro::Task<void> setLocaleRaw(QString tag);
    // Matches the operating system's preferred locales, switches, follows the device.
    QCoro::Task<void> useDeviceLocale();
    // The device reported a new list of preferred locales: applied only while following it.
    QCoro::Task<void> onDeviceLocalesChanged(QStringList tags);

Q_SIGNALS:
    // Only on a real change, after the new locale's texts are loaded.
    void localeChanged(varnesk::AppLocale locale);

private:
    QCoro::Task<void> apply(AppLocale locale, bool followDevice);
    QCoro::Task<void> load(AppLocale locale);

    std::map<AppLocale, std::unique_ptr<Translations>> m_loaded;
    QHash<AppLocale, QFuture<void>> m_loading;
    AppLocale m_current = AppLocale::en;
    bool m_followsDevice = false;
    quint64 m_lastRequest = 0;
};

// The current translations, for code without a view at hand (tray, notifications, alerts).
const Translations &t();

// The base locale's translations, which every locale falls back to.
const Translations &baseTranslations();

// A view's locale's translations, or the base locale's while the view has no locale yet.
const Translations &translationsOf(const LocaleSettings *locale);

} // namespace varnesk
