#pragma once

#include <list>
#include <string>

#include "toolkit/association/move_file_item.h"

// What a C-MOVE is to send, and where to.
template <class T>
class MoveResultsMediator {
public:
    virtual ~MoveResultsMediator() {}
    virtual bool IsDestinationUnknown() = 0;
    virtual std::string& GetDestinationHost() = 0;
    virtual unsigned short GetDestinationPort() = 0;
    // Read several times while the move is set up: must stay the same list.
    virtual std::list<MoveFileItem<T> >& GetFiles() = 0;
};
