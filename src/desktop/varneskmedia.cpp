/*
 * Asks the native side, over the "varnesk/media" method channel, to save an image file to the
 * gallery and returns its answer as a bool.
 */
#include "desktop/varneskmedia.h"

#include "desktop/methodchannel.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace varnesk {

QCoro::Task<bool> VarneskMedia::saveImageToGallery(QString filePath)
{
    const MethodChannel channel(u"varnesk/media"_s);
    auto task = channel.invokeMethod(u"saveImageToGallery"_s,
                                     QVariantMap{{u"filePath"_s, filePath}});
    const std::optional<QVariant> reply = co_await task;
    co_return reply && reply->toBool();
}

} // namespace varnesk
