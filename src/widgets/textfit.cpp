#include "widgets/textfit.h"

#include <QTextLayout>

#include <cmath>

namespace varnesk {

qreal TextFit::widestWord(const QString &text, const QFont &font)
{
    // Lines of no width hold one unbreakable run each.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    // As Text items lay out with the default rendering.
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return std::ceil(widest);
}

} // namespace varnesk
