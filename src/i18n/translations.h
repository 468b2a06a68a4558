#pragma once

#include "gen/textkeys.h"
#include "i18n/applocale.h"

#include <QString>
#include <QVarLengthArray>

#include <memory>

namespace varnesk {

struct TextEntry;
struct TextTable;

// The texts of one locale. The base type holds English; every other locale has a generated root
// type derived from its parent locale's root type (TranslationsSrCyrl from TranslationsSr, the
// rest from Translations). A key reads from the first table of the locale's chain that holds it;
// a link reads its target again from this object, so it shows this locale's text of the target.
// Objects are immutable.
class Translations
{
public:
    struct Meta
    {
        AppLocale locale = AppLocale::en;
    };

    Translations();
    virtual ~Translations();
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

    const Meta &meta() const { return m_meta; }
    AppLocale locale() const { return m_meta.locale; }

    // A parameterised key gives its pattern here; the functions in namespace texts fill it.
    QString text(TextKey key) const;
    // The same by dotted path ("settingsTab.general.title"); an unknown path gives the path
    // itself, and a warning in the log.
    QString text(QStringView path) const;
    // The locale whose table supplies the key's text, after following a link.
    AppLocale textSource(TextKey key) const;

protected:
    explicit Translations(AppLocale locale);

private:
    const TextEntry &resolve(TextKey key) const;

    Meta m_meta;
    QVarLengthArray<const TextTable *, 3> m_chain;
};

// A new translations object of the locale's root type.
std::unique_ptr<Translations> buildTranslations(AppLocale locale);

} // namespace varnesk
