#include "server/association/mpps_file.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "toolkit/association/association.h"
#include "toolkit/log/logger.h"

namespace {

bool Failed(const OFCondition& cond, const char* what, const std::string& file)
{
    if (cond.good())
        return false;
    TK_LOG_ERROR("Cannot write MPPS file " << file << ": " << what << ": " << cond.text());
    return true;
}

}  // namespace

bool SaveMppsFile(const std::string& sopInstanceUID, DcmDataset& dataset, const std::string& file)
{
    DcmFileFormat fileFormat(&dataset);
    DcmMetaInfo* meta = fileFormat.getMetaInfo();
    const Uint8 version[] = {0x00, 0x01};
    if (Failed(meta->putAndInsertString(DCM_ImplementationClassUID, kImplementationClassUID), "implementation",
               file) ||
        Failed(meta->putAndInsertString(DCM_ImplementationVersionName, kImplementationVersionName), "version name",
               file) ||
        Failed(meta->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_ModalityPerformedProcedureStepSOPClass),
               "SOP class", file) ||
        Failed(meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, sopInstanceUID.c_str()), "SOP instance",
               file) ||
        Failed(meta->putAndInsertUint8Array(DCM_FileMetaInformationVersion, version, sizeof version), "version",
               file) ||
        Failed(meta->putAndInsertString(DCM_TransferSyntaxUID, UID_LittleEndianExplicitTransferSyntax),
               "transfer syntax", file))
        return false;
    // The meta header is always Explicit VR Little Endian, with its group length.
    if (Failed(meta->computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, EXS_LittleEndianExplicit,
                                                  EET_ExplicitLength),
               "group length", file))
        return false;
    // Any other write mode lets the library put its own implementation into the meta header.
    return !Failed(fileFormat.saveFile(file.c_str(), EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_recalcGL,
                                       EPD_noChange, 0, 0, EWM_dontUpdateMeta),
                   "save", file);
}
