#include "toolkit/providers/error_comment.h"

#include <memory>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

DcmDataset* ErrorComment(const std::string& why)
{
    std::unique_ptr<DcmDataset> detail(new DcmDataset);
    if (detail->putAndInsertString(DCM_ErrorComment, why.substr(0, 64).c_str()).bad())
        return nullptr;
    return detail.release();
}
