#pragma once

// Header only: for tests that link the core layer.

#include "core/persistence/jsonpreferencesstore.h"
#include "core/persistence/persistenceservice.h"
#include "i18n/localesettings.h"
#include "platform/linux/linuxdataprotection.h"
#include "support/awaitresult.h"
#include "support/tempenv.h"

#include <QFile>

namespace varnesk::test {

// A private home without a session bus (so no keyring is touched), a locale registry of its own
// and the preferences and key files of one device.
struct PreferencesEnv
{
    TempEnv env;
    LocaleSettings locales;
    QString path = env.filePath(QStringLiteral("config/preferences.json"));
    QString keyPath = env.filePath(QStringLiteral("config/sealing.key"));

    PreferencesEnv()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + env.filePath(QStringLiteral("no-bus")).toUtf8());
    }

    // A start-up over the files as they are.
    std::shared_ptr<PersistenceService> start()
    {
        LinuxDataProtection::Options options;
        options.keyFilePath = keyPath;
        return awaitResult(PersistenceService::initialize(awaitResult(SharedPreferencesStore::open(path)),
                                                        std::make_shared<LinuxDataProtection>(options),
                                                        locales));
    }

    QByteArray bytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Json stored() const
    {
        const QByteArray text = bytes();
        return Json::parse(text.constBegin(), text.constEnd());
    }
};

} // namespace varnesk::test
