/*
 * Defines the enumerations of the stored preferences and the table of names for each. Renaming a
 * table entry would leave texts stored under the old name without a matching value.
 */
#pragma once

#include "framework/json.h"

namespace varnesk {

// Stored by value name; a stored text matches a value only when equal, case included.
enum class ReceiveConfirmPolicy { autoSaveAll, autoSaveWithinLimit, alwaysConfirm };
enum class ColorMode { system, trelvo, oled, yaru };
enum class SendMode { single, multiple, link };
// ColorMode has a "system" value too. The scoped types keep the two apart in code, although their
// texts are equal.
enum class ThemeMode { system, light, dark };

template <>
struct EnumNames<ReceiveConfirmPolicy>
{
    // Same order as the enumerators: index 1 is autoSaveWithinLimit.
    static constexpr std::array<std::string_view, 3> names{"autoSaveAll", "autoSaveWithinLimit",
                                                           "alwaysConfirm"};
};

template <>
struct EnumNames<ColorMode>
{
    static constexpr std::array<std::string_view, 4> names{"system", "trelvo", "oled", "yaru"};
};

template <>
struct EnumNames<SendMode>
{
    static constexpr std::array<std::string_view, 3> names{"single", "multiple", "link"};
};

template <>
struct EnumNames<ThemeMode>
{
    static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};

} // namespace varnesk
