/*
 * Runs one C-FIND or C-MOVE from a plain requestor against an AcceptorServer whose find and move
 * mediators come from a table. It compares the hex status of every response with an expected
 * sequence. Rows stands in for an application's result set and can throw at a chosen row; other
 * cases throw from the hook that creates the mediator, or supply none. After each exchange the
 * test waits for the acceptor to see the association end and counts the exceptions it recorded. A
 * failing application must therefore be answered with a c000 status and also reported back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "test_acceptor.h"
#include "toolkit/association/association.h"

namespace {

const char* const kStudyRootFind = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const kStudyRootMove = "1.2.840.10008.5.1.4.1.2.2.2";

// `rows` responses; the one numbered `throwAt` (from 1) throws instead.
class Rows : public FindResultsMediator {
public:
    Rows(int rows, int throwAt) : rows_(rows), throwAt_(throwAt) {}
    // Rows are numbered from 1: with rows_ at 3 the cursor passes the end once next_ reaches 4,
    // and with rows_ at 0 it is at the end from the start.
    bool IsEnd() override { return next_ > rows_; }
    DcmDataset* Current() override
    {
        // A throwAt_ of 0 never matches because next_ starts at 1, so Rows(3, 0) never throws.
        if (next_ == throwAt_)
            throw std::runtime_error("row failed");
        // Each call builds a new data set whose PatientID is the row number; Rows neither keeps
        // nor frees it.
        auto* row = new DcmDataset;
        row->putAndInsertString(DCM_PatientID, std::to_string(next_).c_str());
        return row;
    }
    void MoveNext() override { ++next_; }

private:
    int rows_;
    int throwAt_;
    int next_ = 1;
};

// Find progress callback: appends each intermediate status to the string passed as callback data,
// in lower-case hex followed by a space.
void CollectStatus(void* statuses, T_DIMSE_C_FindRQ*, int, T_DIMSE_C_FindRSP* response, DcmDataset*)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x ", response->DimseStatus);
    *static_cast<std::string*>(statuses) += text;
}

void IgnoreMoveResponse(void*, T_DIMSE_C_MoveRQ*, int, T_DIMSE_C_MoveRSP*) {}

// One C-FIND or C-MOVE against the acceptor: the statuses of all responses, the final one last.
std::string Ask(AcceptorServer& acceptor, const char* sopClass)
{
    DicomNetwork network;
    EXPECT_TRUE(network.Initialize(0, NET_REQUESTOR).good());
    Association<std::string> requester;
    requester.AddPresentationContext(sopClass);
    EXPECT_TRUE(requester.request_assoc(network, "CORVANE", "PEER", "127.0.0.1", acceptor.Port()));
    // The context ID of the one class the requester proposed.
    const T_ASC_PresentationContextID context = requester.GetPresentationContextID(sopClass);
    DcmDataset keys;
    keys.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    std::string statuses;
    DcmDataset* statusDetail = nullptr;
    DIC_US finalStatus = 0;
    OFCondition cond;
    // C-FIND collects intermediate statuses through the callback, while C-MOVE ignores them, so
    // move cases yield only the final status.
    if (std::strcmp(sopClass, kStudyRootFind) == 0) {
        T_DIMSE_C_FindRQ request{};
        request.MessageID = 1;
        std::strcpy(request.AffectedSOPClassUID, sopClass);
        request.DataSetType = DIMSE_DATASET_PRESENT;
        T_DIMSE_C_FindRSP response{};
        int count = 0;
        cond = DIMSE_findUser(requester.GetAssociation(), context, &request, &keys, count, CollectStatus, &statuses,
                              DIMSE_BLOCKING, 0, &response, &statusDetail);
        finalStatus = response.DimseStatus;
    } else {
        T_DIMSE_C_MoveRQ request{};
        request.MessageID = 1;
        std::strcpy(request.AffectedSOPClassUID, sopClass);
        std::strcpy(request.MoveDestination, "DEST");
        request.DataSetType = DIMSE_DATASET_PRESENT;
        T_DIMSE_C_MoveRSP response{};
        DcmDataset* identifier = nullptr;
        cond = DIMSE_moveUser(requester.GetAssociation(), context, &request, &keys, IgnoreMoveResponse, nullptr,
                              DIMSE_BLOCKING, 0, nullptr, nullptr, nullptr, &response, &statusDetail, &identifier);
        delete identifier;
        finalStatus = response.DimseStatus;
    }
    // The exchange itself must succeed even when the application fails; the failure shows only in
    // the statuses.
    EXPECT_TRUE(cond.good()) << cond.text();
    delete statusDetail;
    requester.Release();
    char text[16];
    // The final status comes last, with no trailing space: three rows give "ff00 ff00 ff00 "
    // followed by "0".
    std::snprintf(text, sizeof text, "%x", finalStatus);
    return statuses + text;
}

}  // namespace

TEST(QueryProviders, FailingApplicationIsAnsweredUnableToProcessAndThenHearsOfIt)
{
    struct Case {
        const char* name;
        const char* sopClass;
        std::function<FindResultsMediator*()> find;
        std::function<MoveResultsMediator<std::string>*(const std::string&)> move;
        const char* expected;
        bool throws;
    } cases[] = {
        {"three rows", kStudyRootFind, [] { return new Rows(3, 0); }, nullptr, "ff00 ff00 ff00 0", false},
        {"no rows", kStudyRootFind, [] { return new Rows(0, 0); }, nullptr, "0", false},
        {"no mediator", kStudyRootFind, nullptr, nullptr, "c000", false},
        {"second row throws", kStudyRootFind, [] { return new Rows(3, 2); }, nullptr, "ff00 c000", true},
        {"find hook throws", kStudyRootFind,
         []() -> FindResultsMediator* { throw std::runtime_error("find failed"); }, nullptr, "c000", true},
        {"move hook throws", kStudyRootMove, nullptr,
         [](const std::string&) -> MoveResultsMediator<std::string>* { throw std::runtime_error("move failed"); },
         "c000", true},
    };
    // A new acceptor for each case, so its event counts start from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcceptorOptions options;
        options.acceptQueryRetrieve = true;
        options.findMediator = c.find;
        options.moveMediator = c.move;
        AcceptorServer acceptor(options);
        EXPECT_EQ(Ask(acceptor, c.sopClass), c.expected);
        // Waits up to 5000 for the acceptor to record exactly one ended association before reading
        // its exception count, so the count covers the whole exchange.
        ASSERT_TRUE(acceptor.WaitFor([](const AcceptorEvents& e) { return e.ended == 1; }, 5000));
        EXPECT_EQ(acceptor.Events().exceptions.size(), c.throws ? 1u : 0u);
    }
}
