/*
 * Turns a result value, given as a type code and an untyped pointer, into text. Each case casts
 * the pointer to the C++ type that FieldKind pairs with that code, so the pointer must point at
 * exactly that type.
 */
#include "plugin/dal/field.h"

#include <sstream>

std::string FieldValueText(int type, const void* value)
{
    std::ostringstream text;
    switch (type) {
    case FieldDate: {
        const DBDATE& date = *static_cast<const DBDATE*>(value);
        // The parts are joined with "-" and ":" as the stream prints them; no padding is added.
        text << date.year << "-" << date.month << "-" << date.day;
        break;
    }
    case FieldTime: {
        const DBTIME& time = *static_cast<const DBTIME*>(value);
        text << time.hour << ":" << time.minute << ":" << time.second;
        break;
    }
    case FieldString:
        // Text comes back as stored, without passing through the stream.
        return *static_cast<const std::string*>(value);
    case FieldLong:
        text << *static_cast<const int32_t*>(value);
        break;
    case FieldUnsignedLong:
        text << *static_cast<const uint32_t*>(value);
        break;
    case FieldDouble:
        text << *static_cast<const double*>(value);
        break;
    case FieldSubQuery:
        // A subquery shows a fixed text, not its contents.
        return kSubQueryText;
    case FieldTimestamp: {
        const DBTIMESTAMP& stamp = *static_cast<const DBTIMESTAMP*>(value);
        text << stamp.year << "-" << stamp.month << "-" << stamp.day << " " << stamp.hour << ":" << stamp.minute << ":"
             << stamp.second;
        break;
    }
    case FieldShort:
        text << *static_cast<const int16_t*>(value);
        break;
    case FieldUnsignedShort:
        text << *static_cast<const uint16_t*>(value);
        break;
    // Codes without a case, FieldRaw included, yield empty text.
    default:
        break;
    }
    return text.str();
}
