/*
 * Turns a GDK key value and modifier state into a KeyPress. key_press_of drops bare modifier keys,
 * then key_name tries the function keys, then the fixed table, then the character the lower-cased
 * key types. The modifier flags are read straight from the state mask.
 */
#include "gtk/key_press.hpp"

#include <array>
#include <string>
#include <utility>

namespace host::gtk {
namespace {

// Keypad and ISO variants share the main key's name, so callers see one name whichever key was
// used.
constexpr std::array<std::pair<guint, const char*>, 26> NAMED_KEYS{{
    {GDK_KEY_Left, "ArrowLeft"},
    {GDK_KEY_KP_Left, "ArrowLeft"},
    {GDK_KEY_Right, "ArrowRight"},
    {GDK_KEY_KP_Right, "ArrowRight"},
    {GDK_KEY_Up, "ArrowUp"},
    {GDK_KEY_KP_Up, "ArrowUp"},
    {GDK_KEY_Down, "ArrowDown"},
    {GDK_KEY_KP_Down, "ArrowDown"},
    {GDK_KEY_Home, "Home"},
    {GDK_KEY_End, "End"},
    {GDK_KEY_Page_Up, "PageUp"},
    {GDK_KEY_Page_Down, "PageDown"},
    {GDK_KEY_Return, "Enter"},
    {GDK_KEY_KP_Enter, "Enter"},
    {GDK_KEY_Escape, "Escape"},
    {GDK_KEY_Tab, "Tab"},
    {GDK_KEY_ISO_Left_Tab, "Tab"},
    {GDK_KEY_BackSpace, "Backspace"},
    {GDK_KEY_Delete, "Delete"},
    {GDK_KEY_KP_Delete, "Delete"},
    {GDK_KEY_Insert, "Insert"},
    // The browser keys of multimedia keyboards.
    {GDK_KEY_Back, "BrowserBack"},
    {GDK_KEY_Forward, "BrowserForward"},
    {GDK_KEY_Refresh, "BrowserRefresh"},
    {GDK_KEY_Reload, "BrowserRefresh"},
    {GDK_KEY_Stop, "BrowserStop"},
}};

bool is_modifier(guint keyval) {
    // In GDK's key values this range runs from Shift_L to Hyper_R: the left and right Shift,
    // Control, Meta, Alt, Super and Hyper keys, and the locks between them.
    return (keyval >= GDK_KEY_Shift_L && keyval <= GDK_KEY_Hyper_R) ||
           keyval == GDK_KEY_ISO_Level3_Shift || keyval == GDK_KEY_ISO_Level5_Shift ||
           keyval == GDK_KEY_Mode_switch || keyval == GDK_KEY_Num_Lock;
}

std::optional<std::string> key_name(guint keyval) {
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
        // Appended, not prefixed: GCC 12 at -O3 takes "F" + text for an overlapping copy
        // (-Wrestrict), which stopped the release build.
        std::string name(1, 'F');
        // F1 to F24 are consecutive values, so F5, which is F1 + 4, gives "F" + "5".
        name += std::to_string(keyval - GDK_KEY_F1 + 1);
        return name;
    }
    for (const auto& [value, name] : NAMED_KEYS)
        if (value == keyval)
            return name;
    // Letters in lower case: Ctrl+Shift+R and Ctrl+R with Caps Lock on are still "r".
    const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    // Keys that type no character give 0 here and are refused along with control characters and
    // DEL.
    if (c < 0x20 || c == 0x7f || !g_unichar_validate(c))
        return std::nullopt;
    // Eight zeroed bytes hold any UTF-8 sequence; the returned length bounds the string.
    std::array<char, 8> text{};
    const gint length = g_unichar_to_utf8(c, text.data());
    return std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<KeyPress> key_press_of(guint keyval, GdkModifierType state) {
    if (is_modifier(keyval))
        return std::nullopt;
    auto name = key_name(keyval);
    if (!name)
        return std::nullopt;
    // Meta is set by either the Super or the Meta bit.
    return KeyPress{.key = std::move(*name),
                    .ctrl = (state & GDK_CONTROL_MASK) != 0,
                    .alt = (state & GDK_MOD1_MASK) != 0,
                    .shift = (state & GDK_SHIFT_MASK) != 0,
                    .meta = (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0};
}

}  // namespace host::gtk
