#pragma once

#include "core/protocol/filedto.h"
#include "models/device.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace varnesk {

// The LAN messages peers exchange. Readers raise FormatException only, naming the first key
// with a wrong type; writers emit every key in a fixed order, absent values as null.

enum class ProtocolType { http, https };

template <>
struct EnumNames<ProtocolType>
{
    static constexpr std::array<std::string_view, 2> names{"http", "https"};
};

// Answer of the info route.
struct InfoDto
{
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    std::optional<QString> fingerprint;
    std::optional<bool> download;

    bool operator==(const InfoDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static InfoDto fromJson(const Json &json);
    static InfoDto deserialize(QByteArrayView utf8);

    // The peer an info probe reached at ip:port.
    Device toDevice(const QString &ip, qint64 port, bool https, DiscoveryMethod method) const;
};

// Body of the register route: a peer's self-description.
struct RegisterDto
{
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    QString fingerprint;
    std::optional<qint64> port;
    std::optional<ProtocolType> protocol;
    std::optional<bool> download;

    bool operator==(const RegisterDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static RegisterDto fromJson(const Json &json);
    static RegisterDto deserialize(QByteArrayView utf8);
};

// The sender's self-description inside an upload offer; as RegisterDto, fingerprint optional.
struct InfoRegisterDto
{
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    std::optional<QString> fingerprint;
    std::optional<qint64> port;
    std::optional<ProtocolType> protocol;
    std::optional<bool> download;

    bool operator==(const InfoRegisterDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static InfoRegisterDto fromJson(const Json &json);

    // The sender at ip; port and protocol default to the given ones when the message has none.
    Device toDevice(const QString &ip, qint64 defaultPort, bool defaultHttps) const;
};

// A UDP announcement. Either flag true asks the receiver to answer.
struct MulticastDto
{
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    QString fingerprint;
    std::optional<qint64> port;
    std::optional<ProtocolType> protocol;
    std::optional<bool> download;
    std::optional<bool> announcement;
    std::optional<bool> announce;

    bool operator==(const MulticastDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static MulticastDto fromJson(const Json &json);
    static MulticastDto deserialize(QByteArrayView utf8);

    Device toDevice(const QString &ip, qint64 defaultPort, bool defaultHttps) const;
};

// Body of the prepare-upload route. The files keep the order of the text; their keys are the
// ids the transfer uses, not compared with each file's own id.
struct PrepareUploadRequestDto
{
    InfoRegisterDto info;
    QList<std::pair<QString, FileDto>> files;

    bool operator==(const PrepareUploadRequestDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static PrepareUploadRequestDto fromJson(const Json &json);
    static PrepareUploadRequestDto deserialize(QByteArrayView utf8);
};

// Answer of an accepted offer: the session and one upload token per accepted file id.
struct PrepareUploadResponseDto
{
    QString sessionId;
    QList<std::pair<QString, QString>> files;

    bool operator==(const PrepareUploadResponseDto &) const = default;
    Json toJson() const;
};

enum class FileStatus { queue, skipped, sending, failed, finished };

template <>
struct EnumNames<FileStatus>
{
    static constexpr std::array<std::string_view, 5> names{"queue", "skipped", "sending", "failed",
                                                           "finished"};
};

enum class SessionStatus { waiting, sending, finished, finishedWithErrors, canceledBySender };

template <>
struct EnumNames<SessionStatus>
{
    static constexpr std::array<std::string_view, 5> names{"waiting", "sending", "finished",
                                                           "finishedWithErrors", "canceledBySender"};
};

// True when no file is still queued or sending (also for none).
template <typename Statuses>
bool isFinishedOrError(const Statuses &statuses)
{
    for (FileStatus status : statuses) {
        if (status == FileStatus::queue || status == FileStatus::sending)
            return false;
    }
    return true;
}

} // namespace varnesk
