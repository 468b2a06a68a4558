/*
 * Opens and initializes a player on an existing regular file, then releases it and reports no
 * duration; a standard exception on the way ends in a warning.
 */
#include "core/videometadata.h"

#include "framework/logger.h"
#include "platform/videoplayer.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace varnesk {

QCoro::Task<std::optional<qint64>> probeVideoDurationMs(QString path)
{
    static const Logger log("VideoMetadata");
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    try {
        VideoPlayer player;
        player.open(path);
        try {
            player.initialize();
        } catch (...) {
            // The rethrow skips the release below, so the player is released here first.
            player.release();
            throw;
        }
        player.release();
    } catch (const std::exception &error) {
        log.warning(u"Failed to probe video duration for "_s + path, error);
    }
    co_return std::nullopt;
}

} // namespace varnesk
