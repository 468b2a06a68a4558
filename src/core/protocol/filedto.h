#pragma once

#include "framework/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace varnesk {

enum class FileType { image, video, pdf, text, apk, other };

template <>
struct EnumNames<FileType>
{
    static constexpr std::array<std::string_view, 6> names{"image", "video", "pdf", "text", "apk",
                                                           "other"};
};

// The kind a MIME type names ("image/png" gives image); an unknown type gives other.
FileType decodeFromMime(QStringView mime);

// Times of an offered file, carried as ISO-8601 text.
struct FileMetadata
{
    std::optional<QDateTime> modified;
    std::optional<QDateTime> accessed;

    bool operator==(const FileMetadata &) const = default;
    QString toString() const;

    // Only present keys are written, modified first.
    Json toJson() const;
    static FileMetadata fromJson(const Json &json);
};

// One offered file. Absent metadata equals metadata with both times absent.
struct FileDto
{
    QString id;
    QString fileName;
    qint64 size = 0;
    FileType fileType = FileType::other;
    std::optional<QString> hash;
    std::optional<QString> preview;
    std::optional<FileMetadata> metadata;

    bool operator==(const FileDto &other) const;
    QString toString() const;

    // fileType travels as the MIME type of the name's extension, not as the kind's name.
    Json toJson() const;
    // Needs an object ("FileDto must be a JSON object"); fileType is read first.
    static FileDto fromJson(const Json &json);

    // MIME type of the file name's last extension, "application/octet-stream" when unknown.
    static QString lookupMime(const QString &fileName);
};

size_t qHash(const FileMetadata &metadata, size_t seed = 0) noexcept;
size_t qHash(const FileDto &file, size_t seed = 0) noexcept;

} // namespace varnesk
