#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

// The real server program with the real plug-in, run in `folder` (its database beside it or named by
// corvane.ini there) on `port`; stopped when destroyed.
class QueryServer {
public:
    // `environment`: further NAME=value words for the program's environment.
    QueryServer(const std::string& folder, unsigned short port, const std::string& environment = "");
    // Waits until the program itself listens and answers C-ECHO; false when it ends or after some seconds.
    bool Listening();
    int Pid() const { return process_->Pid(); }
    std::string Peer() const { return " 127.0.0.1 " + std::to_string(port_); }
    std::string Output() const { return process_ ? process_->Output() : std::string(); }

private:
    std::string folder_;
    unsigned short port_;
    std::unique_ptr<testsupport::BackgroundProcess> process_;
};

// findscu with `options` against the server, sending the query file dump2dcm makes from the dump text
// (which may hold any bytes).
testsupport::ProcessResult FindWithDump(const QueryServer& server, const std::string& options, const std::string& dump);

// The identifiers of findscu's responses, in order: one "Keyword=value" line per element (nested items'
// elements too), values without their padding.
std::vector<std::string> FindResponses(const std::string& findscuOutput);

// The files the sample rows name, written below `storage` with the rows' UIDs.
void WriteSampleFiles(const std::string& storage);
// The bytes of a DICOM file after its meta header.
std::string DatasetBytes(const std::string& path);
