#pragma once

#include "framework/errors.h"
#include "framework/json.h"

#include <QString>
#include <QUrl>

#include <array>
#include <string_view>

#include <optional>

namespace varnesk {

// A failure of the update check or of the installer download; its text is the message alone.
class UpdateException : public VarneskException
{
public:
    using VarneskException::VarneskException;
    QString toString() const override { return message(); }
};

// One available release.
struct UpdateInfo
{
    QString version;
    QString releaseNotes;
    QString url;
    qint64 size = 0;

    bool operator==(const UpdateInfo &) const = default;
    // The size in MiB with one decimal: 52428800 -> "50.0 MB".
    QString sizeLabel() const;
};

enum class UpdateStatus { idle, checking, updateAvailable, downloading, error };

template <>
struct EnumNames<UpdateStatus>
{
    static constexpr std::array<std::string_view, 5> names{"idle", "checking", "updateAvailable", "downloading",
                                                           "error"};
};

// "UpdateStatus.checking"
QString updateStatusText(UpdateStatus status);

struct UpdateState
{
    UpdateStatus status = UpdateStatus::idle;
    std::optional<UpdateInfo> updateInfo;
    double downloadProgress = 0.0;
    std::optional<QString> errorMessage;

    bool operator==(const UpdateState &) const = default;
};

// Compares the first three dot-separated parts as numbers; a part that is not a decimal integer
// counts as 0, a missing one as 0: negative, 0 or positive.
int compareSemver(QStringView a, QStringView b);

// Newer by version, or by build number when the versions compare equal.
bool isNewer(QStringView remoteVersion, qint64 remoteBuild, QStringView currentVersion, qint64 currentBuild);

// A build number text as an integer; anything else is 0.
qint64 buildNumberValue(const QString &text);

// What a manifest says for one platform.
struct ManifestAnswer
{
    enum class Outcome { noEntry, upToDate, newer };
    Outcome outcome = Outcome::noEntry;
    std::optional<UpdateInfo> info; // only when newer
};

// Reads the manifest body (strict UTF-8, a JSON object, integers only as integer tokens) for
// the platform's entry against the running version. Throws FormatException on a malformed one.
ManifestAnswer readManifest(QByteArrayView body, const QString &platform, const QString &currentVersion,
                            qint64 currentBuild);

// The manifest's address on the update host, which must be a host name or host:port; throws
// UpdateException for an empty or malformed host.
QUrl manifestUrl(const QString &host);

// The installer's file name: the URL text after its last "/", which must be a plain file name
// (not empty, ".", "..", nor holding a backslash or a colon); throws UpdateException.
QString installerFileName(const QString &url);

// The installer's URL, which must be https; throws UpdateException.
QUrl installerUrl(const QString &url);

// The detached signature's address: the installer's with ".sig" added to its path.
QUrl signatureUrl(const QUrl &installer);

// The download's share done, or none while the total is unknown (absent or below 1); never
// above 1, since a compressed body counts its decoded bytes against the encoded length.
std::optional<double> downloadFraction(qint64 received, std::optional<qint64> total);

} // namespace varnesk
