/*
 * Defines the enumerations used by the room records and, through EnumNames, the text of each
 * value. Each names array follows the order of its enumerators, and nothing but that position
 * links a text to its value, so both must be edited together.
 */
#pragma once

#include "framework/json.h"

namespace varnesk {

enum class RoomEventType {
    roomUpdated,
    memberJoined,
    memberLeft,
    memberRemoved,
    memberProfileUpdated,
    messageCreated,
    messageDeleted,
    attachmentReady,
    attachmentFailed,
    receiptUpdated,
};

enum class RoomMemberRole { owner, member };

enum class RoomMemberStatus { online, offline, removed };

enum class RoomMessageKind { text, files, mixed, system };

template <>
struct EnumNames<RoomEventType>
{
    // For example, messageDeleted has the value 6 and names[6] is "messageDeleted". The size is
    // written out: with too many names the array does not compile, with too few the last entries
    // are empty.
    static constexpr std::array<std::string_view, 10> names{
        "roomUpdated",     "memberJoined",   "memberLeft",      "memberRemoved",
        "memberProfileUpdated", "messageCreated", "messageDeleted", "attachmentReady",
        "attachmentFailed", "receiptUpdated"};
};

template <>
struct EnumNames<RoomMemberRole>
{
    static constexpr std::array<std::string_view, 2> names{"owner", "member"};
};

template <>
struct EnumNames<RoomMemberStatus>
{
    static constexpr std::array<std::string_view, 3> names{"online", "offline", "removed"};
};

template <>
struct EnumNames<RoomMessageKind>
{
    static constexpr std::array<std::string_view, 4> names{"text", "files", "mixed", "system"};
};

} // namespace varnesk
