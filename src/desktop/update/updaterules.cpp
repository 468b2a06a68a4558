/*
 * Holds the update rules that need neither network nor state: reading the manifest, comparing
 * versions, and checking the host, file name and URLs. readManifest ties the first two together:
 * it finds the platform's entry, falls back to top-level fields for version, build number and
 * notes, and lets isNewer decide. An unusable host, name or URL raises UpdateException, a
 * malformed manifest FormatException. Version parts and build number texts are read leniently
 * instead, with 0 for what does not parse.
 */
#include "desktop/update/updaterules.h"

#include "framework/text.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// The shared readers take a whole-valued real as an integer; the manifest wants integer tokens.
std::optional<qint64> integerToken(const Json &map, std::string_view key)
{
    // 12 passes, while 12.0 is a real token and throws. Absent and null values are left to
    // optionalInt.
    const Json *value = jsonFind(map, key);
    if (value && !value->is_null() && !value->is_number_integer())
        throw FormatException(QString::fromUtf8(key.data(), qsizetype(key.size())) + u" must be an integer"_s);
    return optionalInt(map, key);
}

// An object member that may be absent; anything but an object there is malformed.
const Json *optionalObject(const Json &map, std::string_view key)
{
    // The pointer returned leads into map, so map has to outlive it. An explicit null counts as
    // absent.
    const Json *value = jsonFind(map, key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_object())
        throw FormatException(QString::fromUtf8(key.data(), qsizetype(key.size())) + u" must be an object"_s);
    return value;
}

qint64 semverPart(const QStringList &parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qint64 value = parts[index].toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

QString UpdateInfo::sizeLabel() const
{
    return QString::number(double(size) / 1048576.0, 'f', 1) + u" MB"_s;
}

QString updateStatusText(UpdateStatus status)
{
    return u"UpdateStatus."_s + enumName(status);
}

int compareSemver(QStringView a, QStringView b)
{
    // Numbers, not text, decide: "1.10.0" is above "1.9.0" because 10 > 9. "1.2" equals "1.2.0",
    // and a fourth part is ignored. In "1.2.3-beta" the last part is not a number, so it compares
    // as 1.2.0.
    const QStringList left = a.toString().split(u'.');
    const QStringList right = b.toString().split(u'.');
    for (int i = 0; i < 3; ++i) {
        const qint64 x = semverPart(left, i);
        const qint64 y = semverPart(right, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool isNewer(QStringView remoteVersion, qint64 remoteBuild, QStringView currentVersion, qint64 currentBuild)
{
    // The build number counts only on a tie: 1.2.0 build 9 is not newer than 1.3.0 build 1, but is
    // newer than 1.2.0 build 8.
    const int order = compareSemver(remoteVersion, currentVersion);
    if (order == 0)
        return currentBuild < remoteBuild;
    return order > 0;
}

qint64 buildNumberValue(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

ManifestAnswer readManifest(QByteArrayView body, const QString &platform, const QString &currentVersion,
                            qint64 currentBuild)
{
    const QString text = requireUtf8(body, u"Update manifest");
    const Json top = decodeJsonObject(text.toUtf8(), u"Update manifest");
    const Json *platforms = optionalObject(top, "platforms");
    const Json *entry = platforms ? optionalObject(*platforms, platform.toStdString()) : nullptr;
    if (!entry)
        return {ManifestAnswer::Outcome::noEntry, std::nullopt};

    // The entry's own version wins; the top-level one is required only when the entry has none.
    const std::optional<QString> entryVersion = optionalString(*entry, "version");
    const QString remoteVersion = entryVersion ? *entryVersion : requireString(top, "version");
    std::optional<qint64> build = integerToken(*entry, "buildNumber");
    if (!build)
        build = integerToken(top, "buildNumber");
    // The url is read only past this point, so a missing one goes unnoticed until the release is
    // newer.
    if (!isNewer(remoteVersion, build.value_or(0), currentVersion, currentBuild))
        return {ManifestAnswer::Outcome::upToDate, std::nullopt};

    UpdateInfo info;
    info.version = remoteVersion;
    info.url = requireString(*entry, "url");
    optionalString(top, "releaseDate");
    info.releaseNotes = optionalString(*entry, "releaseNotes")
                            .value_or(optionalString(top, "releaseNotes").value_or(QString()));
    optionalBool(top, "forceUpdate");
    info.size = integerToken(*entry, "size").value_or(0);
    return {ManifestAnswer::Outcome::newer, info};
}

QUrl manifestUrl(const QString &host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty())
        throw UpdateException(u"No update host configured"_s);
    const auto refused = [&] {
        return UpdateException(u"Update host must be a host name or host:port: "_s + trimmed);
    };
    // These characters would let the text carry a path, query, fragment or user name into the URL.
    // "updates:8443" passes, "updates/x" does not.
    for (const QChar c : trimmed)
        if (c.isSpace() || u"/?#@\\"_s.contains(c))
            throw refused();
    QUrl url;
    url.setScheme(u"https"_s);
    url.setAuthority(trimmed, QUrl::StrictMode);
    url.setPath(u"/varnesk/latest.json"_s);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        throw refused();
    return url;
}

QString installerFileName(const QString &url)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and takes the whole text. A URL
    // ending in "/" leaves an empty name, which is refused.
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'\\') || name.contains(u':'))
        throw UpdateException(u"Installer file name is not a plain file name: "_s + name);
    return name;
}

QUrl installerUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so "HTTPS" passes as well.
    if (!parsed.isValid() || parsed.scheme() != u"https"_s || parsed.host().isEmpty())
        throw UpdateException(u"Installer URL must use https"_s);
    return parsed;
}

QUrl signatureUrl(const QUrl &installer)
{
    QUrl url = installer;
    // Taking the path encoded and parsing it tolerantly keeps its escapes: "%20" stays "%20"
    // rather than becoming "%2520". A query stays after the added ".sig".
    url.setPath(installer.path(QUrl::FullyEncoded) + u".sig"_s, QUrl::TolerantMode);
    return url;
}

std::optional<double> downloadFraction(qint64 received, std::optional<qint64> total)
{
    if (!total || *total < 1)
        return std::nullopt;
    // 26214400 of 52428800 bytes gives 0.5. The test above also rules out a division by zero.
    return qBound(0.0, double(received) / double(*total), 1.0);
}

} // namespace varnesk
