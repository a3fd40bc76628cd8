#pragma once

class DcmDataset;

// Where the C-FIND provider pulls its response identifiers from.
class FindResultsMediator {
public:
    virtual ~FindResultsMediator() {}
    virtual bool IsEnd() { return true; }
    // A new dataset for the current response; ownership passes to the caller.
    virtual DcmDataset* Current() { return nullptr; }
    virtual void MoveNext() {}
    virtual bool Reserved4() { return false; }
};
