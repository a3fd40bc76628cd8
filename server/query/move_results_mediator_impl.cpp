/*
 * Builds the mediator that a C-MOVE reads its destination and file list from. The destination AE
 * title is resolved to a host and port once, at construction. The configuration's move records
 * become the toolkit's file items, either copied or moved.
 */
#include "server/query/move_results_mediator_impl.h"

#include <utility>

#include "server/run/active_configuration.h"

MoveResultsMediatorImpl::MoveResultsMediatorImpl(const std::string& destinationAETitle,
                                                 std::list<MoveFileItem<std::string> > files)
    : destinationAETitle(destinationAETitle), files(std::move(files)), destinationUnknown(true), port(0)
{
    // This uses the member copy of the title. A failed lookup marks the destination unknown, and
    // host and port then hold whatever the lookup left, starting from an empty host and port 0.
    destinationUnknown = !activeConfiguration->GetAEAddress(this->destinationAETitle, host, port);
}

std::list<MoveFileItem<std::string> > ConvertMoveFileList(const std::list<MoveFileRecord>& records)
{
    std::list<MoveFileItem<std::string> > items;
    for (const MoveFileRecord& record : records)
        items.push_back(
            MoveFileItem<std::string>{record.filePath, record.sopClassUID, record.sopInstanceUID,
                                      record.transferSyntaxUID});
    return items;
}

std::list<MoveFileItem<std::string> > ConvertMoveFileList(std::list<MoveFileRecord>&& records)
{
    std::list<MoveFileItem<std::string> > items;
    // Records are taken by non-const reference so that each string can be moved out, which leaves
    // the caller's records holding moved-from strings.
    for (MoveFileRecord& record : records)
        items.push_back(MoveFileItem<std::string>{std::move(record.filePath), std::move(record.sopClassUID),
                                                  std::move(record.sopInstanceUID),
                                                  std::move(record.transferSyntaxUID)});
    return items;
}
