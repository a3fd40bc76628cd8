#include "server/demo/demo_configuration.h"

#include <cerrno>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include "platform/file_replace.h"
#include "server/plugin_api/create_directories.h"
#include "server/plugin_api/peer_path.h"
#include "toolkit/log/logger.h"
#include "toolkit/providers/received_identity.h"

CorvaneDemo demoConfiguration;

namespace {

// Values longer than this stay in the file until needed.
const Uint32 kMaxReadLength = 4096;

struct InstanceIdentity {
    std::string study;
    std::string series;
    std::string instance;
};

// Reads the three UIDs; the pixel data, most of a typical file, is passed over without being read.
bool ReadIdentity(const std::string& file, InstanceIdentity& identity)
{
    // Just received: the UIDs were read as the bytes came in.
    if (ReceivedIdentity::Find(file, identity.study, identity.series, identity.instance))
        return true;
    DcmFileFormat dicom;
    OFCondition loaded =
        dicom.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, ERM_autoDetect);
    if (loaded.bad()) {
        TK_LOG_ERROR("Cannot load " << file << ": " << loaded.text());
        return false;
    }
    DcmDataset* dataset = dicom.getDataset();
    OFString study, series, instance;
    dataset->findAndGetOFString(DCM_StudyInstanceUID, study);
    dataset->findAndGetOFString(DCM_SeriesInstanceUID, series);
    dataset->findAndGetOFString(DCM_SOPInstanceUID, instance);
    identity = InstanceIdentity{study.c_str(), series.c_str(), instance.c_str()};
    // Each UID becomes a folder or file name: only a well-formed one may.
    for (const std::string* uid : {&identity.study, &identity.series, &identity.instance}) {
        if (!IsValidUid(*uid)) {
            TK_LOG_ERROR("Refusing " << file << ": missing or malformed instance UID '" << *uid << "'");
            return false;
        }
    }
    return true;
}

}  // namespace

const char* CorvaneDemo::GetStoragePath()
{
    return "/PELTIX";
}

const char* CorvaneDemo::GetAETitle()
{
    return "QWDEMO";
}

uint16_t CorvaneDemo::GetPort()
{
    return 104;
}

bool CorvaneDemo::ProcessFile(const std::string& file, const std::string& callingAE, const std::string& calledAE)
{
    InstanceIdentity identity;
    if (!ReadIdentity(file, identity))
        return false;
    const std::string folder = std::string(GetStoragePath()) + "/" + SafeFolderName(calledAE) + "/" +
                               SafeFolderName(callingAE) + "/" + identity.study + "/" + identity.series;
    const std::string target = folder + "/" + identity.instance + ".dcm";
    // Renaming over an earlier copy keeps one in place at every moment; on failure the
    // received file stays where it is, for the server to file under "rejects".
    // The folder is there for all but a series' first instance: made only when it is missing.
    int rc = platform::ReplaceFile(file, target);
    if (rc == ENOENT) {
        CreateDirectories(folder);
        rc = platform::ReplaceFile(file, target);
    }
    if (rc != 0) {
        TK_LOG_ERROR("Cannot move " << file << " to " << target << ": error " << rc);
        return false;
    }
    return true;
}

bool CorvaneDemo::OnStorageCommitRequest(const std::string&, const std::string&, const SopReferenceList&)
{
    return false;
}

bool CorvaneDemo::OnStorageCommitResult(const char*, const char*, const char*, uint16_t)
{
    return false;
}

bool CorvaneDemo::AcceptAssociation(const char*, const char*, const char*)
{
    return true;
}

void CorvaneDemo::OnAssociationEnd() {}

void CorvaneDemo::OnAcceptLoop() {}

bool CorvaneDemo::GetStorageCommitResult(const std::string&, SopReferenceList&, SopReferenceList&)
{
    return false;
}

void CorvaneDemo::OnStorageCommitResultSent(const std::string&, bool) {}

IResultsIterator* CorvaneDemo::Find(const char*, const std::string&, const std::string&, IQueryDefinition*)
{
    return nullptr;
}

IResultsIterator* CorvaneDemo::FindSubQuery(const char*, IField*, IQueryDefinition*)
{
    return nullptr;
}

void CorvaneDemo::GetMoveFiles(const std::string&, const std::string&, IQueryDefinition*, std::list<MoveFileRecord>&) {}

bool CorvaneDemo::GetAEAddress(const std::string&, std::string&, uint16_t&)
{
    return false;
}

const char* CorvaneDemo::GetName()
{
    return "CorvaneDemo";
}

bool CorvaneDemo::SendCommitResultOnSameAssociation()
{
    return false;
}

std::string CorvaneDemo::GetAssociationProfile(const char*, const char*)
{
    return std::string();
}

void CorvaneDemo::GetProfileContexts(const char*, SopReferenceList&) {}

void CorvaneDemo::SetLogStream(std::ostream*) {}

DcmAssociationConfiguration* CorvaneDemo::GetAssociationConfiguration()
{
    return nullptr;
}

int CorvaneDemo::Reserved28()
{
    return 0;
}

int CorvaneDemo::Reserved29()
{
    return 0;
}
