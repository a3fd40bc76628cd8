/*
 * Publishes, per thread, the UIDs of the object being handed over so Find can answer without
 * reading the file. Each ReceivedIdentity links to the one it hides and restores it when
 * destroyed, so they must be destroyed in reverse order of construction.
 */
#include "toolkit/providers/received_identity.h"

#include "toolkit/providers/received_dataset.h"
#include "toolkit/providers/uid_value.h"

namespace {

thread_local ReceivedIdentity* current = nullptr;

}  // namespace

ReceivedIdentity::ReceivedIdentity(const std::string& fileSystemName, const ReceivedDataset& received)
    : file_(fileSystemName), known_(false), outer_(current)
{
    // The dataset must be whole with no repeated UID, and all three UIDs must pass
    // UidFromRawValue; otherwise Find answers false for this file.
    known_ = received.Whole() && !received.RepeatedUID() &&
             UidFromRawValue(received.RawStudyInstanceUID(), study_) &&
             UidFromRawValue(received.RawSeriesInstanceUID(), series_) &&
             UidFromRawValue(received.RawSopInstanceUID(), instance_);
    current = this;
}

ReceivedIdentity::~ReceivedIdentity()
{
    current = outer_;
}

bool ReceivedIdentity::Find(const std::string& fileSystemName, std::string& study, std::string& series,
                            std::string& instance)
{
    const ReceivedIdentity* identity = current;
    if (!identity || !identity->known_ || identity->file_ != fileSystemName)
        return false;
    study = identity->study_;
    series = identity->series_;
    instance = identity->instance_;
    return true;
}
