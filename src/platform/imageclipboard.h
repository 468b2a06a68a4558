#pragma once

#include <QByteArray>

namespace varnesk {

// Puts encoded image bytes on the system clipboard as they are, under their own MIME type, and
// as a decoded image so that other programs may ask for any image type. Answers false when the
// bytes are no image or when the clipboard is not ours right after the write.
class IImageClipboard
{
public:
    virtual ~IImageClipboard() = default;
    virtual bool writeImage(const QByteArray &encoded) = 0;
};

// Where there is no clipboard to write to: nothing is ever copied.
class NullImageClipboard : public IImageClipboard
{
public:
    bool writeImage(const QByteArray &) override { return false; }
};

} // namespace varnesk
