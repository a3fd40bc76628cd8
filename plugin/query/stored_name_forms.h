#pragma once

#include <string>

class SqlStatement;

// Rows stored before names lost their trailing empty components hold "Doe^Jane^^^" where newer rows
// hold "Doe^Jane": an exact person-name key of one component group is compared with each form the
// name may be stored in (name in (...), as cheap as "=" by an index). False, and nothing appended, for
// any other key: a pattern, a list, several groups, a key that is no person name.
bool AppendStoredNameForms(SqlStatement& sql, const std::string& name, const std::string& value);
