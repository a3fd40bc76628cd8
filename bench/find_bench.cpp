// Times C-FIND queries inside one client process: one association, each query sent again and again,
// the time of each from request to final response. Built and run by bench/find_bench.sh.
//
//   find_bench HOST PORT CALLED_AE REPEATS LABEL:MODEL:KEY[=VALUE];KEY...  ...
//   MODEL: P (patient root), S (study root) or W (modality worklist); keys as findscu -k takes them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcpath.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

namespace {

// One parsed query argument: the label printed with its result, the SOP class UID that its model
// letter selects, and the key strings that DcmPathProcessor applies to the identifier.
struct Query {
    std::string label;
    std::string sopClass;
    std::vector<std::string> keys;
};

// Splits at the first two colons, so "pn:P:PatientName=A*;PatientID" gives label "pn", patient
// root, and keys {"PatientName=A*", "PatientID"}. Any model letter other than W or P selects study
// root.
Query ParseQuery(const std::string& text)
{
    Query query;
    const size_t first = text.find(':');
    const size_t second = text.find(':', first + 1);
    query.label = text.substr(0, first);
    const std::string model = text.substr(first + 1, second - first - 1);
    query.sopClass = model == "W"   ? UID_FINDModalityWorklistInformationModel
                     : model == "P" ? UID_FINDPatientRootQueryRetrieveInformationModel
                                    : UID_FINDStudyRootQueryRetrieveInformationModel;
    std::string keys = text.substr(second + 1);
    // The loop runs while start <= size so the last segment is kept, and `end > start` drops empty
    // segments. For keys "A;B": start 0 takes "A", start 2 takes "B" (end clamped to 3), then
    // start 4 ends the loop.
    for (size_t start = 0; start <= keys.size();) {
        const size_t end = std::min(keys.find(';', start), keys.size());
        if (end > start)
            query.keys.push_back(keys.substr(start, end - start));
        start = end + 1;
    }
    return query;
}

// Pending responses are only counted by DIMSE_findUser, so their datasets are not examined.
void IgnoreResponse(void*, T_DIMSE_C_FindRQ*, int, T_DIMSE_C_FindRSP*, DcmDataset*) {}

// Returns false so that callers written as `Fail(...) ? 0 : 1` exit with 1.
bool Fail(const char* what, const OFCondition& cond)
{
    std::fprintf(stderr, "%s: %s\n", what, cond.text());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: find_bench HOST PORT CALLED_AE REPEATS LABEL:MODEL:KEYS...\n");
        return 2;
    }
    const std::string peer = std::string(argv[1]) + ":" + argv[2];
    // A REPEATS that is not a number reads as 0, so no query is timed or printed.
    const int repeats = std::atoi(argv[4]);
    std::vector<Query> queries;
    for (int i = 5; i < argc; ++i)
        queries.push_back(ParseQuery(argv[i]));

    T_ASC_Network* network = nullptr;
    T_ASC_Parameters* parameters = nullptr;
    T_ASC_Association* association = nullptr;
    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &network);
    if (cond.bad())
        return Fail("network", cond) ? 0 : 1;
    ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU);
    ASC_setAPTitles(parameters, "FINDBENCH", argv[3], nullptr);
    ASC_setPresentationAddresses(parameters, "localhost", peer.c_str());
    // The three contexts use odd IDs 1, 3 and 5, and each offers explicit little endian before
    // implicit.
    const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
    ASC_addPresentationContext(parameters, 1, UID_FINDStudyRootQueryRetrieveInformationModel, syntaxes, 2);
    ASC_addPresentationContext(parameters, 3, UID_FINDModalityWorklistInformationModel, syntaxes, 2);
    ASC_addPresentationContext(parameters, 5, UID_FINDPatientRootQueryRetrieveInformationModel, syntaxes, 2);
    cond = ASC_requestAssociation(network, parameters, &association);
    if (cond.bad())
        return Fail("association", cond) ? 0 : 1;

    int status = 0;
    for (const Query& query : queries) {
        // A context ID of 0 means the peer accepted no context for this model. The query is
        // reported and skipped, the exit status becomes 1, and the other queries still run.
        const T_ASC_PresentationContextID context = ASC_findAcceptedPresentationContextID(association, query.sopClass.c_str());
        if (context == 0) {
            std::fprintf(stderr, "%s: no presentation context\n", query.label.c_str());
            status = 1;
            continue;
        }
        std::vector<double> times;
        int matches = 0;
        for (int r = 0; r < repeats; ++r) {
            // The identifier is built anew on each repeat, before the clock starts, so building it
            // is never part of the measured time.
            DcmDataset identifier;
            DcmPathProcessor paths;
            for (const std::string& key : query.keys)
                paths.applyPathWithValue(&identifier, key.c_str());
            T_DIMSE_C_FindRQ request;
            T_DIMSE_C_FindRSP response;
            std::memset(&request, 0, sizeof request);
            std::memset(&response, 0, sizeof response);
            // nextMsgID is advanced so that each request on the association carries its own
            // message ID.
            request.MessageID = association->nextMsgID++;
            OFStandard::strlcpy(request.AffectedSOPClassUID, query.sopClass.c_str(), sizeof request.AffectedSOPClassUID);
            request.DataSetType = DIMSE_DATASET_PRESENT;
            request.Priority = DIMSE_PRIORITY_MEDIUM;
            DcmDataset* statusDetail = nullptr;
            int count = 0;
            // The measured span runs from sending the request to receiving the final response,
            // pending responses included.
            const auto start = std::chrono::steady_clock::now();
            cond = DIMSE_findUser(association, context, &request, &identifier, count, IgnoreResponse, nullptr,
                                  DIMSE_BLOCKING, 0, &response, &statusDetail);
            const auto end = std::chrono::steady_clock::now();
            delete statusDetail;
            // A failure stops this query's repeats. Times gathered before it are still reported
            // below, while the exit status becomes 1.
            if (cond.bad() || response.DimseStatus != 0) {
                std::fprintf(stderr, "%s: failed (%s, status 0x%04x)\n", query.label.c_str(), cond.text(),
                             response.DimseStatus);
                status = 1;
                break;
            }
            // `count` includes the final response, and the figure from the last successful repeat
            // is the one printed.
            matches = count - 1;  // the final response carries no match
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        if (times.empty())
            continue;
        std::sort(times.begin(), times.end());
        // Prints "label matches milliseconds" using the median. After sorting, element size/2 is
        // taken, so four times give the third smallest.
        std::printf("%s %d %.2f\n", query.label.c_str(), matches, times[times.size() / 2]);
    }
    // The association is released before its structure is destroyed, and the network is dropped
    // last.
    ASC_releaseAssociation(association);
    ASC_destroyAssociation(&association);
    ASC_dropNetwork(&network);
    return status;
}
