#pragma once

#include "platform/clipboard.h"
#include "platform/platformregistry.h"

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

// The clipboard facility; registered once, after the Gui application exists.
void installDesktopClipboard(PlatformRegistry &registry);

} // namespace varnesk
