/*
 * Turns text into a square grid of modules with libqrencode and paints the grid black on white.
 * Setting the text encodes it at once and keeps the matrix, so a repaint or a new quiet zone needs
 * no new encoding. An empty matrix, from empty or unencodable text, leaves just the white ground.
 */
#include "widgets/qrcodeitem.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace varnesk {

QrMatrix QrMatrix::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return {};
    // The library allocates the code, so QRcode_free must release it on each way out.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = code->data[i] & 1; // the lowest bit: black module
    return matrix;
}

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_matrix = QrMatrix::encode(text);
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::setQuietZone(qreal zone)
{
    if (qFuzzyCompare(zone, m_quietZone))
        return;
    m_quietZone = zone;
    Q_EMIT quietZoneChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    if (m_matrix.size == 0)
        return;
    const qreal side = std::min(width(), height()) - 2 * m_quietZone;
    if (side <= 0)
        return;
    const qreal step = side / m_matrix.size;
    // Neighbours share an edge: with quiet zone 10 and step 2.5, edges 0 and 1 are 10 and 13, so
    // module 0 covers pixels 10 to 12; QRect's corners are inclusive, hence the - 1 below.
    const auto edge = [&](int i) { return int(std::lround(m_quietZone + i * step)); };
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (m_matrix.at(x, y))
                painter->drawRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)));
        }
    }
}

} // namespace varnesk
