/*
 * Asks Windows for the list in two calls, first for the buffer size, then for the tags.
 */
#include "i18n/devicelocale.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace varnesk {

// The user's preferred UI languages, as tags ("de-DE", "zh-Hant-TW") already.
QStringList deviceLocaleTags()
{
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size))
        return {};
    std::wstring buffer(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size))
        return {};
    QStringList tags;
    // Each tag ends in a null and an empty one ends the list: "de-DE" advances 6 characters.
    for (const wchar_t *p = buffer.c_str(); *p; p += wcslen(p) + 1)
        tags.append(QString::fromWCharArray(p));
    return tags;
}

} // namespace varnesk
