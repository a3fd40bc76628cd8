/*
 * Writes a received C-STORE dataset to disk through DCMTK's output-stream path: ReceivedFile
 * writes into its Consumer, which shows each byte to a followed ReceivedDataset, gathers bytes in
 * a 64 KiB buffer and writes them to the descriptor. Create or Adopt must come before any write,
 * because they set the file and allocate the buffer. WriteMetaHeader pushes the meta group down
 * the same path, and Close drains the buffer and closes the file. Errors never stop the stream:
 * the first one's text is kept, later file writes are skipped, and Close reports false.
 */
#include "toolkit/providers/received_file.h"

#include <cstring>
#include <utility>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "platform/file_for_writing.h"
#include "platform/write_all.h"
#include "toolkit/providers/received_dataset.h"

namespace {
// Size of the one write buffer. Writes that fit are gathered in it; once it has been drained, a
// write of this size or more goes straight to the file.
const size_t kBufferBytes = 64 * 1024;
}

// The base stream is given the member consumer_, so every write on this object ends in
// Consumer::write.
ReceivedFile::ReceivedFile() : DcmOutputStream(&consumer_) {}

ReceivedFile::~ReceivedFile()
{
    // Destruction without Close still drains the buffer and closes the file, but any error is then
    // only kept, with nobody left to read it.
    consumer_.Close();
}

bool ReceivedFile::Create(const std::string& fileSystemName)
{
    return consumer_.Open(fileSystemName);
}

void ReceivedFile::WriteMetaHeader(const char* sopClassUID, const char* sopInstanceUID, const char* transferSyntaxUID,
                                   const char* implementationClassUID, const char* implementationVersionName)
{
    static const Uint8 version[2] = {0x00, 0x01};
    DcmMetaInfo meta;
    // The group length starts at zero and is recomputed below once every element is in place; each
    // step runs only while all earlier ones succeeded.
    OFCondition cond = meta.putAndInsertUint32(DCM_FileMetaInformationGroupLength, 0);
    if (cond.good())
        cond = meta.putAndInsertUint8Array(DCM_FileMetaInformationVersion, version, 2);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_MediaStorageSOPClassUID, sopClassUID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_MediaStorageSOPInstanceUID, sopInstanceUID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_TransferSyntaxUID, transferSyntaxUID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_ImplementationClassUID, implementationClassUID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_ImplementationVersionName, implementationVersionName);
    // The group length is recalculated for Explicit VR Little Endian, the encoding the group is
    // written in, and padding is left as it is.
    if (cond.good())
        cond = meta.computeGroupLengthAndPadding(EGL_recalcGL, EPD_noChange, EXS_LittleEndianExplicit,
                                                 EET_ExplicitLength);
    if (cond.good()) {
        // transferInit and transferEnd bracket the write so the elements are written from their
        // first byte.
        meta.transferInit();
        cond = meta.write(*this, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        meta.transferEnd();
    }
    // A failure becomes the consumer's error and is reported by Close like a failed write; nothing
    // is returned from here.
    if (cond.bad())
        consumer_.Fail(std::string("meta header: ") + cond.text());
}

bool ReceivedFile::Close()
{
    return consumer_.Close();
}

void ReceivedFile::Adopt(platform::FileDescriptor created)
{
    consumer_.Adopt(std::move(created));
}

bool ReceivedFile::Consumer::Open(const std::string& fileSystemName)
{
    platform::FileDescriptor opened;
    const int error = platform::OpenFileForWriting(fileSystemName, opened);
    if (error != 0) {
        // The earlier state is wiped first because Fail keeps only the first error, so the open
        // error replaces whatever a previous file left behind.
        failed_ = false;
        error_.clear();
        Fail(std::strerror(error));
        return false;
    }
    // Success goes through Adopt, which clears old errors and makes sure the buffer exists.
    Adopt(std::move(opened));
    return true;
}

void ReceivedFile::Consumer::Adopt(platform::FileDescriptor created)
{
    // Each new file starts with no error and an empty buffer; bytes still buffered from a previous
    // file are dropped, not written.
    failed_ = false;
    error_.clear();
    buffered_ = 0;
    file_ = std::move(created);
    // The buffer is allocated once and reused for later files.
    if (!buffer_)
        buffer_.reset(new char[kBufferBytes]);
}

bool ReceivedFile::Consumer::Close()
{
    if (file_.IsOpen()) {
        // Drained before closing, or the last partial buffer would never reach the file.
        Drain();
        const int error = file_.Close();
        if (error != 0)
            Fail(std::strerror(error));
    }
    return !failed_;
}

void ReceivedFile::Consumer::Fail(const std::string& text)
{
    // Only the first error's text is kept; later failures just keep the flag set.
    if (!failed_)
        error_ = text;
    failed_ = true;
}

offile_off_t ReceivedFile::Consumer::avail() const
{
    // A file takes whatever comes; the value only bounds how much a writer hands over at once.
    return 1024 * 1024;
}

void ReceivedFile::Consumer::Put(const char* bytes, size_t size)
{
    // After any failure nothing more reaches the file, though bytes still pass through write so
    // the dataset is read to its end.
    if (failed_)
        return;
    // A nonzero result is taken as an error number and turned into text by strerror.
    const int error = platform::WriteAll(file_.Get(), bytes, size);
    if (error != 0)
        Fail(std::strerror(error));
}

void ReceivedFile::Consumer::Drain()
{
    if (buffered_ > 0)
        Put(buffer_.get(), buffered_);
    // buffered_ is reset even when Put fails or skips, so the buffer never carries old bytes into
    // a later write.
    buffered_ = 0;
}

offile_off_t ReceivedFile::Consumer::write(const void* buf, offile_off_t buflen)
{
    // Zero or negative lengths are handed back untouched, with nothing fed or written.
    if (buflen <= 0)
        return buflen;
    const size_t size = static_cast<size_t>(buflen);
    // The followed dataset sees every byte first, even after a failure or with no file open, so
    // its judgement covers the whole transfer.
    if (dataset_)
        dataset_->Feed(buf, size);
    // Every path returns buflen, so DCMTK takes all bytes as accepted and keeps reading the
    // network.
    if (failed_)
        return buflen;
    if (!file_.IsOpen()) {
        Fail("file not open");
        return buflen;
    }
    const char* bytes = static_cast<const char*>(buf);
    // Example: with 60 KiB buffered, a 3 KiB write fits and is only copied; a 10 KiB write instead
    // drains the 60 KiB and starts the buffer again with its own 10 KiB.
    if (buffered_ + size <= kBufferBytes) {
        std::memcpy(buffer_.get() + buffered_, bytes, size);
        buffered_ += size;
        return buflen;
    }
    Drain();
    if (size >= kBufferBytes) {
        // As large as the buffer: straight from the caller's bytes, no copy.
        Put(bytes, size);
        return buflen;
    }
    std::memcpy(buffer_.get(), bytes, size);
    buffered_ = size;
    return buflen;
}
