/*
 * Carries the upload tokens of an announced message as an ordered map from attachment id to token,
 * with lookup, text, JSON and hash forms.
 */
#include "models/group/dto/prepareroomattachmentsresponsedto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString PrepareRoomAttachmentsResponseDto::toString() const
{
    return u"PrepareRoomAttachmentsResponseDto(uploadTokens: "_s + recordText(uploadTokens) + u')';
}

Json PrepareRoomAttachmentsResponseDto::toJson() const
{
    Json json = Json::object();
    json["uploadTokens"] = varnesk::toJson(uploadTokens);
    return json;
}

PrepareRoomAttachmentsResponseDto PrepareRoomAttachmentsResponseDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"PrepareRoomAttachmentsResponseDto");
    return {r.textMap("uploadTokens")};
}

std::optional<QString> PrepareRoomAttachmentsResponseDto::tokenFor(QStringView attachmentId) const
{
    // A linear search in list order, so the first of two equal ids wins. An unknown id gives no
    // value, which differs from an empty token.
    for (const auto &[id, token] : uploadTokens) {
        if (id == attachmentId)
            return token;
    }
    return std::nullopt;
}

size_t qHash(const PrepareRoomAttachmentsResponseDto &dto, size_t seed) noexcept
{
    return qHash(dto.uploadTokens, seed);
}

} // namespace varnesk
