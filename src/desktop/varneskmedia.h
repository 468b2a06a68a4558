#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

class VarneskMedia
{
public:
    // True when the native side saved the image, false when it said otherwise or gave no
    // answer. Failures of the call, a missing native side included, reach the caller.
    static QCoro::Task<bool> saveImageToGallery(QString filePath);
};

} // namespace varnesk
