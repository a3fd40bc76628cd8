#pragma once

#include <string>

// Connection strings: "key=value" attributes separated by ";", a value possibly in braces.

// The string with the value of every PWD= or Password= attribute (any letter case) replaced by "*****":
// the form in which a connection string may appear in a log line, an exception text or an event.
std::string MaskPassword(const std::string& connectionString);

// The value of the attribute (key compared without case), or empty when absent.
std::string ConnectionAttribute(const std::string& connectionString, const std::string& key);

// The string with the attribute set to the value: replaced where present, appended otherwise.
std::string WithConnectionAttribute(const std::string& connectionString, const std::string& key,
                                    const std::string& value);
