#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/plugin_api/date_time_records.h"
#include "server/plugin_api/results_iterator.h"

// Result rows that tests write into "find-results.txt" beside the plug-in, in sections:
//
//   [STUDY]
//   PatientName:3=Doe^John|StudyDate:1=2024-03-15|NumberOfStudyRelatedInstances:4=12
//
// One row per line, columns "Keyword:type=value" joined by "|". Values by type code: 1 "YYYY-MM-DD",
// 2 "HH:MM:SS", 8 "YYYY-MM-DD HH:MM:SS", 3 and 0 text, 4 5 6 9 10 numbers, 7 the section that answers the
// column's sub-query. "Keyword:type" without "=" has no value (size 0).

class ScriptedField : public IField {
public:
    ScriptedField(const std::string& column);

    const char* Name() override { return name_.c_str(); }
    const void* Value() override;
    uint64_t Size() override;
    int Type() override { return type_; }
    // The text as written; for a sub-query column, its section.
    std::string ToString() override { return text_; }

private:
    std::string name_;
    int type_;
    bool hasValue_;
    std::string text_;
    DBDATE date_{};
    DBTIME time_{};
    DBTIMESTAMP stamp_{};
    int32_t long_ = 0;
    uint32_t unsignedLong_ = 0;
    double double_ = 0;
    int16_t short_ = 0;
    uint16_t unsignedShort_ = 0;
};

class ScriptedRow : public IFindResult {
public:
    explicit ScriptedRow(const std::string& line);
    bool IsEnd() override { return position_ >= fields_.size(); }
    void MoveNext() override { ++position_; }
    IField* Current() override { return IsEnd() ? nullptr : &fields_[position_]; }
    int Count() override { return static_cast<int>(fields_.size()); }
    void Rewind() { position_ = 0; }

private:
    std::vector<ScriptedField> fields_;
    size_t position_ = 0;
};

typedef std::map<std::string, std::vector<std::string> > ResultSections;  // section -> row lines

ResultSections ReadResultSections(const std::string& path);

class ScriptedResults : public IResultsIterator {
public:
    // `delayMs` passes before each step to the next row; the row numbered `throwAtRow` (from 1) throws.
    ScriptedResults(const std::vector<std::string>& lines, int delayMs, int throwAtRow);
    bool IsEnd() override { return position_ >= rows_.size(); }
    bool MoveNext() override;
    IFindResult* Current() override;
    bool HasUnappliedKeys() override { return false; }

private:
    std::vector<ScriptedRow> rows_;
    size_t position_ = 0;
    int delayMs_;
    int throwAtRow_;
};
