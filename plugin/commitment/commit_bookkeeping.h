#pragma once

#include <string>

#include "plugin/dal/dal.h"

// The configuration object's storage-commitment operations on a given database. The back end's errors
// pass to the caller.

// Records a peer's request (an earlier one of the same transaction is replaced); true with a new id.
bool RecordCommitRequest(DAL& dal, const std::string& callingAE, const std::string& transactionUID,
                         const SopReferenceList& items);
// Records a result a peer reported ("class;instance;" and "class;instance;reason;" texts); false when
// no request has the transaction UID.
bool RecordCommitResult(DAL& dal, const char* transactionUID, const char* committed, const char* failed,
                        uint16_t eventTypeID);
// The committed and failed instances of a transaction whose result is still to be sent, committed
// only when on stable storage; false when it has no unfinished request.
bool ReadCommitResult(DAL& dal, const std::string& storagePath, const std::string& transactionUID,
                      SopReferenceList& committed, SopReferenceList& failed);
// The outcome of a send on the requesting association. A sent result finishes the request; one that
// could not be sent is left to the results sender, or, when the requester's address is not known, said
// to be undeliverable.
void RecordCommitResultSent(DAL& dal, const std::string& transactionUID, bool sent);
// False, with an ERROR line naming its AE title, when the requester's address is not known: its result
// can go back only on the requesting association.
bool HasRequesterAddress(const CommitRequest& request);
// "scm_on_same_assoc": true for "1" and when it can't be read.
bool CommitResultsOnSameAssociation();
// The same answer for a missing key without the read error that the back end would report: for the
// sender, which asks on every pass.
bool CommitResultsOnSameAssociationQuietly();
