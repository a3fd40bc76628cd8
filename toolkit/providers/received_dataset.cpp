/*
 * Follows a DICOM dataset as its bytes arrive in chunks of any size. It checks that the dataset is
 * complete and well nested, and keeps the top-level SOP Class, SOP Instance, Study and Series
 * Instance UIDs. Walk splits the bytes into element headers and values, and each header goes
 * through OnHeader to OnDatasetHeader or OnItemHeader. Those push frames for sequences, items and
 * fragments onto stack_, while Fits, StartValue and CloseFinished keep the frames' ends in step
 * with position_. Deflated data is inflated first and walked as inflated bytes; the first Break
 * stops all further walking.
 */
#include "toolkit/providers/received_dataset.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

// The end of a frame with undefined length; it never equals a position, so CloseFinished never
// pops such a frame.
const uint64_t kOpen = UINT64_MAX;
const uint32_t kUndefinedLength = 0xFFFFFFFF;
const uint16_t kItemGroup = 0xFFFE;
const uint16_t kItem = 0xE000;
const uint16_t kItemEnd = 0xE00D;
const uint16_t kSequenceEnd = 0xE0DD;
// A UID is at most 64 characters: anything longer is kept only far enough to be refused.
const size_t kCaptureLimit = 80;

// Every transfer syntax other than implicit VR little endian is read as explicit VR, and only
// explicit big endian is read as big endian.
const char* const kImplicitLittleEndian = "1.2.840.10008.1.2";
const char* const kExplicitBigEndian = "1.2.840.10008.1.2.2";
const char* const kDeflatedLittleEndian = "1.2.840.10008.1.2.1.99";

bool Is(const uint8_t* vr, const char* name)
{
    // Compares only the two VR bytes.
    return vr[0] == name[0] && vr[1] == name[1];
}

// Explicit VRs whose length field takes four bytes after two reserved ones: all but the classic short
// ones, so that a VR newer than this list is read as such VRs are defined to be written.
bool HasLongLength(const uint8_t* vr)
{
    // Example: "UN", "SQ" and "OB" are not in this list, so they take the 12-byte header with a
    // 32-bit length.
    static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
                                         "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    for (const char* name : kShort)
        if (Is(vr, name))
            return false;
    return true;
}

}  // namespace

// Deflated datasets are followed through their inflated bytes.
class ReceivedDataset::Inflater {
public:
    Inflater() : ended_(false), failed_(false), buffer_(64 * 1024)
    {
        std::memset(&stream_, 0, sizeof stream_);
        // Negative window bits select raw deflate with no zlib header; a failed init makes every
        // Inflate return false.
        failed_ = inflateInit2(&stream_, -MAX_WBITS) != Z_OK;
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    // The deflated stream itself ended: anything short of that was cut.
    bool Ended() const { return ended_; }
    Inflater& operator=(const Inflater&) = delete;

    template <class Sink>
    bool Inflate(const void* bytes, size_t count, Sink sink)
    {
        if (failed_)
            return false;
        // Bytes after the end of the stream are ignored.
        if (ended_)
            return true;  // an odd length's padding after the end
        stream_.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        stream_.avail_in = static_cast<uInt>(count);
        do {
            stream_.next_out = buffer_.data();
            stream_.avail_out = static_cast<uInt>(buffer_.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            // Each round hands whatever was produced to the sink, even zero bytes, before the
            // result is judged.
            sink(buffer_.data(), buffer_.size() - stream_.avail_out);
            if (result == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            // Z_BUF_ERROR only means no progress was possible this round, so it is not treated as
            // a failure.
            if (result != Z_OK && result != Z_BUF_ERROR) {
                failed_ = true;
                return false;
            }
        } while (stream_.avail_in > 0 || stream_.avail_out == 0);
        return true;
    }

private:
    z_stream stream_;
    bool ended_;
    bool failed_;
    std::vector<Bytef> buffer_;
};

ReceivedDataset::ReceivedDataset(const std::string& transferSyntaxUID)
    : position_(0),
      headerBytes_(0),
      valueLeft_(0),
      capture_(nullptr),
      problem_(nullptr),
      hasSopClass_(false),
      hasSopInstance_(false),
      hasStudy_(false),
      hasSeries_(false),
      repeatedUID_(false)
{
    const bool explicitVR = transferSyntaxUID != kImplicitLittleEndian;
    const bool bigEndian = transferSyntaxUID == kExplicitBigEndian;
    // The root frame stays at the bottom of stack_ for good: it has no end and sets the byte order
    // for the top level.
    stack_.push_back(Frame{Frame::kDataset, kOpen, explicitVR, bigEndian});
    if (transferSyntaxUID == kDeflatedLittleEndian)
        inflater_.reset(new Inflater);
}

ReceivedDataset::~ReceivedDataset() {}

void ReceivedDataset::Feed(const void* bytes, size_t count)
{
    // After the first problem every further chunk is dropped.
    if (problem_ || count == 0)
        return;
    if (!inflater_) {
        Walk(static_cast<const uint8_t*>(bytes), count);
        return;
    }
    if (!inflater_->Inflate(bytes, count, [this](const uint8_t* out, size_t n) { Walk(out, n); }))
        Break("deflated data that cannot be inflated");
}

bool ReceivedDataset::Whole() const
{
    // Whole needs no header half read, no value bytes still owed and every nested frame closed.
    // For deflated data it also needs the stream's own end.
    return !problem_ && headerBytes_ == 0 && valueLeft_ == 0 && stack_.size() == 1 &&
           (!inflater_ || inflater_->Ended());
}

std::string ReceivedDataset::Problem() const
{
    if (problem_)
        return problem_;
    if (Whole())
        return std::string();
    // position_ counts walked bytes, which for deflated data are inflated bytes.
    return "the data ends inside an element after " + std::to_string(position_) + " bytes";
}

void ReceivedDataset::Walk(const uint8_t* bytes, size_t count)
{
    while (count > 0 && !problem_) {
        if (valueLeft_ > 0) {
            // Value bytes are skipped or, for a captured UID, copied up to kCaptureLimit. Example:
            // a 100-byte value keeps its first 80 bytes, enough to be refused as too long.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(valueLeft_, count));
            if (capture_ && capture_->size() < kCaptureLimit)
                capture_->append(reinterpret_cast<const char*>(bytes),
                                 std::min(take, kCaptureLimit - capture_->size()));
            bytes += take;
            count -= take;
            position_ += take;
            valueLeft_ -= take;
            if (valueLeft_ == 0) {
                capture_ = nullptr;
                CloseFinished();
            }
            continue;
        }
        // The header is gathered across chunks, and its size can grow from 8 to 12 once the VR is
        // in.
        const size_t take = std::min(HeaderSize() - headerBytes_, count);
        std::memcpy(header_ + headerBytes_, bytes, take);
        headerBytes_ += take;
        bytes += take;
        count -= take;
        position_ += take;
        if (headerBytes_ == HeaderSize()) {
            headerBytes_ = 0;
            OnHeader();
        }
    }
}

size_t ReceivedDataset::HeaderSize() const
{
    const Frame& frame = stack_.back();
    // A header counts as 8 bytes until those 8 are in. After that, a non-item tag with a
    // long-length VR in an explicit VR dataset needs 12. Example: the tag, "OB" and two reserved
    // bytes fill the first 8, so four length bytes follow.
    if (frame.kind == Frame::kDataset && frame.explicitVR && headerBytes_ >= 8 && Read16(0) != kItemGroup &&
        HasLongLength(header_ + 4))
        return 12;
    return 8;
}

void ReceivedDataset::OnHeader()
{
    // Fits(0) checks that the header itself did not run past the end of an enclosing item or
    // sequence.
    if (!Fits(0))
        return;
    const uint16_t group = Read16(0);
    const uint16_t element = Read16(2);
    if (stack_.back().kind == Frame::kDataset)
        OnDatasetHeader(group, element);
    else
        OnItemHeader(group, element);
}

void ReceivedDataset::OnDatasetHeader(uint16_t group, uint16_t element)
{
    const Frame frame = stack_.back();
    if (group == kItemGroup) {
        // An item delimiter may only close a nested item of undefined length, and only with a zero
        // length.
        if (element == kItemEnd && frame.end == kOpen && stack_.size() > 1 && Read32(4) == 0) {
            stack_.pop_back();
            CloseFinished();
        } else {
            Break("an item or sequence delimiter out of place");
        }
        return;
    }
    const uint8_t* vr = header_ + 4;
    uint32_t length;
    // Implicit VR always has a 32-bit length at offset 4; explicit long VRs have 32 bits at offset
    // 8, and short ones 16 bits at offset 6.
    if (!frame.explicitVR)
        length = Read32(4);
    else if (HasLongLength(vr))
        length = Read32(8);
    else
        length = Read16(6);

    const bool pixelData = group == 0x7FE0 && element == 0x0010;
    if (length == kUndefinedLength) {
        // In implicit VR the VR is unknown, so pixel data is taken as fragments and any other
        // undefined length as a sequence of items.
        if (!frame.explicitVR)
            Push(pixelData ? Frame::kFragments : Frame::kItems, kOpen, false, false);
        else if (Is(vr, "SQ"))
            Push(Frame::kItems, kOpen, true, frame.bigEndian);
        else if (Is(vr, "UN"))
            Push(Frame::kItems, kOpen, false, false);  // its items are in implicit VR little endian
        else if (Is(vr, "OB") || Is(vr, "OW"))
            Push(Frame::kFragments, kOpen, true, frame.bigEndian);
        else
            Break("an undefined length on a plain value");
        return;
    }
    if (!Fits(length))
        return;
    // An explicit VR sequence with a defined length gets a frame ending at that length. An empty
    // one, and any defined-length element in implicit VR, is skipped as a plain value.
    if (frame.explicitVR && Is(vr, "SQ") && length > 0) {
        Push(Frame::kItems, length, true, frame.bigEndian);
        return;
    }
    std::string* capture = nullptr;
    bool* seen = nullptr;
    // Only elements of the root dataset, at stack depth one, are captured.
    if (stack_.size() == 1 && group == 0x0008 && element == 0x0016) {
        seen = &hasSopClass_;
        capture = &sopClass_;
    } else if (stack_.size() == 1 && group == 0x0008 && element == 0x0018) {
        seen = &hasSopInstance_;
        capture = &sopInstance_;
    } else if (stack_.size() == 1 && group == 0x0020 && element == 0x000D) {
        seen = &hasStudy_;
        capture = &study_;
    } else if (stack_.size() == 1 && group == 0x0020 && element == 0x000E) {
        seen = &hasSeries_;
        capture = &series_;
    }
    if (capture) {
        // A second occurrence of any of the four UIDs sets repeatedUID_, and the later value
        // replaces the earlier one.
        repeatedUID_ = repeatedUID_ || *seen;
        *seen = true;
        capture->clear();
    }
    StartValue(length, capture);
}

void ReceivedDataset::OnItemHeader(uint16_t group, uint16_t element)
{
    const Frame frame = stack_.back();
    // Items and delimiters always carry a 32-bit length at offset 4.
    const uint32_t length = Read32(4);
    if (group == kItemGroup && element == kItem) {
        if (length == kUndefinedLength) {
            if (frame.kind == Frame::kFragments)
                Break("a fragment of undefined length");
            else
                Push(Frame::kDataset, kOpen, frame.explicitVR, frame.bigEndian);
            return;
        }
        if (!Fits(length))
            return;
        // A non-empty item of a sequence is walked as a nested dataset; a fragment or an empty
        // item is skipped as a value.
        if (frame.kind == Frame::kItems && length > 0)
            Push(Frame::kDataset, length, frame.explicitVR, frame.bigEndian);
        else
            StartValue(length, nullptr);
        return;
    }
    if (group == kItemGroup && element == kSequenceEnd && frame.end == kOpen && length == 0) {
        stack_.pop_back();
        CloseFinished();
        return;
    }
    Break("something other than an item inside a sequence");
}

bool ReceivedDataset::Fits(uint64_t length)
{
    // Only the innermost frame with a defined end is checked. Example: with an item ending at 100
    // and position 92 after a header, a length of 10 reaches 102 and breaks.
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) {
        if (frame->end == kOpen)
            continue;
        if (position_ + length > frame->end) {
            Break("an element runs past the end of its item or sequence");
            return false;
        }
        return true;  // the enclosing ones were checked when this one began
    }
    return true;
}

void ReceivedDataset::Push(Frame::Kind kind, uint64_t length, bool explicitVR, bool bigEndian)
{
    // The end is absolute: the position just past the header plus the length.
    stack_.push_back(Frame{kind, length == kOpen ? kOpen : position_ + length, explicitVR, bigEndian});
}

void ReceivedDataset::StartValue(uint32_t length, std::string* capture)
{
    valueLeft_ = length;
    capture_ = capture;
    // An empty value has no bytes for Walk to count down, so frames ending here are closed at
    // once.
    if (length == 0) {
        capture_ = nullptr;
        CloseFinished();
    }
}

void ReceivedDataset::CloseFinished()
{
    // Several frames can end at the same byte, such as a sequence whose last item ends there, so
    // all of them are popped; the root never is.
    while (stack_.size() > 1 && stack_.back().end == position_)
        stack_.pop_back();
}

void ReceivedDataset::Break(const char* why)
{
    // Only the first problem is kept.
    if (!problem_)
        problem_ = why;
}

uint16_t ReceivedDataset::Read16(size_t offset) const
{
    const uint8_t* p = header_ + offset;
    // Byte order follows the innermost frame, so a UN sequence's items are read little endian even
    // inside big endian data.
    return stack_.back().bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t ReceivedDataset::Read32(size_t offset) const
{
    const uint8_t* p = header_ + offset;
    if (stack_.back().bigEndian)
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[0];
}
