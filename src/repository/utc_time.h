#pragma once

#include <string>
#include <string_view>

#include "platform/file_time.h"

namespace razirov {

// Calendar fields of a UTC time.
struct UtcFields {
  int year = 1601;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Converts between file times and calendar fields. `FieldsToFileTime` fails for
// an invalid calendar date or time and for dates before 1601 or after 30827.
UtcFields FileTimeToFields(FileTime time);
bool FieldsToFileTime(const UtcFields& fields, FileTime& time);

// "2024-03-09T07:05:00Z": second precision, milliseconds dropped.
std::string FormatUtcTimestamp(FileTime time);

// Reads "%4d-%2d-%2dT%2d:%2d:%2d" (the trailing Z is optional). Fails unless all
// six numbers are read and they form a valid date and time.
bool ParseUtcTimestamp(std::string_view text, FileTime& time);

// True only for the exact text FormatUtcTimestamp gives for some time, which
// it sets: the fast way to read the many times of a manifest's entries.
bool ParseFormattedUtcTimestamp(std::string_view text, FileTime& time);

// As ParseUtcTimestamp, but first tries the form with milliseconds
// ("...T07:05:00.123Z") and falls back to the six-number form.
bool ParseUtcTimestampWithMilliseconds(std::string_view text, FileTime& time);

}  // namespace razirov
