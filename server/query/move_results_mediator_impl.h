#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "server/plugin_api/move_file_record.h"
#include "toolkit/providers/move_results_mediator.h"

// What a C-MOVE sends and where: the configuration's file list and the destination's address.
class MoveResultsMediatorImpl : public MoveResultsMediator<std::string> {
public:
    // Asks the configuration for the destination's address at once.
    MoveResultsMediatorImpl(const std::string& destinationAETitle, std::list<MoveFileItem<std::string> > files);

    bool IsDestinationUnknown() override { return destinationUnknown; }
    std::string& GetDestinationHost() override { return host; }
    unsigned short GetDestinationPort() override { return port; }
    std::list<MoveFileItem<std::string> >& GetFiles() override { return files; }

private:
    std::string destinationAETitle;
    std::list<MoveFileItem<std::string> > files;
    bool destinationUnknown;
    std::string host;
    uint16_t port;
};

// The configuration's records as the toolkit's items, in the same order.
std::list<MoveFileItem<std::string> > ConvertMoveFileList(const std::list<MoveFileRecord>& records);
// The same, taking the records' strings over.
std::list<MoveFileItem<std::string> > ConvertMoveFileList(std::list<MoveFileRecord>&& records);
