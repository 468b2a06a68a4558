/*
 * Wraps one locale's translations as an object QML can read but not create. A view never changes
 * its locale, which is why the tag is constant.
 */
#pragma once

#include "i18n/translations.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace varnesk {

// One locale's texts as the views read them: text("settingsTab.general.title").
class TranslationsView : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString localeTag READ localeTag CONSTANT)

public:
    TranslationsView(const Translations &translations, QObject *parent);

    const Translations &translations() const { return m_translations; }
    QString localeTag() const;

    Q_INVOKABLE QString text(const QString &key) const;

private:
    // Held by reference, so the translations must outlive the view.
    const Translations &m_translations;
};

} // namespace varnesk
