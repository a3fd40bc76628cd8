/*
 * Defines the per-request records handed to the library's store, find and move calls as callback
 * data. Each one starts from CallbackInfo, which holds the association that serves the request and
 * a presentation context ID. The find and move records own their results mediator and delete it
 * when destroyed, so copying is disabled. The move record also carries the sub-operation counters,
 * its own sub-association and a list of files walked with nextFile.
 */
#pragma once

#include <list>
#include <string>

#include "toolkit/association.h"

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
    // Copies are deleted because two records holding the same mediator would delete it twice.
    ~FindCallbackData() override { delete mediator; }
    FindCallbackData(const FindCallbackData&) = delete;
    FindCallbackData& operator=(const FindCallbackData&) = delete;

    FindResultsMediator* mediator;  // owned
};

template <class T>
struct MoveCallbackData : CallbackInfo<T> {
    explicit MoveCallbackData(Association<T>* owner)
        : CallbackInfo<T>(owner), remaining(0), completed(0), failed(0), warning(0), mediator(nullptr)
    {
        // Set in the body rather than the initializer list because files is declared after
        // nextFile and is not yet built there; a list's end iterator stays valid across
        // insertions.
        nextFile = files.end();
    }
    ~MoveCallbackData() override { delete mediator; }
    MoveCallbackData(const MoveCallbackData&) = delete;
    MoveCallbackData& operator=(const MoveCallbackData&) = delete;

    void AddPresentationContexts();
    void CollectFiles();
    int GetRemaining() const { return remaining; }
    int GetCompleted() const { return completed; }
    int GetFailed() const { return failed; }
    int GetWarning() const { return warning; }

    // Sub-operation counts, all starting at zero and read through the getters.
    int remaining;
    int completed;
    int failed;
    int warning;
    MoveResultsMediator<T>* mediator;  // owned
    MoveAssociation<T> subAssociation;
    typename std::list<T>::iterator nextFile;
    std::list<T> files;
    T failedSopInstanceUIDs;
};
