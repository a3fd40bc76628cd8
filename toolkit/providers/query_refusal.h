#pragma once

#include <stdexcept>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/oftypes.h"

// Thrown by a query hook that can't answer the request as asked: the peer gets the failure status
// and what() as the response's Error Comment, instead of an answer that isn't the one it asked for.
class QueryRefusal : public std::runtime_error {
public:
    QueryRefusal(Uint16 status, const std::string& why) : std::runtime_error(why), status_(status) {}
    Uint16 Status() const { return status_; }

private:
    Uint16 status_;
};
