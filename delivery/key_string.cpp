#include "key_string.h"

KeyActions readKeyString(std::u16string_view) { return {}; }
KeyString writeKeyString(std::u16string_view plainText) { return KeyString(plainText); }
std::string_view keyName(NamedKey) { return {}; }
