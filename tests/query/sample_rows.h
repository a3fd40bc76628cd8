#pragma once

// Received files on record, as storing writes them: two patients, three studies, four instances.
// Plain SQL that SQLite and MariaDB both take.
extern const char kSampleFiles[];
// A sequence answered by a sub-query: the source images of an instance, by the instance's id.
extern const char kSourceImageRows[];
