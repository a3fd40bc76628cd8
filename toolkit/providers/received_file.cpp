#include "toolkit/providers/received_file.h"

#include <cstring>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "platform/file_for_writing.h"
#include "toolkit/providers/received_dataset.h"

ReceivedFile::ReceivedFile() : DcmOutputStream(&consumer_) {}

ReceivedFile::~ReceivedFile()
{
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
    if (cond.good())
        cond = meta.computeGroupLengthAndPadding(EGL_recalcGL, EPD_noChange, EXS_LittleEndianExplicit,
                                                 EET_ExplicitLength);
    if (cond.good()) {
        meta.transferInit();
        cond = meta.write(*this, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        meta.transferEnd();
    }
    if (cond.bad())
        consumer_.Fail(std::string("meta header: ") + cond.text());
}

bool ReceivedFile::Close()
{
    return consumer_.Close();
}

bool ReceivedFile::Consumer::Open(const std::string& fileSystemName)
{
    failed_ = false;
    error_.clear();
    std::FILE* stream = nullptr;
    const int error = platform::OpenFileForWriting(fileSystemName, stream);
    if (error != 0) {
        Fail(std::strerror(error));
        return false;
    }
    file_.reset(new OFFile(stream));
    return true;
}

bool ReceivedFile::Consumer::Close()
{
    if (file_ && file_->open() && file_->fclose() != 0)
        Fail(LastError());
    return !failed_;
}

void ReceivedFile::Consumer::Fail(const std::string& text)
{
    if (!failed_)
        error_ = text;
    failed_ = true;
}

offile_off_t ReceivedFile::Consumer::avail() const
{
    // A file takes whatever comes; the value only bounds how much a writer hands over at once.
    return 1024 * 1024;
}

offile_off_t ReceivedFile::Consumer::write(const void* buf, offile_off_t buflen)
{
    if (dataset_ && buflen > 0)
        dataset_->Feed(buf, static_cast<size_t>(buflen));
    if (!failed_ && buflen > 0) {
        if (!file_ || !file_->open())
            Fail("file not open");
        else if (file_->fwrite(buf, 1, static_cast<size_t>(buflen)) != static_cast<size_t>(buflen))
            Fail(LastError());
    }
    return buflen;
}

std::string ReceivedFile::Consumer::LastError() const
{
    OFString text;
    if (file_)
        file_->getLastErrorString(text);
    return text.c_str();
}
