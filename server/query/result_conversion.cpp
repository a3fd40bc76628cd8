/*
 * Writes one database result column into a DICOM response element, choosing first by the
 * attribute's representation and then by the column's type code. Column values are copied bytewise
 * into the expected struct or number and refused when the column is smaller. Dates and times are
 * checked and formatted as DICOM text, numbers go through the element's typed put calls, and text
 * attributes take any readable value as text. Elements are built from the tag and inserted by
 * handing over ownership, so a refused insert frees the element. Most failures just leave the
 * element out.
 */
#include "server/query/result_conversion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "toolkit/values/date_reader.h"
#include "server/plugin_api/date_time_records.h"
#include "server/query/text_vr.h"

namespace {

enum class Replace { Yes, No };

// For group 0x0010 and element 0x0010 this gives "(0010,0010)": 11 characters plus the NUL fit the
// 16-byte buffer.
std::string TagText(const DcmTagKey& key)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04x,%04x)", key.getGroup(), key.getElement());
    return text;
}

// The column's value as a T, or false when its size cannot hold one.
template <class V>
bool Read(IField& column, V& value)
{
    const void* data = column.Value();
    // A null value, or one shorter than V, is refused rather than read past its end. A longer
    // value is read from its first sizeof(V) bytes.
    if (!data || column.Size() < sizeof(V))
        return false;
    // Values come from another module: no alignment is promised.
    std::memcpy(&value, data, sizeof(V));
    return true;
}

const std::string* Text(IField& column)
{
    // Only a FieldString column is read as a std::string. Any other type code gives null, so
    // callers skip the column.
    return column.Type() == FieldString ? static_cast<const std::string*>(column.Value()) : nullptr;
}

std::unique_ptr<DcmElement> NewElement(const DcmTag& tag)
{
    DcmElement* element = nullptr;
    // The element's class comes from the tag's representation. A tag the library can't build an
    // element for gives null.
    if (DcmItem::newDicomElementWithVR(element, tag).bad())
        return nullptr;
    return std::unique_ptr<DcmElement>(element);
}

void Insert(DcmItem& response, std::unique_ptr<DcmElement> element, Replace replace)
{
    // Ownership passes to the response only when the insert succeeds; otherwise the unique_ptr
    // frees the element. With Replace::No, an element already holding the tag makes the insert
    // fail, so the old element stays.
    if (element && response.insert(element.get(), replace == Replace::Yes).good())
        element.release();
}

// The text put the way the library takes text for the representation; nothing when it refuses it.
void PutText(DcmItem& response, const DcmTag& tag, const std::string& text)
{
    std::unique_ptr<DcmElement> element = NewElement(tag);
    // A value the representation rejects leaves out the new element and keeps any older one.
    if (element && element->putString(text.c_str(), static_cast<Uint32>(text.size())).good())
        Insert(response, std::move(element), Replace::Yes);
}

// Date and time values: an invalid one gives an element without a value; an element already there stays.
void PutDateTimeText(DcmItem& response, const DcmTag& tag, const std::string& text)
{
    std::unique_ptr<DcmElement> element = NewElement(tag);
    if (!element)
        return;
    // An empty text skips putString, so an invalid date or time (empty text from DateText or
    // TimeText) still inserts an element with no value. A non-empty text that the library refuses
    // inserts nothing.
    if (!text.empty() && element->putString(text.c_str()).bad())
        return;
    Insert(response, std::move(element), Replace::No);
}

template <class V>
void PutNumber(DcmItem& response, const DcmTag& tag, V value, OFCondition (DcmElement::*put)(V, unsigned long))
{
    std::unique_ptr<DcmElement> element = NewElement(tag);
    // Calls the given typed put member, such as &DcmElement::putUint16, at position 0, which is
    // the first value.
    if (element && (element.get()->*put)(value, 0).good())
        Insert(response, std::move(element), Replace::Yes);
}

std::string DateText(int year, int month, int day)
{
    // Invalid calendar values give empty text. A valid date gives four year digits, then two each
    // for month and day, so month 3 and day 7 end in "0307".
    if (!IsValidDate(year, month, day))
        return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

std::string TimeText(int hour, int minute, int second)
{
    // Hour 9, minute 5 and second 0 give "090500".
    if (!IsValidTime(hour, minute, second))
        return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", hour, minute, second);
    return text;
}

std::string DateTimeText(const DBTIMESTAMP& stamp)
{
    const std::string date = DateText(stamp.year, stamp.month, stamp.day);
    const std::string time = TimeText(stamp.hour, stamp.minute, stamp.second);
    // If either half is invalid there is no text at all rather than half a date-time. Otherwise
    // the result is 14 digits, the date followed by the time.
    return date.empty() || time.empty() ? std::string() : date + time;
}

template <class Number>
bool NumberText(IField& column, std::string& text)
{
    Number value;
    if (!Read(column, value))
        return false;
    text = std::to_string(value);
    return true;
}

// The value of any type code as text; false for a value that is not read (raw bytes, sub-queries).
bool ValueText(IField& column, std::string& text)
{
    // Only the FieldDouble case uses this buffer.
    char buffer[32];
    switch (column.Type()) {
    case FieldString: {
        const std::string* value = Text(column);
        if (!value)
            return false;
        text = *value;
        return true;
    }
    case FieldDate: {
        DBDATE date;
        if (!Read(column, date))
            return false;
        // An invalid date still returns true with empty text, so the text attribute is added with
        // an empty value.
        text = DateText(date.year, date.month, date.day);
        return true;
    }
    case FieldTime: {
        DBTIME time;
        if (!Read(column, time))
            return false;
        text = TimeText(time.hour, time.minute, time.second);
        return true;
    }
    case FieldTimestamp: {
        DBTIMESTAMP stamp;
        if (!Read(column, stamp))
            return false;
        text = DateTimeText(stamp);
        return true;
    }
    case FieldLong:
        return NumberText<int32_t>(column, text);
    case FieldUnsignedLong:
        return NumberText<uint32_t>(column, text);
    case FieldShort:
        return NumberText<int16_t>(column, text);
    case FieldUnsignedShort:
        return NumberText<uint16_t>(column, text);
    case FieldDouble: {
        double value;
        if (!Read(column, value))
            return false;
        // %.15g keeps up to 15 significant digits: 0.1 becomes "0.1" and 1e20 becomes "1e+20".
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        text = buffer;
        return true;
    }
    // Raw bytes, sub-queries and unknown type codes give false, and the caller then adds nothing.
    default:
        return false;
    }
}

void AddDate(DcmItem& response, const DcmTag& tag, IField& column)
{
    switch (column.Type()) {
    case FieldDate: {
        DBDATE date;
        if (Read(column, date))
            PutDateTimeText(response, tag, DateText(date.year, date.month, date.day));
        return;
    }
    case FieldTimestamp: {
        DBTIMESTAMP stamp;
        if (Read(column, stamp))
            PutDateTimeText(response, tag, DateText(stamp.year, stamp.month, stamp.day));
        return;
    }
    case FieldString: {
        const std::string* text = Text(column);
        if (!text)
            return;
        CalendarDate date;
        // A valid date is rewritten in the form DateText gives. An invalid one gives an element
        // with no value. Text that is not a single date passes through untouched.
        switch (ReadDate(*text, date)) {
        case DateText::Valid:
            PutDateTimeText(response, tag, DateText(date.year, date.month, date.day));
            return;
        case DateText::Invalid:
            PutDateTimeText(response, tag, std::string());
            return;
        case DateText::NotADate:
            // a range, say
            PutText(response, tag, *text);
            return;
        }
        // Reached only if ReadDate returns a value outside its three cases.
        return;
    }
    default:
        return;
    }
}

void AddDateTime(DcmItem& response, const DcmTag& tag, IField& column)
{
    switch (column.Type()) {
    case FieldDate: {
        DBDATE date;
        if (Read(column, date)) {
            const std::string text = DateText(date.year, date.month, date.day);
            // A date alone becomes the start of that day, the date digits followed by "000000". An
            // invalid date stays empty rather than becoming a bare time.
            PutDateTimeText(response, tag, text.empty() ? text : text + "000000");
        }
        return;
    }
    case FieldTime:
        // A time alone is no date-time.
        PutDateTimeText(response, tag, std::string());
        return;
    case FieldTimestamp: {
        DBTIMESTAMP stamp;
        if (Read(column, stamp))
            PutDateTimeText(response, tag, DateTimeText(stamp));
        return;
    }
    case FieldString:
        // String columns go through PutText without checks, so they replace an existing element,
        // unlike the date and time values above.
        if (const std::string* text = Text(column))
            PutText(response, tag, *text);
        return;
    default:
        return;
    }
}

void AddTime(DcmItem& response, const DcmTag& tag, IField& column)
{
    switch (column.Type()) {
    case FieldTime: {
        DBTIME time;
        if (Read(column, time))
            PutDateTimeText(response, tag, TimeText(time.hour, time.minute, time.second));
        return;
    }
    case FieldTimestamp: {
        DBTIMESTAMP stamp;
        if (Read(column, stamp))
            PutDateTimeText(response, tag, TimeText(stamp.hour, stamp.minute, stamp.second));
        return;
    }
    case FieldString:
        if (const std::string* text = Text(column))
            PutText(response, tag, *text);
        return;
    default:
        return;
    }
}

// FL, FD, SL, SS, UL: text, or the number of the matching type code.
template <class V, class Stored>
void AddNumber(DcmItem& response, const DcmTag& tag, IField& column, int numberType,
               OFCondition (DcmElement::*put)(Stored, unsigned long))
{
    if (column.Type() == FieldString) {
        // The element parses the text itself, and a refused string leaves nothing.
        if (const std::string* text = Text(column))
            PutText(response, tag, *text);
        return;
    }
    V value;
    // A number is taken only from the one matching type code. FL and FD both accept only
    // FieldDouble, read as a double, and the cast narrows it to Float32 for FL. Any other type
    // code adds nothing.
    if (column.Type() == numberType && Read(column, value))
        PutNumber<Stored>(response, tag, static_cast<Stored>(value), put);
}

void AddUnsignedShort(DcmItem& response, const DcmTag& tag, IField& column)
{
    switch (column.Type()) {
    case FieldString:
        if (const std::string* text = Text(column)) {
            // the decimal number at the start, taken to 16 bits
            const Uint16 value = static_cast<Uint16>(std::strtoll(text->c_str(), nullptr, 10));
            PutNumber<Uint16>(response, tag, value, &DcmElement::putUint16);
        }
        return;
    case FieldLong: {
        int32_t value;
        if (Read(column, value))
            PutNumber<Uint16>(response, tag, static_cast<Uint16>(value & 0xFFFF), &DcmElement::putUint16);
        return;
    }
    case FieldUnsignedShort: {
        uint16_t value;
        if (Read(column, value))
            PutNumber<Uint16>(response, tag, value, &DcmElement::putUint16);
        return;
    }
    default:
        // Any other type code still yields the attribute, with no value, unlike the other numeric
        // representations.
        AddEmptyElement(response, tag);
        return;
    }
}

}  // namespace

void AddEmptyElement(DcmItem& response, const DcmTag& tag)
{
    std::unique_ptr<DcmElement> element = NewElement(tag);
    // OFTrue lets the empty element replace one already in the response. On failure the unique_ptr
    // frees the new element, and the tag is reported on stderr.
    if (!element || response.insert(element.get(), OFTrue).bad()) {
        std::fprintf(stderr, "Empty query attribute could not be added to result: %s\n", TagText(tag).c_str());
        return;
    }
    // Released only after a successful insert, once the response owns the element.
    element.release();
}

void AddConvertedElement(DcmItem& response, const DcmTag& tag, IField& column)
{
    // The choice follows the tag's representation; each helper then decides by the column's type
    // code.
    switch (tag.getEVR()) {
    case EVR_DA:
        AddDate(response, tag, column);
        return;
    case EVR_DT:
        AddDateTime(response, tag, column);
        return;
    case EVR_TM:
        AddTime(response, tag, column);
        return;
    case EVR_FL:
        AddNumber<double, Float32>(response, tag, column, FieldDouble, &DcmElement::putFloat32);
        return;
    case EVR_FD:
        AddNumber<double, Float64>(response, tag, column, FieldDouble, &DcmElement::putFloat64);
        return;
    case EVR_SL:
        AddNumber<int32_t, Sint32>(response, tag, column, FieldLong, &DcmElement::putSint32);
        return;
    case EVR_SS:
        AddNumber<int16_t, Sint16>(response, tag, column, FieldShort, &DcmElement::putSint16);
        return;
    case EVR_UL:
        AddNumber<uint32_t, Uint32>(response, tag, column, FieldUnsignedLong, &DcmElement::putUint32);
        return;
    case EVR_US:
        AddUnsignedShort(response, tag, column);
        return;
    default:
        // Other text representations take any readable value as text, so a FieldLong of 42 becomes
        // "42". Values that ValueText can't read are left out without a message.
        if (IsTextVR(tag.getEVR())) {
            std::string text;
            if (ValueText(column, text))
                PutText(response, tag, text);
            return;
        }
        // Any representation that is neither handled above nor a text one is reported and left
        // out.
        std::fprintf(stderr, "Query attribute could not be added to result: %s. Type is not supported.\n",
                     TagText(tag).c_str());
        return;
    }
}
