#include "server/association/mpps_file.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "toolkit/association/association.h"
#include "toolkit/log/logger.h"
#include "toolkit/providers/received_file.h"

bool SaveMppsFile(const std::string& sopInstanceUID, DcmDataset& dataset, const std::string& file)
{
    // Written as received objects are, meta header first: the library's file writer would offer to
    // complete that header and, told not to, warns on every message.
    ReceivedFile out;
    if (out.Create(file)) {
        out.WriteMetaHeader(UID_ModalityPerformedProcedureStepSOPClass, sopInstanceUID.c_str(),
                            UID_LittleEndianExplicitTransferSyntax, kImplementationClassUID,
                            kImplementationVersionName);
        // Writing recalculates the group lengths of what it writes: the lent data set stays as it came.
        DcmDataset copy(dataset);
        copy.transferInit();
        OFCondition cond;
        do
            cond = copy.write(out, EXS_LittleEndianExplicit, EET_UndefinedLength, nullptr, EGL_recalcGL,
                              EPD_noChange);
        while (cond == EC_StreamNotifyClient);
        copy.transferEnd();
        if (out.Close() && cond.good())
            return true;
        if (cond.bad()) {
            TK_LOG_ERROR("Cannot write MPPS file " << file << ": " << cond.text());
            return false;
        }
    }
    TK_LOG_ERROR("Cannot write MPPS file " << file << ": " << out.ErrorText());
    return false;
}
