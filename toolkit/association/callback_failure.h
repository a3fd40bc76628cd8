#pragma once

#include <exception>
#include <utility>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

// An exception thrown inside a callback of the DICOM library, which must never see one (it would leak the
// identifiers it holds): kept until the library call is over, then thrown again.
class CallbackFailure {
public:
    // Runs `step`; false, with what it threw kept, when it threw.
    template <class Step>
    bool Guard(Step&& step) noexcept
    {
        try {
            step();
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    }

    std::exception_ptr Take() { return std::move(failure_); }

private:
    std::exception_ptr failure_;
};

// Runs a provider call of the library with a callback record made for `owner`; once the call has answered and
// the record is gone (and with it what it holds), throws again what a callback caught.
template <class Record, class Owner, class Call>
OFCondition ProvideWithRecord(Owner* owner, Call call)
{
    std::exception_ptr failure;
    OFCondition cond;
    {
        Record record(owner);
        cond = call(record);
        failure = record.failure.Take();
    }
    if (failure)
        std::rethrow_exception(failure);
    return cond;
}
