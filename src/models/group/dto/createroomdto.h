/*
 * A plain value of three texts, with equality, a hash over the same fields and JSON in both
 * directions.
 */
#pragma once

#include "models/group/dto/dtoreader.h"

namespace varnesk {

struct CreateRoomDto
{
    QString name;
    QString ownerPeerId;
    QString ownerAlias;

    bool operator==(const CreateRoomDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static CreateRoomDto fromJson(const Json &json);
};

size_t qHash(const CreateRoomDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
