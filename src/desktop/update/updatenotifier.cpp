/*
 * Drives the manual update from the check to the start of the installer and publishes each step as
 * an UpdateState. checkUpdate puts the release it finds into the state and startDownload works
 * from there, so a successful check has to come first. The download goes into a new temporary
 * folder, its signature is fetched next, and the installer starts only once that signature
 * verifies. Host and key come from the stored settings, with the build's own values as the
 * fallback. Both tasks turn a std::exception into the error state instead of passing it on.
 */
#include "desktop/update/updatenotifier.h"

#include "core/security/trelvohttpclient.h"
#include "desktop/update/installersignature.h"
#include "desktop/update/updatebuildconfig.h"
#include "desktop/update/updatechecker.h"
#include "framework/logger.h"
#include "providers/settingsproviders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("UpdateProvider");

// The weak pointer keeps the provider's closures from holding the persistence service alive. A
// service that is gone, a missing key and a blank value all read as absent, which sends the caller
// to the build's value. A value that is found comes back untrimmed.
std::optional<QString> storedText(const std::weak_ptr<PersistenceService> &weak, std::string_view key)
{
    const auto persistence = weak.lock();
    if (!persistence)
        return std::nullopt;
    const auto value = persistence->store()->getString(key);
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value;
}

// Without a header, or with one that is not a number, there is no total and the download runs
// without progress. A negative number gets through here and is turned away by downloadFraction.
std::optional<qint64> contentLength(const HttpStreamedResponse &response)
{
    const auto header = response.header("Content-Length");
    if (!header)
        return std::nullopt;
    bool ok = false;
    const qint64 value = header->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString updatePlatform()
{
#ifdef Q_OS_WIN
    return u"windows"_s;
#else
    return u"linux"_s;
#endif
}

void startInstallerDetached(const QString &program, const QString &folder)
{
    // downloadToTemp creates the file without the execute right, so it has to be granted before
    // the start.
    if (!QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw UpdateException(u"Cannot make the installer executable: "_s + program);
    // The result tells only whether the process started; how the installer ends is not seen here.
    if (!QProcess::startDetached(program, {}, folder))
        throw UpdateException(u"The installer could not be started: "_s + program);
}

const Provider<UpdateEnvironment> updateEnvironmentProvider(u"updateEnvironmentProvider"_s, [](Ref ref) {
    const std::weak_ptr<PersistenceService> persistence = ref.read(persistenceProvider);
    UpdateEnvironment environment;
    // The store is read when the function is called, not when the environment is built, so an
    // environment that is kept still follows a changed setting.
    environment.host = [persistence] {
        return storedText(persistence, "tv_update_host").value_or(QString::fromUtf8(build::updateHost)).trimmed();
    };
    environment.publicKeyPem = [persistence] {
        if (const auto stored = storedText(persistence, "tv_update_public_key"))
            return stored->toUtf8();
        return QByteArray(build::updatePublicKey);
    };
    environment.platform = updatePlatform();
    environment.currentVersion = [] { return currentAppVersion(); };
    environment.startInstaller = startInstallerDetached;
    return environment;
});

const NotifierProvider<UpdateNotifier> updateProvider(u"updateProvider"_s);

UpdateState UpdateNotifier::build(Ref)
{
    return UpdateState{};
}

void UpdateNotifier::dismiss()
{
    // The fresh state drops the release along with the status, so startDownload returns at once
    // until another check finds one.
    setState(UpdateState{});
}

QCoro::Task<bool> UpdateNotifier::checkUpdate()
{
    // Holds the notifier alive while the coroutine is suspended. Alive does not mean mounted, so
    // the state is still guarded by mounted() after each wait.
    const auto self = shared_from_this();
    // The copy keeps a release found earlier, so a failed check leaves it there for startDownload.
    UpdateState checking = state();
    checking.status = UpdateStatus::checking;
    setState(checking);
    QString failure;
    try {
        const UpdateEnvironment environment = ref().read(updateEnvironmentProvider);
        UpdateChecker::Options options;
        // With no host function the host stays empty, which manifestUrl refuses, and the check
        // ends in the error state.
        options.host = environment.host ? environment.host() : QString();
        options.platform = environment.platform;
        options.current = environment.currentVersion ? environment.currentVersion() : AppVersion{};
        options.openTimeout = environment.openTimeout;
        options.headTimeout = environment.headTimeout;
        auto running = UpdateChecker::checkForUpdate(std::move(options));
        const std::optional<UpdateInfo> info = co_await std::move(running);
        if (!mounted())
            co_return false;
        if (!info) {
            // Clears a release or an error left from an earlier check as well.
            setState(UpdateState{});
            co_return false;
        }
        UpdateState available = state();
        available.status = UpdateStatus::updateAvailable;
        available.updateInfo = info;
        setState(available);
        co_return true;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    log.warning(u"Update check failed: "_s + failure);
    if (mounted()) {
        UpdateState failed = state();
        failed.status = UpdateStatus::error;
        failed.errorMessage = failure;
        setState(failed);
    }
    co_return false;
}

QCoro::Task<void> UpdateNotifier::startDownload()
{
    const auto self = shared_from_this();
    // A snapshot: file name and URL come from this one release, even if the state changes during
    // the waits below.
    const UpdateState current = state();
    if (!current.updateInfo)
        co_return;
    UpdateState downloading = current;
    downloading.status = UpdateStatus::downloading;
    downloading.downloadProgress = 0.0;
    setState(downloading);
    QString failure;
    try {
        const UpdateEnvironment environment = ref().read(updateEnvironmentProvider);
        // Both the name and the URL are checked before the first request, so a bad manifest entry
        // downloads nothing.
        const QString fileName = installerFileName(current.updateInfo->url);
        const QUrl url = installerUrl(current.updateInfo->url);
        // Checked first: without a key nothing could be verified, so nothing is fetched.
        const QByteArray key = environment.publicKeyPem ? environment.publicKeyPem() : QByteArray();
        if (key.trimmed().isEmpty())
            throw UpdateException(u"No update signing key configured"_s);

        auto fetching = downloadToTemp(url, fileName);
        const QString path = co_await std::move(fetching);
        log.info(u"Installer downloaded: "_s + path);

        const std::unique_ptr<TrelvoHttpClient> client = TrelvoHttpClient::withPlatformTrust();
        HttpOptions options;
        // The limit only bounds the download; verifyInstallerSignature still demands exactly 64
        // bytes.
        options.maxBodySize = maxSignatureSize;
        auto signing = client->get(signatureUrl(url), options);
        const HttpResponse signature = co_await std::move(signing);
        client->close();
        if (signature.status != 200)
            throw UpdateException(u"Installer signature download failed: HTTP "_s + QString::number(signature.status));
        auto verifying = verifyInstallerSignatureInBackground(path, signature.body, key);
        // A failed verification throws out of this wait and so skips the start below. The wait
        // must stay ahead of startInstaller.
        co_await std::move(verifying);

        if (!environment.startInstaller)
            throw UpdateException(u"The installer could not be started: "_s + path);
        environment.startInstaller(path, QFileInfo(path).absolutePath());
        if (mounted())
            setState(UpdateState{});
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    log.warning(u"Download failed: "_s + failure);
    if (mounted()) {
        // The copy keeps updateInfo, so startDownload can be called again after a failure without
        // a new check.
        UpdateState failed = state();
        failed.status = UpdateStatus::error;
        failed.errorMessage = failure;
        setState(failed);
    }
}

void UpdateNotifier::setProgress(double fraction)
{
    // The download may outlast the mount, and then only its progress report is dropped.
    if (!mounted())
        return;
    UpdateState next = state();
    next.downloadProgress = fraction;
    setState(next);
}

// Returns the path of the complete file. fileName is joined to the folder as it stands, so it must
// have passed installerFileName first, as startDownload sees to.
QCoro::Task<QString> UpdateNotifier::downloadToTemp(QUrl url, QString fileName)
{
    const auto self = shared_from_this();
    // A folder of its own, readable by this user only: a predictable name in the shared temporary
    // folder could be a planted link.
    QTemporaryDir folder(QDir::tempPath() + u"/varnesk-update-XXXXXX"_s);
    if (!folder.isValid())
        throw UpdateException(u"Cannot create a download folder: "_s + folder.errorString());
    // The verification and the installer use the folder after this coroutine has ended, so it must
    // not vanish with the local object.
    folder.setAutoRemove(false);
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder.filePath(fileName);

    const std::unique_ptr<TrelvoHttpClient> client = TrelvoHttpClient::withPlatformTrust();
    HttpOptions options;
    options.bulk = true;
    auto opening = client->stream("GET", url, HttpBody{}, options);
    HttpStreamedResponse response = co_await std::move(opening);
    if (response.status != 200) {
        client->close();
        throw UpdateException(u"Download failed: HTTP "_s + QString::number(response.status));
    }
    const std::optional<qint64> total = contentLength(response);
    QFile file(path);
    // NewOnly makes the open fail if the file already exists, instead of writing over it or
    // through it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw UpdateException(u"Cannot write the installer: "_s + file.errorString());
    qint64 received = 0;
    for (;;) {
        // Each call yields the next chunk; no value marks the end of the body.
        auto reading = response.body();
        const std::optional<QByteArray> chunk = co_await std::move(reading);
        if (!chunk)
            break;
        // A short write, as on a full disk, would leave a damaged installer, so it ends the
        // download.
        if (file.write(*chunk) != chunk->size())
            throw UpdateException(u"Cannot write the installer: "_s + file.errorString());
        received += chunk->size();
        if (const auto fraction = downloadFraction(received, total))
            setProgress(*fraction);
    }
    // QFile buffers its writes, so a full disk may show only here. The check has to come before
    // close, and the bytes must be out before the verification opens the file by its path.
    if (!file.flush())
        throw UpdateException(u"Cannot write the installer: "_s + file.errorString());
    file.close();
    client->close();
    co_return path;
}

} // namespace varnesk
