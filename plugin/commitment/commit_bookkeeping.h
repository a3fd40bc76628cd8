#pragma once

#include <string>

#include "plugin/dal/dal.h"

// The configuration object's storage-commitment operations on a given database. The back end's errors
// pass to the caller.

// Records a peer's request as one unit (an earlier one of the same transaction is replaced, unless
// another association still owes its result or it is on its way); true with a new id, which the
// calling thread then owes on its association until RecordCommitResultSent, or until it gives the
// claim up. A recording given up in a conflict with another transaction runs again as
// RunRetryingConflicts says.
bool RecordCommitRequest(DAL& dal, const std::string& callingAE, const std::string& transactionUID,
                         const SopReferenceList& items);
// Records a result a peer reported ("class;instance;" and "class;instance;reason;" texts); false when
// no request has the transaction UID.
bool RecordCommitResult(DAL& dal, const char* transactionUID, const char* committed, const char* failed,
                        uint16_t eventTypeID);
// The committed and failed instances of a transaction whose result is still to be sent, committed only
// when on stable storage: those of the oldest request of it that the calling thread owes, or, when it
// owes none, of one that no other association owes. `read` is that request, which the calling thread
// then sends; false, and nothing read, when there is none.
bool ReadCommitResult(DAL& dal, const std::string& storagePath, const std::string& transactionUID,
                      SopReferenceList& committed, SopReferenceList& failed, CommitRequest& read);
// The outcome of the send of `read` on the requesting association. A sent result finishes the
// request; one that could not be sent is left to the results sender, or, when the requester's address
// is not known, said to be undeliverable. The calling thread owes it no more.
void RecordCommitResultSent(DAL& dal, const CommitRequest& read, bool sent);
// Whether DICOM_APPLICATIONS gave the requester a host and port to send its result to.
bool RequesterAddressKnown(const CommitRequest& request);
// The ERROR line of a result that can go back only on the requesting association, and did not.
void ReportUndeliverableResult(const CommitRequest& request);
// "scm_on_same_assoc": true for "1", for a missing key (quietly) and when it can't be read.
bool CommitResultsOnSameAssociation();
