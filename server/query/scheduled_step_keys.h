#pragma once

#include <string>
#include <vector>

class DcmItem;
class QueryDefinition;

// The keys of a worklist query's scheduled step that the server holds each answered step to: the
// configuration's step procedure takes the Modality alone, and no date or time. A step matches when it
// agrees with every valued key: the Modality (wild cards "*" and "?"), the station's AE title (exactly
// but for the wild cards; a list of titles matches any of them), the performing physician's name (as
// person names match), the start date and the start time (single values or ranges; a partial time
// names its whole hour or minute), and a start date-time range (a date range with a time range folded
// into one), which a step without a start date never matches.
class ScheduledStepKeys {
public:
    explicit ScheduledStepKeys(QueryDefinition& stepKeys);

    // Whether any of these keys has a value.
    bool Any() const;
    bool Matches(DcmItem& step) const;
    // Whether Matches reads the step's attribute of that keyword: a step is held to the keys whatever
    // the query asks to have returned.
    static bool Compares(const std::string& keyword);

private:
    std::vector<std::string> values_;  // by the position of their key in the table of step keys
};
