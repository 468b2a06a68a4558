/*
 * Gives the receive session its file lookup, its text and JSON forms, and the test for a plain
 * text message. Files are held as a list of id and file pairs, so lookups scan it and output
 * follows its order. The controller changes files through the pointers that file() returns.
 */
#include "core/receive/receivesessionstate.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
QString optInt(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : u"null"_s;
}
} // namespace

QString ReceivingFile::toString() const
{
    return u"ReceivingFile(file: "_s + file.toString() + u", status: "_s + enumName(status)
           + u", token: "_s + recordText(token) + u", desiredName: "_s + recordText(desiredName)
           + u", path: "_s + recordText(path) + u", savedToGallery: "_s + recordText(savedToGallery)
           + u", errorMessage: "_s + recordText(errorMessage) + u")"_s;
}

Json ReceivingFile::toJson() const
{
    Json j = Json::object();
    j["file"] = file.toJson();
    j["status"] = std::string(enumNameView(status));
    // The qualifier is needed: inside this member function a plain toJson would find the member,
    // which takes no argument, and hide the namespace function.
    j["token"] = varnesk::toJson(token);
    j["desiredName"] = varnesk::toJson(desiredName);
    j["path"] = varnesk::toJson(path);
    j["savedToGallery"] = savedToGallery;
    j["errorMessage"] = varnesk::toJson(errorMessage);
    return j;
}

QString ReceiveSessionState::toString() const
{
    QStringList fileTexts;
    for (const auto &[id, f] : files)
        fileTexts.append(id + u": "_s + f.toString());
    // The response handler appears here as open or null, but toJson() leaves it out.
    return u"ReceiveSessionState(sessionId: "_s + sessionId + u", status: "_s + enumName(status)
           + u", sender: "_s + sender.toString() + u", senderAlias: "_s + senderAlias + u", files: {"_s
           + fileTexts.join(u", "_s) + u"}, startTime: "_s + optInt(startTime) + u", endTime: "_s
           + optInt(endTime) + u", destinationDirectory: "_s + destinationDirectory
           + u", cacheDirectory: "_s + cacheDirectory + u", saveToGallery: "_s
           + recordText(saveToGallery) + u", createdDirectories: {"_s
           + QStringList(createdDirectories.begin(), createdDirectories.end()).join(u", "_s)
           + u"}, responseHandler: "_s + (hasResponseHandler ? u"open"_s : u"null"_s) + u")"_s;
}

Json ReceiveSessionState::toJson() const
{
    Json j = Json::object();
    j["sessionId"] = sessionId.toStdString();
    j["status"] = std::string(enumNameView(status));
    j["sender"] = sender.toJson();
    j["senderAlias"] = senderAlias.toStdString();
    Json fileMap = Json::object();
    // Keyed by id, so a repeated id would overwrite the earlier file; requestIncomingFiles keeps
    // the ids unique.
    for (const auto &[id, f] : files)
        fileMap[id.toStdString()] = f.toJson();
    j["files"] = fileMap;
    // Both branches are wrapped in Json because a number and nullptr have no common type for the
    // conditional operator.
    j["startTime"] = startTime ? Json(*startTime) : Json(nullptr);
    j["endTime"] = endTime ? Json(*endTime) : Json(nullptr);
    j["destinationDirectory"] = destinationDirectory.toStdString();
    j["cacheDirectory"] = cacheDirectory.toStdString();
    j["saveToGallery"] = saveToGallery;
    // Starting from an array makes an empty set come out as [] rather than null.
    Json dirs = Json::array();
    for (const auto &d : createdDirectories)
        dirs.push_back(d.toStdString());
    j["createdDirectories"] = dirs;
    return j;
}

// Yields the preview only when the session holds exactly one file and it is text; two text files
// count as ordinary files. A value here makes requestIncomingFiles ask the user whatever the
// policy.
std::optional<QString> ReceiveSessionState::message() const
{
    if (files.size() == 1 && files.first().second.file.fileType == FileType::text)
        return files.first().second.file.preview;
    return std::nullopt;
}

// Returns null for an unknown id. The pointer refers into the list, so it must not be kept across
// a change to files or the end of the session.
const ReceivingFile *ReceiveSessionState::file(const QString &id) const
{
    for (const auto &entry : files) {
        if (entry.first == id)
            return &entry.second;
    }
    return nullptr;
}

// Lets the caller edit the entry in place, as updateFile does. Nothing is published by such a
// write, so observers learn of it at the controller's next publish.
ReceivingFile *ReceiveSessionState::file(const QString &id)
{
    for (auto &entry : files) {
        if (entry.first == id)
            return &entry.second;
    }
    return nullptr;
}

} // namespace varnesk
