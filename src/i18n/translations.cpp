/*
 * Looks a text key up in a chain of sorted tables, from a locale through its parents, and hands
 * out the text without copying it. The constructor builds the chain once. Lookups by key, lookups
 * by known path and the search for a text's source locale all go through resolve(), which turns a
 * missing entry into the English one.
 */
#include "i18n/translations.h"

#include "framework/logger.h"
#include "i18n/texttable.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("Translations");
}

const TextEntry *TextTable::find(TextKey key) const
{
    const TextEntry *end = entries + size;
    const TextEntry *it = std::lower_bound(entries, end, key,
                                           [](const TextEntry &e, TextKey k) { return e.key < k; });
    // lower_bound gives the first entry not below the key, which may be a larger key or the end.
    return it != end && it->key == key ? it : nullptr;
}

Translations::Translations()
    : Translations(AppLocale::en)
{
}

Translations::Translations(AppLocale locale)
    : m_meta{locale}
{
    // Child first, since resolveText() takes the first hit.
    for (std::optional<AppLocale> l = locale; l; l = textTable(*l).parent)
        m_chain.append(&textTable(*l));
}

Translations::~Translations() = default;

const TextEntry *resolveText(std::span<const TextTable *const> chain, TextKey key)
{
    // The generator refuses a link to a link, so one hop is all there is; the bound keeps a
    // hand-made table from looping.
    for (int hop = 0; hop < 2; ++hop) {
        const TextEntry *found = nullptr;
        for (const TextTable *table : chain) {
            if ((found = table->find(key)))
                break;
        }
        if (!found || !found->isLink())
            return found;
        // If A links to B, the first hop ends here and the second returns B's text.
        key = found->target;
    }
    return nullptr;
}

const TextEntry &Translations::resolve(TextKey key) const
{
    if (const TextEntry *entry = resolveText(m_chain, key))
        return *entry;
    // English holds every key as text, so generated tables never get here.
    return *textTable(AppLocale::en).find(key);
}

QString Translations::text(TextKey key) const
{
    const QStringView text = resolve(key).text;
    // The string points into the table, so the table's characters must outlive it.
    return QString::fromRawData(text.data(), text.size());
}

QString Translations::text(QStringView path) const
{
    if (const std::optional<TextKey> key = textKeyFromPath(path))
        return text(*key);
    log.warning(u"Unknown text key "_s + path);
    return path.toString();
}

AppLocale Translations::textSource(TextKey key) const
{
    const TextEntry *entry = &resolve(key);
    for (const TextTable *table : m_chain) {
        // The entry's address tells which table it came from.
        if (entry >= table->entries && entry < table->entries + table->size)
            return table->locale;
    }
    return AppLocale::en;
}

std::optional<AppLocale> parentLocale(AppLocale locale)
{
    return textTable(locale).parent;
}

} // namespace varnesk
