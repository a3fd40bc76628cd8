/*
 * Splits a backslash-separated list into its values, trimming each one.
 */
#include "toolkit/values/value_list.h"

#include "toolkit/values/blanks.h"

std::vector<std::string> ListValues(const std::string& list, EmptyValues empty)
{
    std::vector<std::string> values;
    size_t start = 0;
    for (;;) {
        const size_t end = list.find('\\', start);
        std::string value =
            WithoutBlanksAround(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // With Kept, "\ISO 2022 IR 87" yields an empty first value, and an empty list still yields
        // one value.
        if (!value.empty() || empty == EmptyValues::Kept)
            values.push_back(std::move(value));
        if (end == std::string::npos)
            return values;
        start = end + 1;
    }
}
