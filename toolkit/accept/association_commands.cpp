/*
 * Polls for incoming connections and serves DIMSE commands on an accepted association.
 * IsAssociationWaiting records which network to use, frees any stored dataset that was never taken
 * and, when a connection is waiting, creates the ConnectionClaim from which ReceiveRequest later
 * gets its hand-off. ProcessNextCommand reads one command and turns release, peer abort, timeout
 * and errors into the matching hooks. Requests go to ServeRequest, which dispatches on the command
 * field; an unsupported or failed request aborts the association.
 */
#include "dcmtk/dcmdata/dcdatset.h"
#include "toolkit/association/association.h"
#include "toolkit/network/conditions.h"
#include "toolkit/network/connection_hand_off.h"
#include "toolkit/log/log_batch.h"
#include "toolkit/log/logger.h"

template <class T>
bool Association<T>::IsAssociationWaiting(DicomNetwork& network, int timeout)
{
    lastCondition_ = EC_Normal;
    // The handle is stored in network_ first, so the overload below finds it already set and
    // borrows nothing.
    network_ = network.Handle();
    return IsAssociationWaiting(network_.get(), timeout);
}

template <class T>
bool Association<T>::IsAssociationWaiting(T_ASC_Network* network, int timeout)
{
    lastCondition_ = EC_Normal;
    if (!network)
        return false;
    // A bare handle that differs from the current one is wrapped with BorrowNetwork.
    if (network_.get() != network)
        network_ = BorrowNetwork(network);
    // A dataset from the previous association that nobody took is freed here.
    delete storedDataset_;
    storedDataset_ = nullptr;

    PrepareConnectionHandOff(network);
    // The old claim is cleared before polling, so after a failed poll GetConnectionHandOff returns
    // an empty pointer.
    connectionClaim_.reset();
    if (!ASC_associationWaiting(network, timeout))
        return false;
    connectionClaim_ = std::make_shared<ConnectionClaim>();
    return true;
}

template <class T>
std::shared_ptr<ConnectionHandOff> Association<T>::GetConnectionHandOff() const
{
    return connectionClaim_ ? connectionClaim_->HandOff() : std::shared_ptr<ConnectionHandOff>();
}

// Returns true when a request was served or, with continueOnNoData, when nothing arrived; false
// tells the caller to stop. A release is acknowledged and then dropped. A peer abort only runs the
// hook and leaves association_ set.
template <class T>
bool Association<T>::ProcessNextCommand(int timeout, NEventReportHandler* handler, bool continueOnNoData)
{
    if (!association_)
        return false;
    delete storedDataset_;
    storedDataset_ = nullptr;

    // A store or an echo is logged in one write; other commands, which may call code that logs on
    // its own, write their lines as they come.
    LogBatch batch;
    T_ASC_PresentationContextID presentationContextID = 0;
    T_DIMSE_Message message;
    const OFCondition cond = DIMSE_receiveCommand(association_, DIMSE_NONBLOCKING, timeout, &presentationContextID,
                                                  &message, nullptr, nullptr);
    if (cond == DUL_PEERREQUESTEDRELEASE) {
        TK_LOG_DEBUG("Peer requested release");
        IsFailure(ASC_acknowledgeRelease(association_));
        OnAssociationReleased();
        Drop();
        return false;
    }
    if (cond == DUL_PEERABORTEDASSOCIATION) {
        TK_LOG_DEBUG("Peer aborted association");
        OnAssociationAborted();
        return false;
    }
    if (cond == DUL_READTIMEOUT) {
        OnTimeout();
        return false;
    }
    // Example: with continueOnNoData true and no data within timeout, no hook runs and the caller
    // can poll again.
    if (cond == DIMSE_NODATAAVAILABLE) {
        if (continueOnNoData)
            return true;
        OnTimeout();
        return false;
    }
    if (IsFailure(cond)) {
        OnAssociationError();
        Abort();
        return false;
    }

    // Ending the batch here lets find, move and N-commands write their log lines as they happen.
    if (message.CommandField != DIMSE_C_STORE_RQ && message.CommandField != DIMSE_C_ECHO_RQ)
        batch.End();
    // A null handler means this association handles N-EVENT-REPORTs itself.
    return ServeRequest(message, presentationContextID, handler ? handler : this);
}

// Returns true only when the handler's condition is a success. N-SET and N-CREATE are dispatched
// without an INFO line here.
template <class T>
bool Association<T>::ServeRequest(T_DIMSE_Message& message, T_ASC_PresentationContextID presentationContextID,
                                  NEventReportHandler* handler)
{
    OFCondition cond = EC_Normal;
    switch (message.CommandField) {
    case DIMSE_C_STORE_RQ:
        TK_LOG_INFO("C-STORE Request");
        cond = HandleStoreRequest(&message.msg.CStoreRQ, presentationContextID);
        break;
    case DIMSE_C_FIND_RQ:
        TK_LOG_INFO("C-FIND Request");
        cond = HandleFindRequest(&message.msg.CFindRQ, presentationContextID);
        break;
    case DIMSE_C_MOVE_RQ:
        TK_LOG_INFO("C-MOVE Request");
        cond = HandleMoveRequest(&message.msg.CMoveRQ, presentationContextID);
        break;
    case DIMSE_C_ECHO_RQ:
        TK_LOG_INFO("C-ECHO Request");
        cond = HandleEchoRequest(&message.msg.CEchoRQ, presentationContextID);
        break;
    case DIMSE_N_EVENT_REPORT_RQ:
        TK_LOG_INFO("N-EVENT-REPORT Request");
        cond = HandleEventReportRequest(&message.msg.NEventReportRQ, presentationContextID, handler);
        break;
    case DIMSE_N_SET_RQ:
        cond = HandleSetRequest(&message.msg.NSetRQ, presentationContextID);
        break;
    case DIMSE_N_ACTION_RQ:
        TK_LOG_INFO("N-ACTION Request");
        cond = HandleActionRequest(&message.msg.NActionRQ, presentationContextID);
        break;
    case DIMSE_N_CREATE_RQ:
        cond = HandleCreateRequest(&message.msg.NCreateRQ, presentationContextID);
        break;
    default:
        // Not answered: a peer that sends what we don't serve loses the association.
        TK_LOG_ERROR("Command not supported: " << std::hex << static_cast<unsigned>(message.CommandField));
        OnAssociationError();
        Abort();
        return false;
    }
    if (IsSuccess(cond))
        return true;
    // A request that could not be served: the peer is told at once rather than left waiting.
    Abort();
    return false;
}

#include "toolkit/association/association_instances.h"
