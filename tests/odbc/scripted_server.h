#pragma once

#include "private_mariadb.h"
#include "support/test_support.h"

// The real program and plug-in in `dir`, on the scratch database made anew by
// scripts/create-database.sh as an administrator makes one: storage folder dir/storage, AE title
// CORVANE, listening on `port`. Answers the script's run.
testsupport::ProcessResult InstallScriptedServer(const privatedb::ScratchDatabase& database,
                                                 const testsupport::TempDir& dir, unsigned short port);
