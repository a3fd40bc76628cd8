/*
 * Trims the padding off text keys; HasValue relies on that trim, so a text key holding only blanks
 * counts as having no value.
 */
#include "plugin/query/key_text.h"

#include "server/plugin_api/field.h"

bool IsTextKey(int type)
{
    return type == FieldString || type == FieldDate || type == FieldTime || type == FieldTimestamp;
}

std::string KeyText(IField* key)
{
    const void* value = key ? key->Value() : nullptr;
    std::string text = value ? static_cast<const char*>(value) : "";
    // When the text is all blanks, npos + 1 wraps to 0 and the erase empties it.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool HasValue(IField* key)
{
    if (!key || !key->Value())
        return false;
    return !IsTextKey(key->Type()) || !KeyText(key).empty();
}
