/*
 * Fetches the update manifest over HTTPS and decides whether the release it names is newer than
 * the running one. One GET, limited in time and body size, feeds readManifest, whose three
 * outcomes become either no value or an UpdateInfo. Failures are logged and rethrown, so the
 * caller decides what to show.
 */
#include "desktop/update/updatechecker.h"

#include "core/security/trelvohttpclient.h"
#include "framework/logger.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("UpdateChecker");

// The manifest is a few hundred bytes; anything near this is not one.
constexpr qint64 kMaxManifestSize = 1024 * 1024;

QCoro::Task<std::optional<UpdateInfo>> fetchAndParse(UpdateChecker::Options options)
{
    const QUrl url = manifestUrl(options.host);
    const std::unique_ptr<TrelvoHttpClient> client = TrelvoHttpClient::withPlatformTrust();
    HttpOptions http;
    http.openTimeout = options.openTimeout;
    http.headTimeout = options.headTimeout;
    http.maxBodySize = kMaxManifestSize;
    auto fetching = client->get(url, http);
    const HttpResponse response = co_await std::move(fetching);
    if (response.status != 200) {
        const QString text = u"Update check failed: HTTP "_s + QString::number(response.status);
        log.warning(text);
        client->close();
        throw UpdateException(text);
    }
    client->close();
    // A build text that is not a number counts as 0, so at equal versions a manifest build of 1 or
    // more is then newer.
    const qint64 currentBuild = buildNumberValue(options.current.buildNumber);
    const ManifestAnswer answer = readManifest(response.body, options.platform, options.current.version, currentBuild);
    switch (answer.outcome) {
    // The caller gets the same empty answer as for an up-to-date app; only the log tells the two
    // apart.
    case ManifestAnswer::Outcome::noEntry:
        log.warning(u"No download URL for platform: "_s + options.platform);
        co_return std::nullopt;
    case ManifestAnswer::Outcome::upToDate:
        log.info(u"App is up to date ("_s + options.current.version + u'+' + QString::number(currentBuild) + u')');
        co_return std::nullopt;
    case ManifestAnswer::Outcome::newer:
        break;
    }
    co_return answer.info;
}

} // namespace

QCoro::Task<std::optional<UpdateInfo>> UpdateChecker::checkForUpdate(Options options)
{
    try {
        auto checking = fetchAndParse(std::move(options));
        co_return co_await std::move(checking);
    } catch (const std::exception &error) {
        log.fine(u"Update check error: "_s + errorText(error));
        // A bare throw passes on the original exception with its type.
        throw;
    }
}

} // namespace varnesk
