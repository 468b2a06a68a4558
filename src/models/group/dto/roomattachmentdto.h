/*
 * Declares a plain value record that is compared field by field, with a JSON form and a hash built
 * from those same fields.
 */
#pragma once

#include "models/group/dto/dtoreader.h"

namespace varnesk {

// One file of a message.
struct RoomAttachmentDto
{
    QString attachmentId;
    QString fileName;
    QString mime;
    qint64 size = 0;
    QString sha256;
    // Absent is not the same as 0: records that differ only in this are unequal.
    std::optional<qint64> durationMs;

    bool operator==(const RoomAttachmentDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static RoomAttachmentDto fromJson(const Json &json);
};

size_t qHash(const RoomAttachmentDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
