#pragma once

#include <QQuickPaintedItem>
#include <QString>

#include <vector>

namespace varnesk {

// The modules of a QR code: the smallest version that holds the text in byte mode, error
// correction M. Empty when the text cannot be encoded.
struct QrMatrix
{
    int size = 0;
    std::vector<bool> dark; // row by row

    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
    static QrMatrix encode(const QString &text);
};

// A QR code drawn in software: white ground, square black modules within a quiet zone. Each
// module's edges sit at round(i * s), so neighbouring modules meet without a seam.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal quietZone READ quietZone WRITE setQuietZone NOTIFY quietZoneChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    qreal quietZone() const { return m_quietZone; }
    void setQuietZone(qreal zone);
    int moduleCount() const { return m_matrix.size; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void quietZoneChanged();

private:
    QString m_text;
    qreal m_quietZone = 10;
    QrMatrix m_matrix;
};

} // namespace varnesk
