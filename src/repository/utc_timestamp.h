#pragma once

#include <string>

#include "platform/file_time.h"

namespace razirov {

// The UTC time-stamp text stored in catalog files, "YYYY-MM-DDThh:mm:ssZ";
// milliseconds are dropped.
std::string FormatUtcTimestamp(FileTime time);

// Reads "YYYY-MM-DDThh:mm:ss" with an optional trailing "Z" (each field at most
// its width in digits, leading white space tolerated). False, leaving `time`
// alone, unless all six numbers are read and form a valid date and time from
// 1601 on.
bool ParseUtcTimestamp(const std::string& text, FileTime& time);

}  // namespace razirov
