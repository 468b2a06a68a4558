#pragma once

#include "models/group/dto/dtoreader.h"

namespace varnesk {

// The upload token of each announced attachment, by attachment id, in the order of the request.
struct PrepareRoomAttachmentsResponseDto
{
    TextMap uploadTokens;

    bool operator==(const PrepareRoomAttachmentsResponseDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static PrepareRoomAttachmentsResponseDto fromJson(const Json &json);

    // The token for an attachment id, or absent.
    std::optional<QString> tokenFor(QStringView attachmentId) const;
};

size_t qHash(const PrepareRoomAttachmentsResponseDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
