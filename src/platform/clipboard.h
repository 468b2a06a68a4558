#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace varnesk {

// The system clipboard as the screens use it. Reads answer empty when the clipboard holds no
// such kind or cannot be read.
class IClipboard
{
public:
    virtual ~IClipboard() = default;
    // Local paths of copied files, in their order; remote entries are left out.
    virtual QStringList filePaths() = 0;
    // A copied image as PNG bytes: the "image/png" data as it is, else the image encoded.
    virtual QByteArray imagePng() = 0;
    virtual QString text() = 0;
    virtual void setText(const QString &text) = 0;
};

// The clipboard registered as a platform facility (registerPlatformFacilities); nullptr before.
std::shared_ptr<IClipboard> clipboard();

} // namespace varnesk
