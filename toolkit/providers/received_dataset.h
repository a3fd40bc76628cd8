#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Follows the bytes of a dataset as they arrive, element header by element header, keeping no value but
// the two UIDs that name the object. Tells whether the dataset is whole (every element, item and sequence
// ends where the bytes end) and what it says it is, without a second pass over the file.
class ReceivedDataset {
public:
    explicit ReceivedDataset(const std::string& transferSyntaxUID);
    ~ReceivedDataset();
    ReceivedDataset(const ReceivedDataset&) = delete;
    ReceivedDataset& operator=(const ReceivedDataset&) = delete;

    void Feed(const void* bytes, size_t count);

    bool Whole() const;
    // Why the dataset is not whole, for the log.
    std::string Problem() const;
    // The top-level SOP Class UID and SOP Instance UID as their bytes were, padding included.
    bool HasSopClassUID() const { return hasSopClass_; }
    bool HasSopInstanceUID() const { return hasSopInstance_; }
    const std::string& RawSopClassUID() const { return sopClass_; }
    const std::string& RawSopInstanceUID() const { return sopInstance_; }
    // The top-level Study and Series Instance UIDs as their bytes were; empty when absent.
    const std::string& RawStudyInstanceUID() const { return study_; }
    const std::string& RawSeriesInstanceUID() const { return series_; }
    // Whether one of the four UIDs above stood more than once at the top level.
    bool RepeatedUID() const { return repeatedUID_; }

private:
    struct Frame {
        enum Kind { kDataset, kItems, kFragments } kind;
        uint64_t end;  // kOpen: ends at its delimiter
        bool explicitVR;
        bool bigEndian;
    };
    class Inflater;

    void Walk(const uint8_t* bytes, size_t count);
    size_t HeaderSize() const;
    void OnHeader();
    void OnDatasetHeader(uint16_t group, uint16_t element);
    void OnItemHeader(uint16_t group, uint16_t element);
    // Whether `length` more bytes end inside every enclosing item and sequence.
    bool Fits(uint64_t length);
    void Push(Frame::Kind kind, uint64_t length, bool explicitVR, bool bigEndian);
    void StartValue(uint32_t length, std::string* capture);
    // Closes the items and sequences whose defined length has been reached.
    void CloseFinished();
    void Break(const char* why);
    uint16_t Read16(size_t offset) const;
    uint32_t Read32(size_t offset) const;

    std::vector<Frame> stack_;
    uint64_t position_;
    uint8_t header_[12];
    size_t headerBytes_;
    uint64_t valueLeft_;
    std::string* capture_;
    const char* problem_;
    bool hasSopClass_;
    bool hasSopInstance_;
    std::string sopClass_;
    std::string sopInstance_;
    bool hasStudy_;
    bool hasSeries_;
    bool repeatedUID_;
    std::string study_;
    std::string series_;
    std::unique_ptr<Inflater> inflater_;
};
