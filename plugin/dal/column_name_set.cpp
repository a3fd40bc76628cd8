/*
 * Orders column names without regard to letter case, so ColumnNameSet treats "StudyUID" and
 * "studyuid" as one name.
 */
#include "plugin/dal/dal.h"

#include <cctype>

bool ColumnNameLess::operator()(const std::string& a, const std::string& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    // When one name is a case-blind prefix of the other, the shorter sorts first: "id" before
    // "ID_2".
    return a.size() < b.size();
}
