/*
 * Exercises the acceptor's N-service handling: storage commitment N-ACTION, MPPS N-CREATE and
 * N-SET, and N-EVENT-REPORT. OneAssociation runs an NAcceptor on a thread of its own, while each
 * test sends hand-built DIMSE messages from a TestRequester through Send and reads each reply.
 * NAcceptor logs every hook under a mutex and answers as its Mode says. After Join the log has
 * been copied out and the acceptor destroyed, so a test checks both what went over the wire and
 * which hooks ran, in order. The malformed and throwing cases each need a fresh association,
 * because each one ends it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvrui.h"
#include "dcmtk/dcmnet/dcasccfg.h"
#include "dcmtk/ofstd/ofstd.h"
#include "support/test_support.h"
#include "test_requester.h"
#include "toolkit/association/association.h"

namespace {

const char* const kCommitment = "1.2.840.10008.1.20.1";
const char* const kCommitmentInstance = "1.2.840.10008.1.20.1.1";
const char* const kMpps = "1.2.840.10008.3.1.2.3.3";
const char* const kPrinter = "1.2.840.10008.5.1.1.16";
const char* const kVerification = "1.2.840.10008.1.1";
const char* const kExplicitLE = "1.2.840.10008.1.2.1";

// Default hands over to the toolkit's hook; Refuse and RefuseSaying return false; Throw throws
// once the call is recorded. RefuseSaying also sets refusal details, but only in the N-SET hook.
enum class Mode { Default, Refuse, RefuseSaying, Throw };

// Records every hook it gets; answers as the mode says (Default: the toolkit's own hook).
class NAcceptor : public Association<std::string> {
public:
    Mode mode = Mode::Default;
    bool peerEnded = false;  // released or aborted by the peer

    // Either callback means the peer ended the association, which Serve uses to tell that apart
    // from a handler failure.
    void OnAssociationReleased() override { peerEnded = true; }
    void OnAssociationAborted() override { peerEnded = true; }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    // Every association gets the same profile: the four SOP classes, each with explicit VR little
    // endian as its only transfer syntax, matching what Contexts proposes. The three string
    // arguments are ignored, and the returned pointer is to a member, so it lives as long as the
    // acceptor.
    DcmAssociationConfiguration* GetAssociationConfiguration(const char*, const char*, const char*,
                                                             std::string& profileName) override
    {
        profiles_.addTransferSyntax("Explicit", kExplicitLE);
        for (const char* sopClass : {kCommitment, kMpps, kPrinter, kVerification})
            profiles_.addPresentationContext("Contexts", sopClass, "Explicit");
        profiles_.addProfile("NServices", "Contexts");
        profileName = "NServices";
        return &profiles_;
    }

    bool OnStorageCommitmentRequest(std::string transactionUID, SopReferenceList& items) override
    {
        // Each item prints as [class|instance], so a three-item CommitmentRequest gives the string
        // the first test expects.
        std::string call = "commit " + transactionUID + " ";
        for (const auto& item : items)
            call += "[" + item.first + "|" + item.second + "]";
        return Answer(call, [&] { return Association::OnStorageCommitmentRequest(transactionUID, items); });
    }
    void OnStorageCommitmentResponseSent(std::string transactionUID) override { Record("sent " + transactionUID); }
    // The log shows the UID the hook received, including one the acceptor generated, and whether
    // PatientName came with it.
    bool OnMppsCreate(std::string uid, DcmDataset* attributes) override
    {
        return Answer("create " + uid + Has(attributes, DCM_PatientName),
                      [&] { return Association::OnMppsCreate(uid, attributes); });
    }
    bool OnMppsSet(std::string uid, DcmDataset* modifications) override
    {
        if (mode == Mode::RefuseSaying)
            SetRefusal(0x0110, "Step is final", 0xA710);
        return Answer("set " + uid + Has(modifications, DCM_PerformedProcedureStepStatus),
                      [&] { return Association::OnMppsSet(uid, modifications); });
    }
    bool OnEventReport(Uint16 type, DcmDataset* data) override
    {
        return Answer("any " + std::to_string(type) + Has(data, DCM_TransactionUID),
                      [&] { return Association::OnEventReport(type, data); });
    }
    // Records, then calls the base, which the expected log shows going on to OnEventReport: a
    // commitment event of type 2 gives "commitment-event" then "any 2 data".
    bool OnStorageCommitmentEventReport(Uint16 type, DcmDataset* data) override
    {
        Record("commitment-event");
        return Association::OnStorageCommitmentEventReport(type, data);
    }
    // Likewise for the printer class: "printer-event" then "any 3 no-data".
    bool OnPrinterEventReport(Uint16 type, DcmDataset* data) override
    {
        Record("printer-event");
        return Association::OnPrinterEventReport(type, data);
    }

private:
    // Three outcomes: no data set, a data set with the tag, or one without it.
    static std::string Has(DcmDataset* data, const DcmTagKey& tag)
    {
        if (!data)
            return " no-data";
        return data->tagExists(tag) ? " data" : " data-without-attribute";
    }
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    template <class F>
    bool Answer(const std::string& call, F toolkitHook)
    {
        Record(call);
        if (mode == Mode::Throw)
            throw std::runtime_error("hook failed");
        return mode == Mode::Refuse || mode == Mode::RefuseSaying ? false : toolkitHook();
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    DcmAssociationConfiguration profiles_;
};

// Serves one association on a thread of its own, the way the server's worker does: when the command
// loop ends, the association object goes, closing whatever connection is left.
class OneAssociation {
public:
    // The thread starts only after the mode, timeout and listening network are set, since Serve
    // relies on all three.
    explicit OneAssociation(Mode mode = Mode::Default)
        : acceptor_(std::make_unique<NAcceptor>()), port_(testsupport::FreePort())
    {
        acceptor_->mode = mode;
        acceptor_->SetDimseTimeout(2);
        EXPECT_TRUE(network_.Initialize(port_, NET_ACCEPTORREQUESTOR).good());
        thread_ = std::thread([this] { Serve(); });
    }
    // Joining here keeps the serving thread from outliving the members it uses.
    ~OneAssociation() { Join(); }

    unsigned short Port() const { return port_; }
    // The joinable check lets a test call Join itself and the destructor call it again.
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // After Join: the hooks called, and how the command loop ended.
    const std::vector<std::string>& Calls() const { return calls_; }
    bool Threw() const { return threw_; }
    bool Failed() const { return failed_; }

private:
    void Serve()
    {
        // Waits up to 5 seconds; if no association comes, the log is still copied and stays empty.
        if (acceptor_->WaitForAssociation(network_, "ACCEPTOR", 5)) {
            // Caps the whole loop at 15 seconds, so a peer that neither sends nor ends the
            // association cannot hang the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            try {
                while (std::chrono::steady_clock::now() < deadline) {
                    if (acceptor_->ProcessNextCommand(1, nullptr, true))
                        continue;
                    // A handler failed or the peer ended it.
                    failed_ = !acceptor_->peerEnded;
                    break;
                }
            } catch (const std::exception&) {
                // An exception from a hook leaves the loop here; the throwing tests expect this
                // flag.
                threw_ = true;
            }
        }
        // Copied before the reset, because the reset destroys the acceptor and closes what is left
        // of the connection; both happen on this thread, so both are done by the time Join
        // returns.
        calls_ = acceptor_->Calls();
        acceptor_.reset();
    }

    std::unique_ptr<NAcceptor> acceptor_;
    unsigned short port_;
    DicomNetwork network_;
    std::thread thread_;
    std::vector<std::string> calls_;
    bool threw_ = false;
    bool failed_ = false;
};

// Explicit VR, so that a peer's VR reaches the acceptor as sent.
std::vector<ProposedContext> Contexts()
{
    std::vector<ProposedContext> contexts;
    for (const char* sopClass : {kCommitment, kMpps, kPrinter, kVerification})
        contexts.push_back({sopClass, {kExplicitLE}});
    return contexts;
}

std::unique_ptr<DcmDataset> CommitmentRequest(const char* transactionUID, int items)
{
    auto dataset = std::make_unique<DcmDataset>();
    if (transactionUID)
        dataset->putAndInsertString(DCM_TransactionUID, transactionUID);
    auto* sequence = new DcmSequenceOfItems(DCM_ReferencedSOPSequence);
    for (int i = 1; i <= items; ++i) {
        auto* item = new DcmItem;
        item->putAndInsertString(DCM_ReferencedSOPClassUID, ("1.2.840.10008.5.1.4.1.1." + std::to_string(i)).c_str());
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, ("1.2.3." + std::to_string(i)).c_str());
        sequence->append(item);
    }
    // Once inserted, the sequence and its items belong to the data set, which the unique_ptr
    // frees.
    dataset->insert(sequence);
    return dataset;
}

std::unique_ptr<DcmDataset> WithAttribute(const DcmTagKey& tag, const char* value)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertString(tag, value);
    return dataset;
}

// One request, sent raw on the context of `sopClass`, and the answer when one comes.
struct Exchange {
    bool answered = false;
    bool aborted = false;  // the acceptor ended the association with an A-ABORT instead of answering
    T_DIMSE_Message response;
    // Filled through AutoPtrOutParam when the reply carries a status detail, and null otherwise.
    std::unique_ptr<DcmDataset> statusDetail;
};

Exchange Send(TestRequester& requester, const char* sopClass, T_DIMSE_Message& request, DcmDataset* dataset)
{
    Exchange exchange;
    std::memset(&exchange.response, 0, sizeof exchange.response);
    // Looked up by the class of the context, not the class of the request, so a test can send a
    // request on another class's context; 0 means that class was not accepted.
    const T_ASC_PresentationContextID context = ASC_findAcceptedPresentationContextID(requester.Get(), sopClass);
    EXPECT_NE(context, 0) << sopClass;
    // If the send fails, the exchange returns with neither answered nor aborted set.
    if (DIMSE_sendMessageUsingMemoryData(requester.Get(), context, &request, nullptr, dataset, nullptr, nullptr)
            .bad())
        return exchange;
    const OFCondition received =
        requester.ReceiveCommand(5, &exchange.response, AutoPtrOutParam(exchange.statusDetail));
    exchange.answered = received.good();
    // Tells an abort by the acceptor apart from a timeout or any other failure to receive within 5
    // seconds.
    exchange.aborted = received == DUL_PEERABORTEDASSOCIATION;
    return exchange;
}

T_DIMSE_Message Action(DIC_US id, bool withDataset)
{
    T_DIMSE_Message m;
    // Zeroing first leaves every option flag and unset field at zero, so only what is filled below
    // goes on the wire.
    std::memset(&m, 0, sizeof m);
    m.CommandField = DIMSE_N_ACTION_RQ;
    m.msg.NActionRQ.MessageID = id;
    OFStandard::strlcpy(m.msg.NActionRQ.RequestedSOPClassUID, kCommitment, sizeof(DIC_UI));
    OFStandard::strlcpy(m.msg.NActionRQ.RequestedSOPInstanceUID, kCommitmentInstance, sizeof(DIC_UI));
    // The response must echo this back, which the commitment test checks.
    m.msg.NActionRQ.ActionTypeID = 7;
    m.msg.NActionRQ.DataSetType = withDataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return m;
}

T_DIMSE_Message Create(DIC_US id, const char* instance, bool withDataset)
{
    T_DIMSE_Message m;
    std::memset(&m, 0, sizeof m);
    m.CommandField = DIMSE_N_CREATE_RQ;
    m.msg.NCreateRQ.MessageID = id;
    OFStandard::strlcpy(m.msg.NCreateRQ.AffectedSOPClassUID, kMpps, sizeof(DIC_UI));
    // Without an instance the option flag stays clear, and the acceptor generates the UID itself.
    if (instance) {
        OFStandard::strlcpy(m.msg.NCreateRQ.AffectedSOPInstanceUID, instance, sizeof(DIC_UI));
        m.msg.NCreateRQ.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
    }
    m.msg.NCreateRQ.DataSetType = withDataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return m;
}

T_DIMSE_Message Set(DIC_US id, const char* instance, bool withDataset)
{
    T_DIMSE_Message m;
    std::memset(&m, 0, sizeof m);
    m.CommandField = DIMSE_N_SET_RQ;
    m.msg.NSetRQ.MessageID = id;
    OFStandard::strlcpy(m.msg.NSetRQ.RequestedSOPClassUID, kMpps, sizeof(DIC_UI));
    OFStandard::strlcpy(m.msg.NSetRQ.RequestedSOPInstanceUID, instance, sizeof(DIC_UI));
    m.msg.NSetRQ.DataSetType = withDataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return m;
}

T_DIMSE_Message Event(DIC_US id, const char* sopClass, Uint16 type, bool withDataset)
{
    T_DIMSE_Message m;
    std::memset(&m, 0, sizeof m);
    m.CommandField = DIMSE_N_EVENT_REPORT_RQ;
    m.msg.NEventReportRQ.MessageID = id;
    OFStandard::strlcpy(m.msg.NEventReportRQ.AffectedSOPClassUID, sopClass, sizeof(DIC_UI));
    // A fixed instance; the tests check only the type, status and message ID of the reply.
    OFStandard::strlcpy(m.msg.NEventReportRQ.AffectedSOPInstanceUID, "1.2.3.9", sizeof(DIC_UI));
    m.msg.NEventReportRQ.EventTypeID = type;
    m.msg.NEventReportRQ.DataSetType = withDataset ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
    return m;
}

}  // namespace

TEST(NServiceProvider, StorageCommitmentIsHandedOverAnsweredAndReportedSent)
{
    OneAssociation served;
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());

    auto dataset = CommitmentRequest("1.2.3.100", 3);
    T_DIMSE_Message request = Action(11, true);
    Exchange exchange = Send(requester, kCommitment, request, dataset.get());
    // In Default mode the toolkit's commitment hook runs, and its refusal still comes back as a
    // full N-ACTION response.
    ASSERT_TRUE(exchange.answered);
    ASSERT_EQ(exchange.response.CommandField, DIMSE_N_ACTION_RSP);
    const T_DIMSE_N_ActionRSP& rsp = exchange.response.msg.NActionRSP;
    EXPECT_EQ(rsp.MessageIDBeingRespondedTo, 11);
    EXPECT_EQ(rsp.DimseStatus, 0x0110) << "the toolkit's own hook refuses";
    EXPECT_TRUE(rsp.opts & O_NACTION_ACTIONTYPEID);
    EXPECT_EQ(rsp.ActionTypeID, 7);
    // named as the request named it: some requesters refuse a response without both
    EXPECT_EQ(rsp.opts & (O_NACTION_AFFECTEDSOPCLASSUID | O_NACTION_AFFECTEDSOPINSTANCEUID),
              O_NACTION_AFFECTEDSOPCLASSUID | O_NACTION_AFFECTEDSOPINSTANCEUID);
    EXPECT_STREQ(rsp.AffectedSOPClassUID, kCommitment);
    EXPECT_STREQ(rsp.AffectedSOPInstanceUID, kCommitmentInstance);
    EXPECT_EQ(rsp.DataSetType, DIMSE_DATASET_NULL);
    // Release, then Join, so the log is read only after the serving thread has finished.
    requester.Release();
    served.Join();

    EXPECT_EQ(served.Calls(),
              (std::vector<std::string>{"commit 1.2.3.100 [1.2.840.10008.5.1.4.1.1.1|1.2.3.1]"
                                        "[1.2.840.10008.5.1.4.1.1.2|1.2.3.2][1.2.840.10008.5.1.4.1.1.3|1.2.3.3]",
                                        "sent 1.2.3.100"}));
}

TEST(NServiceProvider, MppsCreateAndSetAnswerWithTheirInstance)
{
    OneAssociation served;
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());

    auto attributes = WithAttribute(DCM_PatientName, "Doe^Jane");
    T_DIMSE_Message given = Create(1, "1.2.3.55", true);
    Exchange created = Send(requester, kMpps, given, attributes.get());
    // No instance UID: the acceptor generates one, passes it to the hook and returns it in the
    // response.
    T_DIMSE_Message generated = Create(2, nullptr, true);
    Exchange createdNew = Send(requester, kMpps, generated, attributes.get());
    auto modifications = WithAttribute(DCM_PerformedProcedureStepStatus, "COMPLETED");
    T_DIMSE_Message set = Set(3, "1.2.3.55", true);
    Exchange setDone = Send(requester, kMpps, set, modifications.get());
    requester.Release();
    served.Join();

    ASSERT_TRUE(created.answered && createdNew.answered && setDone.answered);
    const T_DIMSE_N_CreateRSP& first = created.response.msg.NCreateRSP;
    EXPECT_EQ(created.response.CommandField, DIMSE_N_CREATE_RSP);
    EXPECT_EQ(first.MessageIDBeingRespondedTo, 1);
    EXPECT_EQ(first.DimseStatus, 0x0000);
    EXPECT_STREQ(first.AffectedSOPClassUID, kMpps);
    EXPECT_STREQ(first.AffectedSOPInstanceUID, "1.2.3.55");
    EXPECT_EQ(first.DataSetType, DIMSE_DATASET_NULL);

    const std::string generatedUID = createdNew.response.msg.NCreateRSP.AffectedSOPInstanceUID;
    // The generated UID must start with this prefix and stay within the 64 characters a DICOM UID
    // may have.
    EXPECT_EQ(generatedUID.rfind("2.16.999.548210.7734.1.5.", 0), 0u) << generatedUID;
    EXPECT_LE(generatedUID.size(), 64u);

    const T_DIMSE_N_SetRSP& setRsp = setDone.response.msg.NSetRSP;
    EXPECT_EQ(setDone.response.CommandField, DIMSE_N_SET_RSP);
    EXPECT_EQ(setRsp.MessageIDBeingRespondedTo, 3);
    EXPECT_EQ(setRsp.DimseStatus, 0x0000);
    EXPECT_STREQ(setRsp.AffectedSOPClassUID, kMpps);
    EXPECT_STREQ(setRsp.AffectedSOPInstanceUID, "1.2.3.55");

    EXPECT_EQ(served.Calls(), (std::vector<std::string>{"create 1.2.3.55 data", "create " + generatedUID + " data",
                                                          "set 1.2.3.55 data"}));
}

TEST(NServiceProvider, EventReportsGoToTheHookOfTheirClass)
{
    OneAssociation served;
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());

    auto information = WithAttribute(DCM_TransactionUID, "1.2.3.7");
    T_DIMSE_Message commitment = Event(1, kCommitment, 2, true);
    Exchange first = Send(requester, kCommitment, commitment, information.get());
    T_DIMSE_Message printer = Event(2, kPrinter, 3, false);
    Exchange second = Send(requester, kPrinter, printer, nullptr);
    // Any other class, on whatever context it comes.
    T_DIMSE_Message other = Event(3, "1.2.3.4.5", 4, false);
    // A class with no context of its own, sent on the verification context, reaches only the
    // generic hook.
    Exchange third = Send(requester, kVerification, other, nullptr);
    requester.Release();
    served.Join();

    for (const Exchange* e : {&first, &second, &third}) {
        ASSERT_TRUE(e->answered);
        EXPECT_EQ(e->response.CommandField, DIMSE_N_EVENT_REPORT_RSP);
        EXPECT_EQ(e->response.msg.NEventReportRSP.DimseStatus, 0x0000);
        EXPECT_TRUE(e->response.msg.NEventReportRSP.opts & O_NEVENTREPORT_EVENTTYPEID);
    }
    EXPECT_EQ(first.response.msg.NEventReportRSP.EventTypeID, 2);
    EXPECT_EQ(third.response.msg.NEventReportRSP.EventTypeID, 4);
    EXPECT_EQ(third.response.msg.NEventReportRSP.MessageIDBeingRespondedTo, 3);
    // Class hooks run first and then hand over to the generic one; the third report reaches the
    // generic hook alone.
    EXPECT_EQ(served.Calls(), (std::vector<std::string>{"commitment-event", "any 2 data", "printer-event",
                                                          "any 3 no-data", "any 4 no-data"}));
}

TEST(NServiceProvider, RefusalsAreAnsweredWithTheirStatus)
{
    OneAssociation served(Mode::Refuse);
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());

    auto commitment = CommitmentRequest("1.2.3.100", 1);
    auto attributes = WithAttribute(DCM_PatientName, "Doe^Jane");
    struct Case {
        const char* sopClass;
        T_DIMSE_Message request;
        DcmDataset* dataset;
        Uint16 status;
    } cases[] = {
        {kCommitment, Action(1, true), commitment.get(), 0x0110},
        {kMpps, Create(2, "1.2.3.55", true), attributes.get(), 0x0110},
        {kMpps, Set(3, "1.2.3.55", true), attributes.get(), 0x0110},
        {kCommitment, Event(4, kCommitment, 1, true), commitment.get(), 0xFE00},
    };
    for (Case& c : cases) {
        Exchange exchange = Send(requester, c.sopClass, c.request, c.dataset);
        ASSERT_TRUE(exchange.answered);
        DIC_US status = 0;
        // Picks the status field that matches the response type; the default branch covers
        // N-EVENT-REPORT.
        switch (exchange.response.CommandField) {
        case DIMSE_N_ACTION_RSP:
            status = exchange.response.msg.NActionRSP.DimseStatus;
            break;
        case DIMSE_N_CREATE_RSP:
            status = exchange.response.msg.NCreateRSP.DimseStatus;
            break;
        case DIMSE_N_SET_RSP:
            status = exchange.response.msg.NSetRSP.DimseStatus;
            break;
        default:
            status = exchange.response.msg.NEventReportRSP.DimseStatus;
        }
        EXPECT_EQ(status, c.status);
    }
    requester.Release();
    served.Join();
    // A refusal is an answer, not a failure: the association goes on until the requester releases
    // it.
    EXPECT_FALSE(served.Failed());
    // A refused commitment is still reported as answered.
    EXPECT_EQ(served.Calls().at(1), "sent 1.2.3.100");
}

TEST(NServiceProvider, RefusalsCarryWhatTheHookSaidAndNothingMore)
{
    OneAssociation served(Mode::RefuseSaying);
    TestRequester requester;
    ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());
    auto attributes = WithAttribute(DCM_PerformedProcedureStepStatus, "COMPLETED");
    T_DIMSE_Message set = Set(1, "1.2.3.55", true);
    Exchange said = Send(requester, kMpps, set, attributes.get());
    // The next refusal says nothing of its own: nothing of the last one stays.
    T_DIMSE_Message create = Create(2, "1.2.3.56", true);
    Exchange plain = Send(requester, kMpps, create, attributes.get());
    requester.Release();
    served.Join();

    ASSERT_TRUE(said.answered && plain.answered);
    EXPECT_EQ(said.response.msg.NSetRSP.DimseStatus, 0x0110);
    ASSERT_TRUE(said.statusDetail);
    OFString comment;
    Uint16 errorID = 0;
    EXPECT_TRUE(said.statusDetail->findAndGetOFString(DCM_ErrorComment, comment).good());
    EXPECT_EQ(comment, "Step is final");
    EXPECT_TRUE(said.statusDetail->findAndGetUint16(DCM_ErrorID, errorID).good());
    EXPECT_EQ(errorID, 0xA710);
    EXPECT_EQ(plain.response.msg.NCreateRSP.DimseStatus, 0x0110);
    // Either no status detail at all, or one without an error comment, passes.
    EXPECT_FALSE(plain.statusDetail && plain.statusDetail->tagExists(DCM_ErrorComment));
}

TEST(NServiceProvider, MalformedRequestsEndTheAssociationUnanswered)
{
    // Holds a UI element under the tag of the Referenced SOP Sequence.
    auto badSequence = std::make_unique<DcmDataset>();
    badSequence->putAndInsertString(DCM_TransactionUID, "1.2.3.100");
    auto* notASequence = new DcmUniqueIdentifier(DcmTag(DCM_ReferencedSOPSequence, EVR_UI));
    notASequence->putString("1.2.3.4");
    badSequence->insert(notASequence);
    // An item whose instance UID is a sequence: present, but no text.
    auto badItemValue = CommitmentRequest("1.2.3.100", 1);
    DcmItem* item = nullptr;
    // The first item of the sequence; it exists because CommitmentRequest made exactly one.
    badItemValue->findAndGetSequenceItem(DCM_ReferencedSOPSequence, item);
    auto* uidAsSequence = new DcmSequenceOfItems(DcmTag(DCM_ReferencedSOPInstanceUID, EVR_SQ));
    uidAsSequence->append(new DcmItem);
    // OFTrue replaces the item's existing instance UID with the sequence.
    item->insert(uidAsSequence, OFTrue);
    auto noTransaction = CommitmentRequest(nullptr, 1);
    auto noSequence = WithAttribute(DCM_TransactionUID, "1.2.3.100");
    auto good = CommitmentRequest("1.2.3.100", 1);
    auto attributes = WithAttribute(DCM_PatientName, "Doe^Jane");

    struct Case {
        const char* name;
        const char* sopClass;  // the context it is sent on
        T_DIMSE_Message request;
        DcmDataset* dataset;
    } cases[] = {
        {"N-ACTION on the MPPS context", kMpps, Action(1, true), good.get()},
        {"N-CREATE on the commitment context", kCommitment, Create(1, "1.2.3", true), attributes.get()},
        {"N-SET on the verification context", kVerification, Set(1, "1.2.3", true), attributes.get()},
        {"N-ACTION without data set", kCommitment, Action(1, false), nullptr},
        {"N-CREATE without data set", kMpps, Create(1, "1.2.3", false), nullptr},
        {"N-SET without data set", kMpps, Set(1, "1.2.3", false), nullptr},
        {"N-ACTION without Transaction UID", kCommitment, Action(1, true), noTransaction.get()},
        {"N-ACTION without Referenced SOP Sequence", kCommitment, Action(1, true), noSequence.get()},
        {"N-ACTION with a UI under the sequence's tag", kCommitment, Action(1, true), badSequence.get()},
        {"N-ACTION with an item UID that is a sequence", kCommitment, Action(1, true), badItemValue.get()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh association, because each one ends its association.
        OneAssociation served;
        TestRequester requester;
        ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());
        Exchange exchange = Send(requester, c.sopClass, c.request, c.dataset);
        EXPECT_FALSE(exchange.answered);
        EXPECT_TRUE(exchange.aborted) << "told at once, not left to wait";
        served.Join();
        // The loop ended without the peer ending it, and the log is empty, so every request was
        // rejected before any hook ran.
        EXPECT_TRUE(served.Failed());
        EXPECT_TRUE(served.Calls().empty());
    }
}

TEST(NServiceProvider, ThrowingHooksLeaveNothingBehind)
{
    // Under the sanitizer build a data set left behind by the exception is reported as a leak.
    auto commitment = CommitmentRequest("1.2.3.100", 2);
    auto attributes = WithAttribute(DCM_PatientName, "Doe^Jane");
    struct Case {
        const char* sopClass;
        T_DIMSE_Message request;
        DcmDataset* dataset;
    } cases[] = {
        {kCommitment, Action(1, true), commitment.get()},
        {kMpps, Create(1, nullptr, true), attributes.get()},
        {kMpps, Set(1, "1.2.3", true), attributes.get()},
        {kVerification, Event(1, "1.2.3.4", 1, true), attributes.get()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.sopClass);
        OneAssociation served(Mode::Throw);
        TestRequester requester;
        ASSERT_TRUE(requester.Connect(served.Port(), Contexts()).good());
        Exchange exchange = Send(requester, c.sopClass, c.request, c.dataset);
        EXPECT_FALSE(exchange.answered);
        served.Join();
        // The exception left the command loop through Serve's catch, after the hook recorded its
        // single call.
        EXPECT_TRUE(served.Threw());
        EXPECT_EQ(served.Calls().size(), 1u);
    }
}
