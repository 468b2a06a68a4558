#pragma once

#include "framework/json.h"

namespace varnesk {

// Where a message and an attachment stand on their way to the owner. The store keeps them as the
// text of their value names; the room views show them.
enum class MessageSendState { Sending, Committed, Failed };
enum class AttachmentTransferState { Pending, Uploading, Ready, Failed };

template <>
struct EnumNames<MessageSendState>
{
    static constexpr std::array<std::string_view, 3> names{"sending", "committed", "failed"};
};
template <>
struct EnumNames<AttachmentTransferState>
{
    static constexpr std::array<std::string_view, 4> names{"pending", "uploading", "ready", "failed"};
};

} // namespace varnesk
