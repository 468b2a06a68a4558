#pragma once

#include "i18n/applocale.h"

namespace varnesk {

// The texts of one locale. The base type holds English; every other locale has a root type
// derived from its parent locale's root type. Objects are immutable.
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

protected:
    explicit Translations(AppLocale locale);

private:
    Meta m_meta;
};

// A new translations object of the locale: its root type, holding its own table and, behind it,
// those of its parent chain.
std::unique_ptr<Translations> buildTranslations(AppLocale locale);

} // namespace varnesk
