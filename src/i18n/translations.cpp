#include "i18n/translations.h"

namespace varnesk {

Translations::Translations() = default;

Translations::Translations(AppLocale locale)
    : m_meta{locale}
{
}

Translations::~Translations() = default;

namespace {
class LocaleTranslations final : public Translations
{
public:
    explicit LocaleTranslations(AppLocale locale) : Translations(locale) {}
};
} // namespace

std::unique_ptr<Translations> buildTranslations(AppLocale locale)
{
    if (locale == AppLocale::en)
        return std::make_unique<Translations>();
    return std::make_unique<LocaleTranslations>(locale);
}

} // namespace varnesk
