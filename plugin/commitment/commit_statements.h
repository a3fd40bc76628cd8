#pragma once

#include <list>
#include <string>

#include "plugin/dal/dal.h"

// The storage-commitment statements, one function each, on the given database. Values travel bound;
// nothing here catches the back end's errors.

// The requests recorded with this transaction UID; inside a transaction, locked until its end.
void GetCommitRequestIds(DAL& dal, const std::string& transactionUID, std::list<std::string>& ids);
// Deletes a request and its instances.
void DeleteCommitRequest(DAL& dal, const std::string& scmId);
// Records a request with one row per item; returns its scm_id (the transaction's newest).
int InsertCommitRequest(DAL& dal, const std::string& callingAE, const std::string& transactionUID,
                        const SopReferenceList& items);
// Hands the new request to the database's own processing when "trigger_on_scm" is "1".
void TriggerCommitTask(DAL& dal, int scmId);
// The request's scm_id; -1 when there is none.
int GetCommitRequestId(DAL& dal, const std::string& transactionUID);
// status 1 committed, 2 failed with the reason.
void UpdateCommitInstanceStatus(DAL& dal, int scmId, const std::string& sopClassUID,
                                const std::string& sopInstanceUID, int status, uint16_t reason);
void SetCommitResponseStatus(DAL& dal, int scmId, int value);
// The result went back on the requesting association: the request is finished.
void MarkCommitResultSentOnAssociation(DAL& dal, int scmId);
void IncrementCommitRetryCount(DAL& dal, int scmId);
// Appends the request's committed (true) or failed (false) instances as the database's views decide.
void GetCommitInstances(DAL& dal, int scmId, SopReferenceList& instances, bool committed);
// Appends the requests that still wait for their result; only those of one transaction when given.
void GetUnfinishedCommitRequests(DAL& dal, std::list<CommitRequest>& requests,
                                 const std::string* transactionUID = nullptr);
// Where the files of a stored instance are on record (absolute, or below the storage folder).
void GetStoredFilePaths(DAL& dal, const std::string& sopClassUID, const std::string& sopInstanceUID,
                        std::list<std::string>& paths);
