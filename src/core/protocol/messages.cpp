/*
 * Converts the discovery, registration and upload messages between structs, JSON and log text, and
 * turns described peers into Device values. Incoming bytes go through deserialize to fromJson, and
 * toDevice then adds what only the receiver knows, such as the ip, and fills gaps with defaults.
 * The peer messages share template helpers for their common keys, so a change to one of those
 * helpers alters several messages at once. PrepareUploadRequestDto builds on InfoRegisterDto for
 * the sender and on FileDto for each file.
 */
#include "core/protocol/messages.h"

#include "core/protocol/apiroute.h"
#include "framework/errors.h"

#include <type_traits>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// An absent value is written as an explicit null, so the key stays in the message, unlike FileDto,
// which leaves absent keys out. Both branches are wrapped in Json because the conditional operator
// needs a common type.
template <typename E>
Json enumJson(const std::optional<E> &value)
{
    return value ? Json(std::string(enumNameView(*value))) : Json(nullptr);
}

template <typename T>
Json optionalJson(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

template <typename E>
QString enumText(const std::optional<E> &value)
{
    return value ? enumName(*value) : u"null"_s;
}

QString recordText(const std::optional<bool> &value)
{
    // The qualified call reaches the overload outside this unnamed namespace. Unqualified, the
    // bool would convert back to an optional and the function would call itself without end.
    return value ? varnesk::recordText(*value) : u"null"_s;
}

QString recordText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

// Lets peerKeysText make the same call whether the fingerprint is a required QString or an
// optional one.
QString recordText(const QString &value)
{
    return value;
}

using varnesk::recordText;

// RegisterDto, InfoRegisterDto and MulticastDto share their first eight keys; only whether the
// fingerprint is required differs, which the field's type says.
template <typename T>
void readPeerKeys(const Json &json, T &dto)
{
    dto.alias = requireString(json, "alias");
    dto.version = optionalString(json, "version");
    dto.deviceModel = optionalString(json, "deviceModel");
    // The kind is looked up only when the key is there; otherwise the field stays absent and
    // describedDevice supplies a default later.
    if (const Json *type = jsonFind(json, "deviceType"))
        dto.deviceType = enumByName<DeviceType>(*type);
    // decltype of a member access gives the member's declared type, even through a const
    // reference, so the same test works in describedDevice. The branch must be chosen at compile
    // time, because assigning an optional string to a QString would not compile.
    if constexpr (std::is_same_v<decltype(dto.fingerprint), QString>)
        dto.fingerprint = requireString(json, "fingerprint");
    else
        dto.fingerprint = optionalString(json, "fingerprint");
    dto.port = optionalInt(json, "port");
    if (const Json *protocol = jsonFind(json, "protocol"))
        dto.protocol = enumByName<ProtocolType>(*protocol);
    dto.download = optionalBool(json, "download");
}

// Counterpart of readPeerKeys: a key added to one has to be added to the other and to
// peerKeysText, or it is lost on the way out, on the way in or in the logs.
template <typename T>
Json writePeerKeys(const T &dto)
{
    Json json = Json::object();
    json["alias"] = toJson(dto.alias);
    json["version"] = toJson(dto.version);
    json["deviceModel"] = toJson(dto.deviceModel);
    json["deviceType"] = enumJson(dto.deviceType);
    json["fingerprint"] = toJson(dto.fingerprint);
    json["port"] = optionalJson(dto.port);
    json["protocol"] = enumJson(dto.protocol);
    json["download"] = optionalJson(dto.download);
    return json;
}

template <typename T>
QString peerKeysText(const T &dto)
{
    return u"alias: "_s + dto.alias + u", version: "_s + recordText(dto.version)
        + u", deviceModel: "_s + recordText(dto.deviceModel) + u", deviceType: "_s
        + enumText(dto.deviceType) + u", fingerprint: "_s + recordText(dto.fingerprint)
        + u", port: "_s + recordText(dto.port) + u", protocol: "_s + enumText(dto.protocol)
        + u", download: "_s + recordText(dto.download);
}

// A described peer at ip:port; fields the message leaves out get the protocol's defaults.
template <typename T>
Device describedDevice(const T &dto, const QString &ip, qint64 port, bool https)
{
    Device device;
    device.ip = ip;
    // The default also steers later requests: a peer that sends no version becomes "1.0", and
    // target then addresses it on the version 1 paths.
    device.version = dto.version.value_or(legacyProtocolVersion.toString());
    device.port = port;
    device.https = https;
    if constexpr (std::is_same_v<decltype(dto.fingerprint), QString>)
        device.fingerprint = dto.fingerprint;
    else
        device.fingerprint = dto.fingerprint.value_or(QString());
    // An absent model stays absent, whereas an absent kind becomes desktop and an absent download
    // flag becomes false, because these two are filled in here.
    device.alias = dto.alias;
    device.deviceModel = dto.deviceModel;
    device.deviceType = dto.deviceType.value_or(DeviceType::desktop);
    device.download = dto.download.value_or(false);
    return device;
}

// The sender of an offer or an announcement: its own port and protocol, else the defaults.
template <typename T>
Device senderDevice(const T &dto, const QString &ip, qint64 defaultPort, bool defaultHttps)
{
    // Port and protocol fall back independently. With defaults 8080 and https, a message giving
    // only protocol http yields port 8080 without https, and one giving only port 9000 yields port
    // 9000 with https.
    return describedDevice(dto, ip, dto.port.value_or(defaultPort),
                           dto.protocol ? *dto.protocol == ProtocolType::https : defaultHttps);
}

// Folds a missing key and a value of the wrong shape into one answer, so callers can report both
// with a single error.
bool isObject(const Json *value)
{
    return value && value->is_object();
}

} // namespace

QString InfoDto::toString() const
{
    return u"InfoDto(alias: "_s + alias + u", version: "_s + recordText(version)
        + u", deviceModel: "_s + recordText(deviceModel) + u", deviceType: "_s
        + enumText(deviceType) + u", fingerprint: "_s + recordText(fingerprint)
        + u", download: "_s + recordText(download) + u')';
}

Json InfoDto::toJson() const
{
    Json json = Json::object();
    json["alias"] = varnesk::toJson(alias);
    json["version"] = varnesk::toJson(version);
    json["deviceModel"] = varnesk::toJson(deviceModel);
    json["deviceType"] = enumJson(deviceType);
    json["fingerprint"] = varnesk::toJson(fingerprint);
    json["download"] = optionalJson(download);
    return json;
}

// Reads its keys itself instead of using readPeerKeys, because this message has no port or
// protocol field for that helper to fill.
InfoDto InfoDto::fromJson(const Json &json)
{
    InfoDto info;
    info.alias = requireString(json, "alias");
    info.version = optionalString(json, "version");
    info.deviceModel = optionalString(json, "deviceModel");
    if (const Json *type = jsonFind(json, "deviceType"))
        info.deviceType = enumByName<DeviceType>(*type);
    info.fingerprint = optionalString(json, "fingerprint");
    info.download = optionalBool(json, "download");
    return info;
}

InfoDto InfoDto::deserialize(QByteArrayView utf8)
{
    return fromJson(decodeJsonObject(utf8, u"InfoDto"));
}

// The message carries neither port nor protocol, so the caller passes the ones it used to reach
// the peer, and they are taken as they are, not as defaults.
Device InfoDto::toDevice(const QString &ip, qint64 port, bool https, DiscoveryMethod method) const
{
    Device device = describedDevice(*this, ip, port, https);
    device.discoveryMethods.insert(std::move(method));
    return device;
}

QString RegisterDto::toString() const
{
    return u"RegisterDto("_s + peerKeysText(*this) + u')';
}

Json RegisterDto::toJson() const
{
    return writePeerKeys(*this);
}

RegisterDto RegisterDto::fromJson(const Json &json)
{
    RegisterDto dto;
    readPeerKeys(json, dto);
    return dto;
}

RegisterDto RegisterDto::deserialize(QByteArrayView utf8)
{
    return fromJson(decodeJsonObject(utf8, u"RegisterDto"));
}

QString InfoRegisterDto::toString() const
{
    return u"InfoRegisterDto("_s + peerKeysText(*this) + u')';
}

Json InfoRegisterDto::toJson() const
{
    return writePeerKeys(*this);
}

InfoRegisterDto InfoRegisterDto::fromJson(const Json &json)
{
    InfoRegisterDto dto;
    readPeerKeys(json, dto);
    return dto;
}

// Adds no discovery method, unlike the toDevice of InfoDto and MulticastDto; a caller that needs
// one has to insert it.
Device InfoRegisterDto::toDevice(const QString &ip, qint64 defaultPort, bool defaultHttps) const
{
    return senderDevice(*this, ip, defaultPort, defaultHttps);
}

QString MulticastDto::toString() const
{
    return u"MulticastDto("_s + peerKeysText(*this) + u", announcement: "_s
        + recordText(announcement) + u", announce: "_s + recordText(announce) + u')';
}

Json MulticastDto::toJson() const
{
    Json json = writePeerKeys(*this);
    // The two flags are separate keys, written and read independently. Neither is derived from the
    // other, and an absent one goes out as null.
    json["announcement"] = optionalJson(announcement);
    json["announce"] = optionalJson(announce);
    return json;
}

MulticastDto MulticastDto::fromJson(const Json &json)
{
    MulticastDto dto;
    readPeerKeys(json, dto);
    dto.announcement = optionalBool(json, "announcement");
    dto.announce = optionalBool(json, "announce");
    return dto;
}

MulticastDto MulticastDto::deserialize(QByteArrayView utf8)
{
    return fromJson(decodeJsonObject(utf8, u"MulticastDto"));
}

Device MulticastDto::toDevice(const QString &ip, qint64 defaultPort, bool defaultHttps) const
{
    Device device = senderDevice(*this, ip, defaultPort, defaultHttps);
    // The message itself proves how the peer was found, so the method is fixed here and not passed
    // in as for InfoDto.
    device.discoveryMethods.insert(MulticastDiscovery{});
    return device;
}

QString PrepareUploadRequestDto::toString() const
{
    QString files;
    // The local text hides the member of the same name, hence this->files. The text is empty only
    // before the first entry, which makes it the test for the separator.
    for (const auto &[id, file] : this->files)
        files += (files.isEmpty() ? u""_s : u", "_s) + id + u": "_s + file.toString();
    return u"PrepareUploadRequestDto(info: "_s + info.toString() + u", files: {"_s + files
        + u"})"_s;
}

Json PrepareUploadRequestDto::toJson() const
{
    Json filesJson = Json::object();
    // The list becomes an object keyed by id, so if two entries share an id, the later one
    // replaces the earlier in the JSON.
    for (const auto &[id, file] : files)
        filesJson[jsonKey(id)] = file.toJson();
    Json json = Json::object();
    json["info"] = info.toJson();
    json["files"] = std::move(filesJson);
    return json;
}

PrepareUploadRequestDto PrepareUploadRequestDto::fromJson(const Json &json)
{
    const Json *info = jsonFind(json, "info");
    if (!isObject(info))
        throw FormatException(u"info must be an object"_s);
    // Both parts are checked for shape before either is parsed, so a missing files object is
    // reported even when info has bad fields.
    const Json *files = jsonFind(json, "files");
    if (!isObject(files))
        throw FormatException(u"files must be an object"_s);
    PrepareUploadRequestDto dto;
    dto.info = InfoRegisterDto::fromJson(*info);
    dto.files.reserve(qsizetype(files->size()));
    for (const auto &[id, file] : files->items()) {
        // One bad entry refuses the whole request, so a partial file list is never returned.
        // Checking here gives an error about files rather than FileDto's own message.
        if (!file.is_object())
            throw FormatException(u"files contains an invalid entry"_s);
        // The object's key is kept beside the file, whose own id is read separately from the
        // entry.
        dto.files.emplaceBack(QString::fromStdString(id), FileDto::fromJson(file));
    }
    return dto;
}

PrepareUploadRequestDto PrepareUploadRequestDto::deserialize(QByteArrayView utf8)
{
    return fromJson(decodeJsonObject(utf8, u"PrepareUploadRequestDto"));
}

Json PrepareUploadResponseDto::toJson() const
{
    // Starting from an object makes an empty list come out as {}; a default Json would stay null.
    // Tokens are keyed by file id, so the receiver can match each one to a file it offered.
    Json tokens = Json::object();
    for (const auto &[id, token] : files)
        tokens[jsonKey(id)] = varnesk::toJson(token);
    Json json = Json::object();
    json["sessionId"] = varnesk::toJson(sessionId);
    json["files"] = std::move(tokens);
    return json;
}

} // namespace varnesk
