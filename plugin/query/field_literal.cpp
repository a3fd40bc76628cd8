/*
 * Appends one query key as a bound value, with the formatter's literal as its display text; the
 * type it is bound as comes from the field's type.
 */
#include "plugin/query/field_literal.h"

#include <algorithm>
#include <string>

#include "plugin/dal/sql_statement.h"
#include "plugin/query/key_text.h"
#include "plugin/query/value_fromatter.h"
#include "server/plugin_api/field.h"

bool AppendFieldLiteral(SqlStatement& sql, IValueFromatter& formatter, IField* field)
{
    std::string literal = formatter.FormatField(field);
    // An empty literal marks a key with nothing to bind, and nothing is appended.
    if (literal.empty())
        return false;
    // Value() points at the field's native type, so each cast below has to match the case of
    // Type() it sits under.
    const void* value = field->Value();
    SqlValue bound;
    switch (field->Type()) {
    case FieldLong:
        bound = SqlValue::OfInteger(*static_cast<const int32_t*>(value));
        break;
    case FieldUnsignedLong:
        bound = SqlValue::OfInteger(*static_cast<const uint32_t*>(value));
        break;
    case FieldShort:
        bound = SqlValue::OfInteger(*static_cast<const int16_t*>(value));
        break;
    case FieldUnsignedShort:
        bound = SqlValue::OfInteger(*static_cast<const uint16_t*>(value));
        break;
    case FieldDouble:
        bound = SqlValue::OfReal(*static_cast<const double*>(value));
        break;
    default: {
        // Strings, dates, times and any other type are bound as key text with "*" turned into "%":
        // "SMI*" is bound as "SMI%".
        std::string text = KeyText(field);
        std::replace(text.begin(), text.end(), '*', '%');
        bound = SqlValue::OfText(std::move(text));
        break;
    }
    }
    sql.Value(std::move(bound), std::move(literal));
    return true;
}
