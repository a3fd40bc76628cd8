#pragma once

#include <string>

class IField;

// True for keys whose value is text: strings, dates, times and date-times.
bool IsTextKey(int type);
// The text of a text key without the blanks that pad it to an even length: DICOM texts end at their
// padding, and "SMIT* " or "20200101- " would match nothing.
std::string KeyText(IField* key);
// A key with a value: a text key's text is more than padding.
bool HasValue(IField* key);
