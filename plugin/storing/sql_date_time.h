#pragma once

#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/ofstd/ofdate.h>
#include <dcmtk/ofstd/oftime.h>

// Dates and times of stored data sets in the database's form. The result is the value a statement
// binds; empty means NULL. The literal a log line shows is the value between single quotes.

// Both: "YYYY-MM-DD hh:mm:ss.ffffff"; date only: "YYYY-MM-DD"; time only: "hh:mm:ss.ffffff"; neither: empty.
std::string FormatSqlDateTime(const OFDate* date, const OFTime* time);
// The date of a top-level element; absent, empty or not a date (older dotted form accepted): empty.
std::string DateElementToSql(const DcmTagKey& tag, DcmItem& dataset);
// The date of one element with the time of another. Without a readable date: empty, whatever the time
// holds; a time that does not read is left out.
std::string DateTimeElementsToSql(const DcmTagKey& dateTag, const DcmTagKey& timeTag, DcmItem& dataset);
