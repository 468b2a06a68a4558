// The room record readers and the invite reader: whatever the bytes, a record reads, or the
// reader raises FormatException; an invite parses or is absent. What reads is written and read
// back unchanged.
#include "core/groupinvite.h"
#include "framework/errors.h"
#include "framework/json.h"
#include "models/group/dto/capabilitiesdto.h"
#include "models/group/dto/createroomdto.h"
#include "models/group/dto/joinroomdto.h"
#include "models/group/dto/joinroomresponsedto.h"
#include "models/group/dto/prepareroomattachmentsdto.h"
#include "models/group/dto/prepareroomattachmentsresponsedto.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommessagedto.h"
#include "models/group/dto/uuidform.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

using namespace varnesk;

namespace {

// Reads one record type from the object, runs its text and hash functions, then sends it through
// serialised bytes and compares. A FormatException ends the attempt for this type alone, so the
// caller can go on to the next.
template <typename T>
void readRecord(const Json &json)
{
    try {
        const T record = T::fromJson(json);
        (void)record.toString();
        (void)qHash(record);
        // Going through bytes rather than handing toJson() straight back also exercises the
        // serialiser and the decoder.
        const QByteArray written = serializeJson(record.toJson());
        if (!(T::fromJson(decodeJsonObject(written, u"Fuzz")) == record))
            std::abort();
    } catch (const FormatException &) {
    }
}

// Offers the same object to the record types in turn, whatever it was meant to be; a type that
// does not fit raises inside readRecord and is dropped there.
void readRecords(const Json &json)
{
    readRecord<RoomDto>(json);
    readRecord<RoomMemberDto>(json);
    readRecord<RoomAttachmentDto>(json);
    readRecord<RoomMessageDto>(json);
    readRecord<PrepareRoomAttachmentsDto>(json);
    readRecord<PrepareRoomAttachmentsResponseDto>(json);
    readRecord<JoinRoomDto>(json);
    readRecord<JoinRoomResponseDto>(json);
    readRecord<CapabilitiesDto>(json);
    readRecord<CreateRoomDto>(json);
    readRecord<RoomEventDto>(json);
    // A record nested under any key, as events and join answers carry them.
    for (const auto &[key, value] : json.items()) {
        // Values that are not objects are passed over; one level of nesting is tried, not deeper
        // ones.
        if (value.is_object()) {
            readRecord<RoomMessageDto>(value);
            readRecord<RoomDto>(value);
        }
    }
}

void readInvite(const QString &text)
{
    (void)isUuidForm(text);
    const auto invite = GroupInvite::parseJoinUri(text);
    if (invite) {
        // What a parsed invite must satisfy: a host, an owner, a port from 1 to 65535, and a room
        // id that is either absent or not empty.
        if (invite->host.isEmpty() || invite->ownerPeerId.isEmpty() || invite->port < 1
            || invite->port > 65535 || (invite->roomId && invite->roomId->isEmpty()))
            std::abort();
        try {
            (void)invite->endpoint();
        } catch (const FormatException &) {
        }
        // A host that normalises to itself must survive writing and reading again.
        if (GroupInvite::normalizeHost(invite->host) == invite->host) {
            // An absent room id is written as an empty string and must read back as absent,
            // because the comparison below covers the optional too.
            const QString uri = GroupInvite::encodeJoinUri(invite->host, invite->https,
                                                           invite->ownerPeerId, invite->port,
                                                           invite->roomId.value_or(QString()));
            if (GroupInvite::parseJoinUri(uri) != invite)
                std::abort();
        }
    }
    try {
        (void)normalizeEndpointInput(text);
    } catch (const FormatException &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        readRecords(decodeJsonObject(bytes, u"Fuzz"));
    } catch (const FormatException &) {
    }
    // The invite reader takes a QString, so bytes that fail UTF-8 decoding skip it; the record
    // readers above have already seen the raw bytes.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (!decoder.hasError())
        readInvite(text);
    return 0;
}
