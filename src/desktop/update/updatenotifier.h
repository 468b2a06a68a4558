#pragma once

#include "desktop/update/updaterules.h"
#include "framework/provider/provider.h"
#include "platform/appversion.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace varnesk {

// Where the update check and the installer come from. The host and key are read at each use,
// so a changed setting counts at the next check.
struct UpdateEnvironment
{
    // host or host:port; empty: none configured.
    std::function<QString()> host;
    // The PEM Ed25519 key that signs installers; empty: none configured.
    std::function<QByteArray()> publicKeyPem;
    QString platform;
    std::function<AppVersion()> currentVersion;
    std::chrono::milliseconds openTimeout{5000};
    std::chrono::milliseconds headTimeout{5000};
    // Starts the verified installer in its folder, detached, with no arguments; throws on failure.
    std::function<void(const QString &program, const QString &folder)> startInstaller;
};

// The running platform's manifest entry: "linux" here, "windows" on a Windows build.
QString updatePlatform();

// Runs the program directly (no shell, no arguments), not waiting for it, after making it
// executable by its owner only.
void startInstallerDetached(const QString &program, const QString &folder);

// The stored tv_update_host and tv_update_public_key, else the values this build was made with.
extern const Provider<UpdateEnvironment> updateEnvironmentProvider;

class UpdateNotifier;
// The one manual update check of the application; never disposed.
extern const NotifierProvider<UpdateNotifier> updateProvider;

// The check, the download and the start of the installer. The installer runs only when its
// detached signature verifies against the configured key.
class UpdateNotifier : public Notifier<UpdateState>
{
public:
    UpdateState build(Ref ref) override;

    // True when an update is available (the state then holds it); never fails.
    QCoro::Task<bool> checkUpdate();
    // Downloads, verifies and starts the installer of the state's update; never fails.
    QCoro::Task<void> startDownload();
    void dismiss();

private:
    QCoro::Task<QString> downloadToTemp(QUrl url, QString fileName);
    void setProgress(double fraction);
};

} // namespace varnesk
