#pragma once

// How a global hot key is stored ("App/capturescreenhotkey", "App/capturemsghotkey" of
// "config.ini"): the modifier flags shifted left by 16, the key code (a Windows virtual key
// code; for letters and digits the character) in the low byte, and bit 0x8000 marking a key
// that was registered with the desktop. 0 means no hot key. The marker takes no part in
// registering or recognising a key.
namespace HotKeyCode {

enum Modifier : unsigned { Alt = 1, Control = 2, Shift = 4, Super = 8 };
constexpr unsigned RegisteredMarker = 0x8000;

constexpr unsigned make(unsigned modifiers, unsigned keyCode)
{
    return (modifiers << 16) | (keyCode & 0xFF);
}
constexpr unsigned modifiers(unsigned code)
{
    return code >> 16;
}
constexpr unsigned keyCode(unsigned code)
{
    return code & 0xFF;
}
constexpr bool isRegistered(unsigned code)
{
    return (code & RegisteredMarker) != 0;
}
// Whether a pressed combination is the stored key; never for "no hot key".
constexpr bool matches(unsigned code, unsigned pressedModifiers, unsigned pressedKey)
{
    return keyCode(code) != 0 && keyCode(code) == pressedKey && modifiers(code) == pressedModifiers;
}

} // namespace HotKeyCode
