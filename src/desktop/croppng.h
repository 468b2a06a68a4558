#pragma once

#include <QByteArray>
#include <QRectF>

namespace varnesk {

// The region of a PNG image given in its own pixels, as PNG: cut to the image, pixel for pixel.
// A region without a whole pixel inside the image is the StateError "crop region outside the
// image"; an encoder that gives nothing is "failed to encode cropped image".
QByteArray cropPng(const QByteArray &png, QRectF region);

} // namespace varnesk
