/*
 * Converts offered files and their timestamps between structs, JSON and log text, and defines when
 * two files count as equal. The kind of a file is asymmetric: toJson derives a MIME type from the
 * file name, while fromJson reduces the received type to a FileType. Equality and hashing both
 * pass metadata through orEmpty, and they must keep doing so together.
 */
#include "core/protocol/filedto.h"

#include "framework/errors.h"
#include "models/device.h"

#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// A missing timestamp is fine and gives nullopt, but text that does not parse throws with the
// key's name in the message, so a bad time is never mistaken for an absent one.
std::optional<QDateTime> optionalTimestamp(const Json &json, std::string_view key)
{
    const auto text = optionalString(json, key);
    if (!text)
        return std::nullopt;
    QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw FormatException(QString::fromUtf8(key.data(), qsizetype(key.size()))
                              + u" must be an ISO-8601 timestamp"_s);
    return time;
}

QString timeText(const std::optional<QDateTime> &time)
{
    return time ? time->toString(Qt::ISODateWithMs) : u"null"_s;
}

Json timeJson(const QDateTime &time)
{
    return toJson(time.toString(Qt::ISODateWithMs));
}

// Returns a reference, either into the argument or to a shared static, so nothing is copied. The
// argument must outlive the use of the result; do not pass a temporary.
const FileMetadata &orEmpty(const std::optional<FileMetadata> &metadata)
{
    static const FileMetadata empty;
    return metadata ? *metadata : empty;
}

} // namespace

// Prefix tests accept any subtype and trailing parameters, so "text/plain; charset=utf-8" gives
// text. The pdf and apk tests need the whole string, so "application/pdf; x=1" gives other. Case
// matters throughout.
FileType decodeFromMime(QStringView mime)
{
    if (mime.startsWith(u"image/"))
        return FileType::image;
    if (mime.startsWith(u"video/"))
        return FileType::video;
    if (mime == u"application/pdf")
        return FileType::pdf;
    if (mime.startsWith(u"text/"))
        return FileType::text;
    if (mime == u"application/vnd.android.package-archive")
        return FileType::apk;
    return FileType::other;
}

QString FileMetadata::toString() const
{
    return u"FileMetadata(modified: "_s + timeText(modified) + u", accessed: "_s
        + timeText(accessed) + u')';
}

Json FileMetadata::toJson() const
{
    Json json = Json::object();
    if (modified)
        json["modified"] = timeJson(*modified);
    if (accessed)
        json["accessed"] = timeJson(*accessed);
    return json;
}

FileMetadata FileMetadata::fromJson(const Json &json)
{
    FileMetadata metadata;
    // One malformed time throws out of here and so refuses the whole file, although metadata that
    // is not an object at all is tolerated by FileDto::fromJson.
    metadata.modified = optionalTimestamp(json, "modified");
    metadata.accessed = optionalTimestamp(json, "accessed");
    return metadata;
}

bool FileDto::operator==(const FileDto &other) const
{
    return id == other.id && fileName == other.fileName && size == other.size
        && fileType == other.fileType && hash == other.hash && preview == other.preview
        && orEmpty(metadata) == orEmpty(other.metadata);
}

QString FileDto::toString() const
{
    return u"FileDto(id: "_s + id + u", fileName: "_s + fileName + u", size: "_s
        + QString::number(size) + u", fileType: "_s + enumName(fileType) + u", hash: "_s
        + recordText(hash) + u", preview: "_s + recordText(preview) + u", metadata: "_s
        + (metadata ? metadata->toString() : u"null"_s) + u')';
}

Json FileDto::toJson() const
{
    Json json = Json::object();
    // The qualified name is needed because the member toJson hides the free function inside this
    // class.
    json["id"] = varnesk::toJson(id);
    json["fileName"] = varnesk::toJson(fileName);
    json["size"] = size;
    // The fileType member is not consulted. A file named "a.png" whose kind is other is written as
    // "image/png" and reads back as image, so a round trip can change the kind.
    json["fileType"] = varnesk::toJson(lookupMime(fileName));
    if (hash)
        json["hash"] = varnesk::toJson(*hash);
    if (preview)
        json["preview"] = varnesk::toJson(*preview);
    if (metadata)
        json["metadata"] = metadata->toJson();
    return json;
}

FileDto FileDto::fromJson(const Json &json)
{
    if (!json.is_object())
        throw FormatException(u"FileDto must be a JSON object"_s);
    FileDto file;
    // Two spellings are accepted, told apart by the slash: "image/png" goes through the MIME
    // rules, "image" is looked up as an enum name. An unknown value of either form becomes other
    // instead of an error.
    const QString type = requireString(json, "fileType");
    if (type.contains(u'/'))
        file.fileType = decodeFromMime(type);
    else
        file.fileType = enumByName<FileType>(type).value_or(FileType::other);
    file.id = requireString(json, "id");
    file.fileName = requireString(json, "fileName");
    file.size = requireInt(json, "size");
    file.hash = optionalString(json, "hash");
    file.preview = optionalString(json, "preview");
    // Metadata of any other shape is ignored rather than refused.
    if (const Json *metadata = jsonFind(json, "metadata"); metadata && metadata->is_object())
        file.metadata = FileMetadata::fromJson(*metadata);
    return file;
}

QString FileDto::lookupMime(const QString &fileName)
{
    static const QString fallback = u"application/octet-stream"_s;
    // Only the last extension counts: "archive.tar.gz" is looked up as "gz". A name without a dot,
    // or one ending in a dot, gets the fallback.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return fallback;
    const QStringView suffix = QStringView(fileName).mid(dot + 1);
    // A separator after the last dot means the dot belonged to a directory: "dir.d/file" yields
    // "d/file", which is no extension.
    if (suffix.isEmpty() || suffix.contains(u'/') || suffix.contains(u'\\'))
        return fallback;
    // A stand-in stem, so that only the extension is matched and never a whole name such as
    // "Makefile" or "core".
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(u"x."_s + suffix, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : fallback;
}

size_t qHash(const FileMetadata &metadata, size_t seed) noexcept
{
    return qHashMulti(seed, metadata.modified.value_or(QDateTime()),
                      metadata.accessed.value_or(QDateTime()));
}

// Absent and empty hash or preview texts hash alike, which costs only a collision because
// operator== still separates them. Absent metadata must hash like empty metadata, since operator==
// treats those as equal.
size_t qHash(const FileDto &file, size_t seed) noexcept
{
    return qHashMulti(seed, file.id, file.fileName, file.size, int(file.fileType),
                      file.hash.value_or(QString()), file.preview.value_or(QString()),
                      qHash(orEmpty(file.metadata)));
}

} // namespace varnesk
