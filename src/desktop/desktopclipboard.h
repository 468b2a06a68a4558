#pragma once

#include "platform/clipboard.h"

class QMimeData;

namespace varnesk {

// Local file paths of a clipboard's or a drag's data, in order.
QStringList mimeFilePaths(const QMimeData &data);
// The data's image as PNG: the "image/png" bytes unchanged, else its image encoded; empty when
// it holds none.
QByteArray mimeImagePng(const QMimeData &data);

// The system clipboard through QGuiApplication.
class DesktopClipboard : public IClipboard
{
public:
    QStringList filePaths() override;
    QByteArray imagePng() override;
    QString text() override;
    void setText(const QString &text) override;
};

// Called once at start-up, after the Gui application exists.
void installDesktopClipboard();

} // namespace varnesk
