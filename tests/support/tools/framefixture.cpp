// Opens the windows that the frame list must pass over, all covering the point (300, 300):
// a normal window, a tool window, a click-through window, a 7 x 7 window, a minimised window and
// one that the test moves to the second desktop. Prints "ready" once all are shown.
#include <QGuiApplication>
#include <QRasterWindow>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

class Filled : public QRasterWindow
{
public:
    explicit Filled(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::vector<std::unique_ptr<Filled>> windows;
    const auto open = [&](const char *title, QRect geometry, Qt::WindowFlags flags, QColor colour) {
        auto w = std::make_unique<Filled>(colour);
        w->setTitle(QString::fromLatin1(title));
        w->setFlags(w->flags() | flags);
        w->setGeometry(geometry);
        windows.push_back(std::move(w));
        return windows.back().get();
    };
    open("fixture-normal", QRect(260, 260, 100, 100), {}, Qt::red)->show();
    open("fixture-tool", QRect(270, 270, 100, 100), Qt::Tool, Qt::green)->show();
    open("fixture-clickthrough", QRect(280, 280, 100, 100), Qt::WindowTransparentForInput,
         Qt::blue)->show();
    open("fixture-tiny", QRect(297, 297, 7, 7), Qt::FramelessWindowHint, Qt::yellow)->show();
    open("fixture-minimised", QRect(250, 250, 120, 120), {}, Qt::cyan)->showMinimized();
    open("fixture-desktop2", QRect(240, 240, 140, 140), {}, Qt::magenta)->show();
    QTimer::singleShot(500, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
