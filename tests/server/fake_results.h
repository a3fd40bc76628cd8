/*
 * Builds query results in memory for tests: FakeResults walks a list of FakeRow objects, and each
 * FakeRow walks its FakeField columns. Each field reports a name, a type code, a value pointer and
 * a size. Handing out a row through FakeResults::Current rewinds it, so every read starts at the
 * first column. An optional counter is incremented when a FakeResults is destroyed, letting a test
 * check that its owner deleted it.
 */
#pragma once

// Result rows for the server's query code, made in the test: columns as the configuration hands them out.

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/plugin_api/date_time_records.h"
#include "server/plugin_api/results_iterator.h"

namespace servertest {

class FakeField : public IField {
public:
    FakeField(std::string name, int type) : name_(std::move(name)), type_(type) {}
    static FakeField Text(std::string name, std::string text)
    {
        // Text fields keep the string itself; Value then points at the std::string object, not at
        // its characters, and Size is the text's length in bytes.
        FakeField field(std::move(name), FieldString);
        field.text_ = std::move(text);
        field.size_ = field.text_.size();
        field.isText_ = true;
        return field;
    }
    template <class V>
    static FakeField Of(std::string name, int type, const V& value, uint64_t size = sizeof(V))
    {
        FakeField field(std::move(name), type);
        field.bytes_.resize(sizeof(V));
        std::memcpy(field.bytes_.data(), &value, sizeof(V));
        field.size_ = size;
        return field;
    }
    // Size 0; the value pointer is left as given.
    static FakeField Empty(std::string name, int type) { return FakeField(std::move(name), type); }

    const char* Name() override { return name_.c_str(); }
    const void* Value() override
    {
        if (isText_)
            return &text_;
        return bytes_.empty() ? nullptr : bytes_.data();
    }
    uint64_t Size() override { return size_; }
    int Type() override { return type_; }
    // Only fields made by Text hold text; fields from Of or Empty give an empty string.
    std::string ToString() override { return text_; }

private:
    std::string name_;
    int type_;
    std::string text_;
    bool isText_ = false;
    std::vector<unsigned char> bytes_;
    uint64_t size_ = 0;
};

class FakeRow : public IFindResult {
public:
    FakeRow(std::vector<FakeField> fields) : fields_(std::move(fields)) {}
    bool IsEnd() override { return position_ >= fields_.size(); }
    void MoveNext() override { ++position_; }
    IField* Current() override
    {
        // throwAt_ is a column index: reading Current while positioned there throws, so a row can
        // fail partway through its columns.
        if (throwAt_ >= 0 && position_ == static_cast<size_t>(throwAt_))
            throw std::runtime_error("row failed");
        return IsEnd() ? nullptr : &fields_[position_];
    }
    int Count() override { return static_cast<int>(fields_.size()); }
    void Rewind() { position_ = 0; }
    int throwAt_ = -1;  // the column that throws

private:
    std::vector<FakeField> fields_;
    size_t position_ = 0;
};

class FakeResults : public IResultsIterator {
public:
    explicit FakeResults(std::vector<FakeRow> rows, int* deleted = nullptr) : rows_(std::move(rows)), deleted_(deleted)
    {
    }
    ~FakeResults() override
    {
        if (deleted_)
            ++*deleted_;
    }
    bool IsEnd() override { return position_ >= rows_.size(); }
    // Returns true once the move has passed the last row, that is, when no row is left to read.
    bool MoveNext() override
    {
        ++position_;
        return IsEnd();
    }
    IFindResult* Current() override
    {
        if (IsEnd())
            return nullptr;
        // Rewinding on each access lets the same row be read more than once, always from its first
        // column.
        rows_[position_].Rewind();
        return &rows_[position_];
    }
    bool HasUnappliedKeys() override { return false; }

private:
    std::vector<FakeRow> rows_;
    size_t position_ = 0;
    int* deleted_;
};

}  // namespace servertest
