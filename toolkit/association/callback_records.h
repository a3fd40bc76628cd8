#pragma once

#include <list>
#include <string>

#include "toolkit/association/association.h"
#include "toolkit/association/callback_failure.h"

// Per-request state handed to the library's provider and user calls.
template <class T>
struct CallbackInfo {
    explicit CallbackInfo(Association<T>* owner) : association(owner), presentationContextID(0) {}
    virtual ~CallbackInfo() {}

    Association<T>* association;
    T_ASC_PresentationContextID presentationContextID;  // requesting side, for C-CANCEL
};

template <class T>
struct StoreCallbackData : CallbackInfo<T> {
    explicit StoreCallbackData(Association<T>* owner) : CallbackInfo<T>(owner) {}

    T fileName;
};

template <class T>
struct FindCallbackData : CallbackInfo<T> {
    explicit FindCallbackData(Association<T>* owner) : CallbackInfo<T>(owner), mediator(nullptr) {}
    ~FindCallbackData() override { delete mediator; }
    FindCallbackData(const FindCallbackData&) = delete;
    FindCallbackData& operator=(const FindCallbackData&) = delete;

    FindResultsMediator* mediator;  // owned
    OFString queryLevel;            // of the request identifier, stamped into every result when not empty
    CallbackFailure failure;        // thrown by a hook or the mediator
};

template <class T>
struct MoveCallbackData : CallbackInfo<T> {
    typedef typename std::list<MoveFileItem<T> >::const_iterator FileIterator;

    explicit MoveCallbackData(Association<T>* owner)
        : CallbackInfo<T>(owner), remaining(0), completed(0), failed(0), warning(0), mediator(nullptr)
    {
    }
    ~MoveCallbackData() override { delete mediator; }
    MoveCallbackData(const MoveCallbackData&) = delete;
    MoveCallbackData& operator=(const MoveCallbackData&) = delete;

    // Proposes a context for every SOP class and compressed transfer syntax of the mediator's files, at most
    // as many as one association can carry.
    void AddPresentationContexts();
    // Walks the mediator's own list: it carries the UIDs, so no file is read twice.
    void CollectFiles();
    // Adds the instance to the Failed SOP Instance UID List.
    void AddFailedInstance(const T& sopInstanceUID);
    // A new identifier holding the Failed SOP Instance UID List; null while no sub-operation failed.
    DcmDataset* GetFailedInstancesIdentifier() const;
    int GetRemaining() const { return remaining; }
    int GetCompleted() const { return completed; }
    int GetFailed() const { return failed; }
    int GetWarning() const { return warning; }

    int remaining;
    int completed;
    int failed;
    int warning;
    MoveResultsMediator<T>* mediator;  // owned
    // The sub-association's own requesting network: the serving association's network listens.
    DicomNetwork network;
    MoveAssociation<T> subAssociation;
    FileIterator nextFile;
    FileIterator filesEnd;
    T failedSopInstanceUIDs;     // backslash-separated
    CallbackFailure failure;     // thrown by a hook
};
