/*
 * Renders field values as SQL literals in one reused buffer, `text_`. FormatField chooses the
 * formatter by field type. Dates, times and date-times go through FormatString's quoting, with
 * their padding trimmed by KeyText. Integers are widened to the 32-bit formatters, and anything
 * unvalued or of another type gives an empty text. Every call overwrites `text_`, so a returned
 * pointer lasts only until the next call.
 */
#include "plugin/query/value_fromatter.h"

#include <cstdio>

#include "plugin/query/key_text.h"
#include "server/plugin_api/field.h"

// All three quote like strings, so date and time ranges reach the database as plain quoted text.
const char* ValueFromatter::FormatDate(const char* value) { return FormatString(value); }
const char* ValueFromatter::FormatTime(const char* value) { return FormatString(value); }
const char* ValueFromatter::FormatDateTime(const char* value) { return FormatString(value); }

const char* ValueFromatter::FormatString(const char* value)
{
    text_ = "'";
    // A null value gives ''. For example, O'BR*EN becomes 'O''BR%EN'.
    for (const char* c = value ? value : ""; *c; ++c) {
        if (*c == '\'')
            text_ += "''";
        else
            text_ += *c == '*' ? '%' : *c;
    }
    text_ += '\'';
    return text_.c_str();
}

const char* ValueFromatter::FormatLong(int32_t value)
{
    text_ = std::to_string(value);
    return text_.c_str();
}

const char* ValueFromatter::FormatUnsignedLong(uint32_t value)
{
    text_ = std::to_string(value);
    return text_.c_str();
}

const char* ValueFromatter::FormatDouble(double value)
{
    // Written whole however long: from 10^15 up the text outgrows any fixed buffer.
    const int length = std::snprintf(nullptr, 0, "%.3f", value);
    // The buffer is sized to the exact length, with no fixed cap.
    text_.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::snprintf(&text_[0], text_.size() + 1, "%.3f", value);
    return text_.c_str();
}

const char* ValueFromatter::FormatNone()
{
    text_.clear();
    return text_.c_str();
}

const char* ValueFromatter::FormatField(IField* field)
{
    // This covers a null field, a null value and a text key of blanks only.
    if (!HasValue(field))
        return FormatNone();
    const void* value = field->Value();
    switch (field->Type()) {
    case FieldDate:
        // The temporary from KeyText lives until the whole statement ends, and FormatDate copies
        // it into `text_` before then.
        return FormatDate(KeyText(field).c_str());
    case FieldTime:
        return FormatTime(KeyText(field).c_str());
    case FieldString:
        return FormatString(KeyText(field).c_str());
    case FieldTimestamp:
        return FormatDateTime(KeyText(field).c_str());
    case FieldLong:
        return FormatLong(*static_cast<const int32_t*>(value));
    case FieldUnsignedLong:
        return FormatUnsignedLong(*static_cast<const uint32_t*>(value));
    case FieldDouble:
        return FormatDouble(*static_cast<const double*>(value));
    case FieldShort:
        // Shorts are widened through the 32-bit formatters, so -5 prints as "-5".
        return FormatLong(*static_cast<const int16_t*>(value));
    case FieldUnsignedShort:
        return FormatUnsignedLong(*static_cast<const uint16_t*>(value));
    default:
        return FormatNone();
    }
}
