#pragma once

#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcostrma.h"
#include "platform/file_descriptor.h"

class ReceivedDataset;

// The file a C-STORE dataset is received into: our own meta header first, then the dataset's bytes
// as they come off the network, without parsing or copying them. A failed write does not stop the
// transfer (the rest of the dataset must still be read for the association to stay in step); it is
// remembered and reported by Close.
class ReceivedFile : public DcmOutputStream {
public:
    ReceivedFile();
    ~ReceivedFile() override;
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    // Creates the file, or empties an existing one; false when that is not possible. Never writes
    // through a link planted at the name.
    bool Create(const std::string& fileSystemName);
    // Writes into a file just created for this object and still open, instead of opening one by name.
    void Adopt(platform::FileDescriptor created);
    // Preamble, "DICM" and the file meta information group in Explicit VR Little Endian.
    void WriteMetaHeader(const char* sopClassUID, const char* sopInstanceUID, const char* transferSyntaxUID,
                         const char* implementationClassUID, const char* implementationVersionName);
    // Every byte written from now on is also shown to `dataset`, which judges it as it passes.
    void Follow(ReceivedDataset* dataset) { consumer_.Follow(dataset); }
    // Flushes and closes the file; false when anything could not be written.
    bool Close();
    bool Failed() const { return consumer_.Failed(); }
    const std::string& ErrorText() const { return consumer_.ErrorText(); }

private:
    class Consumer : public DcmConsumer {
    public:
        Consumer() : buffered_(0), failed_(false), dataset_(nullptr) {}
        bool Open(const std::string& fileSystemName);
        void Adopt(platform::FileDescriptor created);
        void Follow(ReceivedDataset* dataset) { dataset_ = dataset; }
        bool Close();
        void Fail(const std::string& text);
        bool Failed() const { return failed_; }
        const std::string& ErrorText() const { return error_; }

        // Always good and always taking everything: a failure is kept for Close to report.
        OFBool good() const override { return OFTrue; }
        OFCondition status() const override { return EC_Normal; }
        OFBool isFlushed() const override { return OFTrue; }
        offile_off_t avail() const override;
        offile_off_t write(const void* buf, offile_off_t buflen) override;
        void flush() override {}

    private:
        // Writes bytes to the file, unless it has failed already.
        void Put(const char* bytes, size_t size);
        // Writes out what the buffer holds.
        void Drain();

        platform::FileDescriptor file_;
        // A small object goes to the file in one write, a large one 64 KiB at a time.
        std::unique_ptr<char[]> buffer_;
        size_t buffered_;
        bool failed_;
        std::string error_;
        ReceivedDataset* dataset_;
    };

    Consumer consumer_;
};
