#pragma once

#include "framework/errors.h"

#include <QByteArray>

namespace varnesk {

// A still of the primary screen in its physical pixels, encoded as PNG in memory (no file is
// ever written for it). Throws a StateError when the platform gives no image.
class IScreenCapture
{
public:
    virtual ~IScreenCapture() = default;
    virtual QByteArray capturePrimaryScreenPng() = 0;
};

// Where the screen cannot be read (offscreen, Wayland): every capture fails.
class NullScreenCapture : public IScreenCapture
{
public:
    QByteArray capturePrimaryScreenPng() override
    {
        throw StateError(QStringLiteral("screen capture produced no image"));
    }
};

} // namespace varnesk
