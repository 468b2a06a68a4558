#pragma once

#include "gen/textkeys.h"
#include "i18n/applocale.h"

#include <QStringView>

#include <cstddef>
#include <optional>
#include <span>

namespace varnesk {

// One text of a locale's table. A link names another key in `target`, to be read again from the
// translations it was read from; a plain text has `target == key`.
struct TextEntry
{
    TextKey key;
    TextKey target;
    QStringView text;

    constexpr bool isLink() const { return target != key; }
};

// The sparse table of one locale, sorted by key, with the locale it falls back to.
struct TextTable
{
    AppLocale locale;
    std::optional<AppLocale> parent;
    const TextEntry *entries;
    std::size_t size;

    const TextEntry *find(TextKey key) const;
};

// Generated with the tables.
const TextTable &textTable(AppLocale locale);

// The entry that supplies the key's text: the first table of the chain (a locale, then its
// parents) that holds the key; a link is read again from the start of the same chain. Null when
// no table holds the key.
const TextEntry *resolveText(std::span<const TextTable *const> chain, TextKey key);

} // namespace varnesk
