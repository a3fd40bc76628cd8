// A DIMSE peer for the requesting side's tests: accepts one association, records what it receives and answers
// each request as its script says.
//
//   scripted_peer --port N --record DIR [--aet AE] [--accept ABSTRACT[=TS,TS...]]... [--on KIND=ANSWER[,ANSWER...]]...
//
// KIND: echo, store, move, nevent, naction, ncreate, ndelete, nget, nset. The n-th request of a kind is
// answered by the n-th ANSWER, the last one repeating. An ANSWER joins with "+": a hexadecimal status (default 0),
// "data" (a response data set), "otherid" (answers another message ID), "wrongkind" (answers with another
// response command), "silent" (no answer), "uid=UID" (N-CREATE: the created instance). A C-FIND gets two
// matches, or one when a C-CANCEL follows the first.
//
// DIR/association.txt: calling, called, implementation and context lines. DIR/requests.txt: one line per request;
// its data set, when one came, is DIR/<sequence>.dcm.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/scp.h"
#include "dcmtk/ofstd/ofstd.h"

namespace {

// One scripted reply. The defaults are status 0, no data set, the request's own message ID, the
// matching response command, and a response that is sent.
struct Answer {
    // Becomes the response's DIMSE status. A hexadecimal token sets it, and the last such token
    // wins.
    Uint16 status = 0;
    bool data = false;
    bool otherID = false;
    bool wrongKind = false;
    bool silent = false;
    // Used only by N-CREATE responses. Empty means the response carries no affected instance UID.
    std::string createdUID;
};

// Empty parts are dropped, so ",,a," gives just "a" and an empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

Answer ParseAnswer(const std::string& text)
{
    Answer answer;
    // Tokens may come in any order. Any token not named above is read as a hexadecimal status.
    // strtoul stops at the first non-hex character, and the cast keeps 16 bits, so "a700" is
    // 0xA700 and "12345" is 0x2345.
    for (const std::string& token : Split(text, '+')) {
        if (token == "data")
            answer.data = true;
        else if (token == "otherid")
            answer.otherID = true;
        else if (token == "wrongkind")
            answer.wrongKind = true;
        else if (token == "silent")
            answer.silent = true;
        else if (token.compare(0, 4, "uid=") == 0)
            answer.createdUID = token.substr(4);
        else
            answer.status = static_cast<Uint16>(std::strtoul(token.c_str(), nullptr, 16));
    }
    return answer;
}

void CopyUID(DIC_UI target, const char* uid)
{
    // strlcpy cuts a UID that is longer than the DIC_UI buffer and keeps the copy nul-terminated.
    OFStandard::strlcpy(target, uid, sizeof(DIC_UI));
}

class ScriptedPeer : public DcmSCP {
public:
    // requests_ opens DIR/requests.txt on construction and replaces any earlier file. It is the
    // last member declared, so recordDir_ is already set when it is built.
    ScriptedPeer(std::string recordDir, std::map<std::string, std::vector<Answer>> script)
        : recordDir_(std::move(recordDir)), script_(std::move(script)), sequence_(0),
          requests_((recordDir_ + "/requests.txt").c_str())
    {
    }

protected:
    // acceptAssociations returns once the first association ends, so one run serves one
    // association.
    OFBool stopAfterCurrentAssociation() override { return OFTrue; }

    void notifyAssociationRequest(const T_ASC_Parameters& constParams, DcmSCPActionType& action) override
    {
        // The ASC_ helpers below take a non-const pointer, hence the cast.
        T_ASC_Parameters& params = const_cast<T_ASC_Parameters&>(constParams);
        // association.txt is rewritten on every association request; with one association per run,
        // it records that one.
        std::ofstream out((recordDir_ + "/association.txt").c_str());
        out << "calling " << params.DULparams.callingAPTitle << "\n";
        out << "called " << params.DULparams.calledAPTitle << "\n";
        out << "implementation " << params.DULparams.callingImplementationClassUID << "\n";
        out << "version " << params.DULparams.callingImplementationVersionName << "\n";
        out << "maxpdu " << params.DULparams.peerMaxPDU << "\n";
        const int count = ASC_countPresentationContexts(&params);
        for (int i = 0; i < count; ++i) {
            T_ASC_PresentationContext context;
            ASC_getPresentationContext(&params, i, &context);
            out << "context " << static_cast<int>(context.presentationContextID) << " " << context.abstractSyntax
                << " ";
            for (int t = 0; t < context.transferSyntaxCount; ++t)
                out << (t ? "," : "") << context.proposedTransferSyntaxes[t];
            // The proposed role is written as its numeric value.
            out << " role=" << static_cast<int>(context.proposedRole) << "\n";
        }
        // Recording comes before the base class decides acceptance from the contexts added in
        // main, so a request it rejects is recorded too.
        DcmSCP::notifyAssociationRequest(constParams, action);
    }

    // Release and abort are recorded as lines of their own in requests.txt.
    void notifyReleaseRequest() override { Note("release"); }
    void notifyAbortRequest() override { Note("abort"); }

    OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override
    {
        // Each request is mapped to its script kind, its UIDs and its response command. extra
        // carries the event type, the action type or N-GET's attribute list count, and 0
        // otherwise.
        switch (message->CommandField) {
        case DIMSE_C_ECHO_RQ:
            return Serve("echo", message->msg.CEchoRQ.MessageID, message->msg.CEchoRQ.AffectedSOPClassUID, "", 0,
                         false, info, DIMSE_C_ECHO_RSP);
        case DIMSE_C_STORE_RQ:
            return Serve("store", message->msg.CStoreRQ.MessageID, message->msg.CStoreRQ.AffectedSOPClassUID,
                         message->msg.CStoreRQ.AffectedSOPInstanceUID, 0,
                         message->msg.CStoreRQ.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_C_STORE_RSP);
        case DIMSE_C_FIND_RQ:
            return ServeFind(message->msg.CFindRQ, info);
        case DIMSE_C_MOVE_RQ:
            return Serve("move", message->msg.CMoveRQ.MessageID, message->msg.CMoveRQ.AffectedSOPClassUID, "", 0,
                         message->msg.CMoveRQ.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_C_MOVE_RSP);
        case DIMSE_N_EVENT_REPORT_RQ: {
            const T_DIMSE_N_EventReportRQ& rq = message->msg.NEventReportRQ;
            return Serve("nevent", rq.MessageID, rq.AffectedSOPClassUID, rq.AffectedSOPInstanceUID, rq.EventTypeID,
                         rq.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_N_EVENT_REPORT_RSP);
        }
        case DIMSE_N_ACTION_RQ: {
            const T_DIMSE_N_ActionRQ& rq = message->msg.NActionRQ;
            return Serve("naction", rq.MessageID, rq.RequestedSOPClassUID, rq.RequestedSOPInstanceUID,
                         rq.ActionTypeID, rq.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_N_ACTION_RSP);
        }
        case DIMSE_N_CREATE_RQ: {
            const T_DIMSE_N_CreateRQ& rq = message->msg.NCreateRQ;
            // Without the optional affected instance UID, the record shows "-".
            return Serve("ncreate", rq.MessageID, rq.AffectedSOPClassUID,
                         (rq.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID) ? rq.AffectedSOPInstanceUID : "-", 0,
                         rq.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_N_CREATE_RSP);
        }
        case DIMSE_N_DELETE_RQ: {
            const T_DIMSE_N_DeleteRQ& rq = message->msg.NDeleteRQ;
            return Serve("ndelete", rq.MessageID, rq.RequestedSOPClassUID, rq.RequestedSOPInstanceUID, 0,
                         rq.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_N_DELETE_RSP);
        }
        case DIMSE_N_GET_RQ: {
            const T_DIMSE_N_GetRQ& rq = message->msg.NGetRQ;
            return Serve("nget", rq.MessageID, rq.RequestedSOPClassUID, rq.RequestedSOPInstanceUID, rq.ListCount,
                         rq.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_N_GET_RSP);
        }
        case DIMSE_N_SET_RQ: {
            const T_DIMSE_N_SetRQ& rq = message->msg.NSetRQ;
            return Serve("nset", rq.MessageID, rq.RequestedSOPClassUID, rq.RequestedSOPInstanceUID, 0,
                         rq.DataSetType != DIMSE_DATASET_NULL, info, DIMSE_N_SET_RSP);
        }
        // DICOM defines no response to C-CANCEL, so outside a find it is only recorded.
        case DIMSE_C_CANCEL_RQ:
            Note("cancel id=" + std::to_string(message->msg.CCancelRQ.MessageIDBeingRespondedTo));
            return EC_Normal;
        default:
            // Any other command goes to DcmSCP's default handling.
            return DcmSCP::handleIncomingCommand(message, info);
        }
    }

private:
    void Note(const std::string& line)
    {
        requests_ << line << std::endl;
    }

    Answer NextAnswer(const std::string& kind)
    {
        // The count is kept per kind, even for kinds without a script. With answers {A, B}, the
        // first three requests get A, B and B.
        const int n = counts_[kind]++;
        auto it = script_.find(kind);
        // A kind without a script is answered with the default Answer, status 0.
        if (it == script_.end() || it->second.empty())
            return Answer();
        return it->second[std::min<size_t>(n, it->second.size() - 1)];
    }

    OFCondition Serve(const std::string& kind, DIC_US messageID, const char* sopClassUID, const char* sopInstanceUID,
                      int extra, bool datasetFollows, const DcmPresentationContextInfo& info,
                      T_DIMSE_Command responseKind)
    {
        // The counter is shared by every kind and by finds. It numbers the requests.txt lines and
        // the saved .dcm files, and a request whose data set fails to arrive still uses one
        // number.
        const int sequence = ++sequence_;
        DcmDataset* dataset = nullptr;
        if (datasetFollows) {
            T_ASC_PresentationContextID contextID = info.presentationContextID;
            // The data set has to be read off the association before anything is answered. On
            // failure the condition is returned and no line is recorded.
            OFCondition cond = receiveDIMSEDataset(&contextID, &dataset);
            if (cond.bad())
                return cond;
            DcmFileFormat file(dataset);
            // The file is saved as explicit little endian whatever syntax was negotiated. The
            // negotiated syntax is recorded in the line below as ts.
            file.saveFile((recordDir_ + "/" + std::to_string(sequence) + ".dcm").c_str(), EXS_LittleEndianExplicit);
        }
        std::ostringstream line;
        line << sequence << " " << kind << " id=" << messageID << " pc=" << static_cast<int>(info.presentationContextID)
             << " class=" << sopClassUID << " instance=" << (*sopInstanceUID ? sopInstanceUID : "-")
             << " extra=" << extra << " ts=" << info.acceptedTransferSyntax << " data=" << (dataset ? 1 : 0);
        Note(line.str());
        delete dataset;

        const Answer answer = NextAnswer(kind);
        // A silent answer sends nothing but keeps the association going, leaving the requester
        // waiting.
        if (answer.silent)
            return EC_Normal;
        // wrongkind answers N-SET with an N-GET response and every other kind with an N-SET
        // response. otherid adds 100 to the message ID in 16 bits, so 65500 becomes 64.
        return Respond(answer, answer.wrongKind ? (responseKind == DIMSE_N_SET_RSP ? DIMSE_N_GET_RSP : DIMSE_N_SET_RSP)
                                                : responseKind,
                       answer.otherID ? static_cast<DIC_US>(messageID + 100) : messageID, sopClassUID,
                       sopInstanceUID, info.presentationContextID);
    }

    // Two matches; a C-CANCEL that comes within a second of the first ends the search.
    OFCondition ServeFind(const T_DIMSE_C_FindRQ& request, const DcmPresentationContextInfo& info)
    {
        // A find takes a number from the same sequence as the other requests.
        const int sequence = ++sequence_;
        T_ASC_PresentationContextID contextID = info.presentationContextID;
        DcmDataset* identifier = nullptr;
        OFCondition cond = receiveDIMSEDataset(&contextID, &identifier);
        if (cond.bad())
            return cond;
        // The identifier is owned here so that every return path frees it.
        std::unique_ptr<DcmDataset> keys(identifier);
        std::ostringstream line;
        line << sequence << " find id=" << request.MessageID << " pc=" << static_cast<int>(info.presentationContextID)
             << " class=" << request.AffectedSOPClassUID << " instance=- extra=0 ts=" << info.acceptedTransferSyntax
             << " data=1";
        Note(line.str());

        // Both matches echo the received identifier back as their data set.
        T_DIMSE_Message response;
        std::memset(&response, 0, sizeof response);
        response.CommandField = DIMSE_C_FIND_RSP;
        T_DIMSE_C_FindRSP& rsp = response.msg.CFindRSP;
        rsp.MessageIDBeingRespondedTo = request.MessageID;
        CopyUID(rsp.AffectedSOPClassUID, request.AffectedSOPClassUID);
        // The flag makes the affected SOP class UID part of the sent response.
        rsp.opts = O_FIND_AFFECTEDSOPCLASSUID;
        rsp.DataSetType = DIMSE_DATASET_PRESENT;
        rsp.DimseStatus = STATUS_Pending;
        cond = sendDIMSEMessage(info.presentationContextID, &response, keys.get());
        if (cond.bad())
            return cond;

        T_DIMSE_Message next;
        T_ASC_PresentationContextID nextContextID = 0;
        // A command that arrives within the wait is looked at only for C-CANCEL. A timeout or any
        // other command leads to the second match.
        cond = receiveDIMSECommand(&nextContextID, &next, nullptr, nullptr, 1);
        if (cond.good() && next.CommandField == DIMSE_C_CANCEL_RQ) {
            Note("cancel id=" + std::to_string(next.msg.CCancelRQ.MessageIDBeingRespondedTo));
            // After a cancel, the final response carries the cancel status instead of Success.
            rsp.DimseStatus = STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest;
        } else {
            cond = sendDIMSEMessage(info.presentationContextID, &response, keys.get());
            if (cond.bad())
                return cond;
            rsp.DimseStatus = STATUS_Success;
        }
        // The final response of a find never carries a data set.
        rsp.DataSetType = DIMSE_DATASET_NULL;
        return sendDIMSEMessage(info.presentationContextID, &response, nullptr);
    }

    OFCondition Respond(const Answer& answer, T_DIMSE_Command kind, DIC_US messageID, const char* sopClassUID,
                        const char* sopInstanceUID, T_ASC_PresentationContextID contextID)
    {
        T_DIMSE_Message response;
        std::memset(&response, 0, sizeof response);
        response.CommandField = kind;
        // Only N-EVENT-REPORT, N-ACTION, N-CREATE, N-GET and N-SET responses use this to announce
        // a scripted data set.
        const T_DIMSE_DataSetType dataType = answer.data ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
        switch (kind) {
        case DIMSE_C_ECHO_RSP:
            response.msg.CEchoRSP.MessageIDBeingRespondedTo = messageID;
            CopyUID(response.msg.CEchoRSP.AffectedSOPClassUID, sopClassUID);
            response.msg.CEchoRSP.DimseStatus = answer.status;
            response.msg.CEchoRSP.DataSetType = DIMSE_DATASET_NULL;
            response.msg.CEchoRSP.opts = O_ECHO_AFFECTEDSOPCLASSUID;
            break;
        case DIMSE_C_STORE_RSP:
            response.msg.CStoreRSP.MessageIDBeingRespondedTo = messageID;
            CopyUID(response.msg.CStoreRSP.AffectedSOPClassUID, sopClassUID);
            CopyUID(response.msg.CStoreRSP.AffectedSOPInstanceUID, sopInstanceUID);
            response.msg.CStoreRSP.DimseStatus = answer.status;
            response.msg.CStoreRSP.DataSetType = DIMSE_DATASET_NULL;
            response.msg.CStoreRSP.opts = O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID;
            break;
        case DIMSE_C_MOVE_RSP:
            response.msg.CMoveRSP.MessageIDBeingRespondedTo = messageID;
            CopyUID(response.msg.CMoveRSP.AffectedSOPClassUID, sopClassUID);
            response.msg.CMoveRSP.DimseStatus = answer.status;
            response.msg.CMoveRSP.DataSetType = DIMSE_DATASET_NULL;
            response.msg.CMoveRSP.opts = O_MOVE_AFFECTEDSOPCLASSUID;
            break;
        case DIMSE_N_EVENT_REPORT_RSP:
            response.msg.NEventReportRSP.MessageIDBeingRespondedTo = messageID;
            response.msg.NEventReportRSP.DimseStatus = answer.status;
            response.msg.NEventReportRSP.DataSetType = dataType;
            break;
        case DIMSE_N_ACTION_RSP:
            response.msg.NActionRSP.MessageIDBeingRespondedTo = messageID;
            response.msg.NActionRSP.DimseStatus = answer.status;
            response.msg.NActionRSP.DataSetType = dataType;
            break;
        case DIMSE_N_CREATE_RSP:
            response.msg.NCreateRSP.MessageIDBeingRespondedTo = messageID;
            response.msg.NCreateRSP.DimseStatus = answer.status;
            response.msg.NCreateRSP.DataSetType = dataType;
            if (!answer.createdUID.empty()) {
                CopyUID(response.msg.NCreateRSP.AffectedSOPInstanceUID, answer.createdUID.c_str());
                // The flag is needed for the affected instance UID to be sent; without a scripted
                // UID it stays unset.
                response.msg.NCreateRSP.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
            }
            break;
        case DIMSE_N_DELETE_RSP:
            response.msg.NDeleteRSP.MessageIDBeingRespondedTo = messageID;
            response.msg.NDeleteRSP.DimseStatus = answer.status;
            response.msg.NDeleteRSP.DataSetType = DIMSE_DATASET_NULL;
            break;
        case DIMSE_N_GET_RSP:
            response.msg.NGetRSP.MessageIDBeingRespondedTo = messageID;
            response.msg.NGetRSP.DimseStatus = answer.status;
            response.msg.NGetRSP.DataSetType = dataType;
            break;
        case DIMSE_N_SET_RSP:
            response.msg.NSetRSP.MessageIDBeingRespondedTo = messageID;
            response.msg.NSetRSP.DimseStatus = answer.status;
            response.msg.NSetRSP.DataSetType = dataType;
            break;
        default:
            // Serve and its wrongkind choice only pass the response commands handled above.
            return EC_IllegalCall;
        }
        DcmDataset replyData;
        // A scripted response data set is this single element, PatientID "REPLY", so tests can
        // recognize it.
        replyData.putAndInsertString(DCM_PatientID, "REPLY");
        return sendDIMSEMessage(contextID, &response, answer.data ? &replyData : nullptr);
    }

    std::string recordDir_;
    // Answers per kind, in the order given by the --on options.
    std::map<std::string, std::vector<Answer>> script_;
    // Requests seen so far per kind; each count indexes that kind's answers in script_.
    std::map<std::string, int> counts_;
    // The last number used for a recorded request; 0 before the first.
    int sequence_;
    // Each line is flushed by std::endl, so the file can be read while the peer still runs.
    std::ofstream requests_;
};

}  // namespace

int main(int argc, char** argv)
{
    unsigned short port = 0;
    std::string aeTitle = "PEER";
    std::string recordDir = ".";
    std::vector<std::pair<std::string, std::vector<std::string>>> accepted;
    std::map<std::string, std::vector<Answer>> script;
    // Options are read in pairs. A final option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--port") {
            // atoi gives 0 for a value that is not a number.
            port = static_cast<unsigned short>(std::atoi(value.c_str()));
        } else if (option == "--aet") {
            aeTitle = value;
        } else if (option == "--record") {
            recordDir = value;
        } else if (option == "--accept") {
            const size_t equals = value.find('=');
            // --accept without "=" offers the three uncompressed transfer syntaxes.
            std::vector<std::string> syntaxes = {UID_LittleEndianExplicitTransferSyntax,
                                                 UID_BigEndianExplicitTransferSyntax,
                                                 UID_LittleEndianImplicitTransferSyntax};
            if (equals != std::string::npos)
                syntaxes = Split(value.substr(equals + 1), ',');
            // With no "=", substr(0, npos) uses the whole value as the abstract syntax.
            accepted.emplace_back(value.substr(0, equals), syntaxes);
        } else if (option == "--on") {
            const size_t equals = value.find('=');
            // Repeated --on options for one kind append to its answers, in order.
            std::vector<Answer>& answers = script[value.substr(0, equals)];
            for (const std::string& text : Split(value.substr(equals + 1), ','))
                answers.push_back(ParseAnswer(text));
        } else {
            std::cerr << "unknown option " << option << std::endl;
            return 2;
        }
    }

    ScriptedPeer peer(recordDir, script);
    peer.setPort(port);
    peer.setAETitle(aeTitle.c_str());
    // Association negotiation waits at most 30 seconds.
    peer.setACSETimeout(30);
    for (const auto& entry : accepted) {
        OFList<OFString> syntaxes;
        for (const std::string& uid : entry.second)
            syntaxes.push_back(uid.c_str());
        // The abstract syntaxes given by --accept, each with its transfer syntaxes, are the
        // contexts set up for negotiation.
        peer.addPresentationContext(entry.first.c_str(), syntaxes);
    }
    OFCondition cond = peer.openListenPort();
    if (cond.bad()) {
        std::cerr << "cannot listen: " << cond.text() << std::endl;
        return 1;
    }
    // READY is printed once the port is listening, so a test can wait for it before it connects.
    std::cout << "READY" << std::endl;
    cond = peer.acceptAssociations();
    // The exit code is 0 only if serving the association ended well.
    return cond.good() ? 0 : 1;
}
