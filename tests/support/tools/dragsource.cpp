// A small window of one flat colour that drags the files it was given to wherever the left
// button is released, as a file manager would (XDND with "text/uri-list"). The window tests
// press it with xdotool.
//   varnesk_dragsource AARRGGBB FILE...
// Prints "READY" once shown and "DROPPED <action>" after each drag.
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource : public QRasterWindow
{
public:
    DragSource(QColor colour, QList<QUrl> urls)
        : m_colour(colour), m_urls(std::move(urls))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), m_colour);
    }
    void exposeEvent(QExposeEvent *event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_announced) {
            m_announced = true;
            std::printf("READY\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setUrls(m_urls);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("DROPPED %d\n", int(action));
        std::fflush(stdout);
    }

private:
    QColor m_colour;
    QList<QUrl> m_urls;
    bool m_announced = false;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: varnesk_dragsource AARRGGBB FILE...\n");
        return 2;
    }
    bool ok = false;
    const QColor colour = QColor::fromRgba(QRgb(args[1].toUInt(&ok, 16)));
    if (!ok)
        return 2;
    QList<QUrl> urls;
    for (const QString &file : args.mid(2))
        urls.append(QUrl::fromLocalFile(file));
    DragSource window(colour, urls);
    window.setTitle(QStringLiteral("Drag source"));
    window.resize(120, 120);
    window.show();
    return app.exec();
}
