#pragma once

#include "i18n/localesettings.h"
#include "support/awaitresult.h"

#include <QMap>
#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace varnesk::test {

using TextsByName = QMap<QString, QString>;
// Builds a view-model on the locale it is to follow.
using MakeViewModel = std::function<std::unique_ptr<QObject>(LocaleSettings &)>;

} // namespace varnesk::test

Q_DECLARE_METATYPE(varnesk::test::MakeViewModel)

namespace varnesk::test {

// The texts gadget a view-model gives as its "texts" property, as property name to text.
inline TextsByName viewTexts(const QObject &viewModel)
{
    const QVariant texts = viewModel.property("texts");
    TextsByName map;
    if (const QMetaObject *meta = texts.metaType().metaObject()) {
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            map.insert(QString::fromLatin1(property.name()), property.readOnGadget(texts.constData()).toString());
        }
    }
    return map;
}

// One fixed text as its view reads it (`vm.texts.<name>`), so a test catches a text that QML
// would not find under that name.
inline QString viewText(const QObject *viewModel, const char *name)
{
    return viewTexts(*viewModel).value(QString::fromLatin1(name), QStringLiteral("<no text named so>"));
}

// The locale's texts: property to key path (as views once named them), and fixed texts as they are.
inline TextsByName localeTexts(const Translations &texts, const TextsByName &keys, const TextsByName &fixed)
{
    TextsByName map = fixed;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        map.insert(it.key(), texts.text(QStringView(it.value())));
    return map;
}

// The columns of a table of views: how to build its view-model, its texts' key paths by
// property, and its fixed texts.
inline void addViewTextsColumns()
{
    QTest::addColumn<MakeViewModel>("make");
    QTest::addColumn<TextsByName>("keys");
    QTest::addColumn<TextsByName>("fixed");
}

// For the current row: the view-model's texts are the English ones, and after one switch to
// Chinese, with one textsChanged, the Chinese ones.
inline void compareViewTexts()
{
    QFETCH(MakeViewModel, make);
    QFETCH(TextsByName, keys);
    QFETCH(TextsByName, fixed);
    LocaleSettings locale;
    const std::unique_ptr<QObject> viewModel = make(locale);
    const TextsByName english = localeTexts(*buildTranslations(AppLocale::en), keys, fixed);
    QCOMPARE(viewTexts(*viewModel), english);
    QSignalSpy changed(viewModel.get(), SIGNAL(textsChanged()));
    awaitResult(locale.setLocale(AppLocale::zhCn));
    QCOMPARE(changed.size(), 1);
    const TextsByName chinese = localeTexts(*buildTranslations(AppLocale::zhCn), keys, fixed);
    QCOMPARE(viewTexts(*viewModel), chinese);
    // A view whose texts read the same in both locales would let a missed switch pass.
    QVERIFY(chinese != english);
}

} // namespace varnesk::test
